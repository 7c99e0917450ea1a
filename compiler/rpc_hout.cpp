#include "rpc_util.h"

void emit_header_definition(const Definition&) {}

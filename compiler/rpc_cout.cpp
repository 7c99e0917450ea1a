#include "rpc_util.h"

void emit_xdr_routine(const Definition&) {}

#include "rpc_util.h"

void emit_client_stubs() {}

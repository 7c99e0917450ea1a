#include "rpc_util.h"

void emit_main_opening() {}
void emit_transport_setup(std::string_view) {}
void emit_main_closing() {}
void emit_dispatch_routines(std::string_view) {}

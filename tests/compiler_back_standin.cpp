// Stands in for the driver's output stream until the driver defines it.
#include "rpc_util.h"

std::FILE* out_file = nullptr;

#include "rpc_parse.h"

#include "rpc_scan.h"

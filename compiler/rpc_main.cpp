#include "rpc_util.h"

int main() { return 1; }

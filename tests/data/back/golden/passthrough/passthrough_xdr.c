#include <stdio.h>
#include <rpc/rpc.h>
#include "passthrough.h"
/* only a pass-through line */

#include <string.h>
#include <rpc/rpc.h>
#include "greet.h"
#include "shapes.h"

int *count_1(name *argp, struct svc_req *rqstp)
{
	static int length;
	struct point origin = { 0, 0 };
	(void)rqstp;
	length = (int)strlen(*argp) + origin.x;
	if (length > GREET_MAX_COUNT)
		length = GREET_MAX_COUNT;
	return &length;
}

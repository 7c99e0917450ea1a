#include <string.h>
#include <rpc/rpc.h>
#include "greet.h"
#include "shapes.h"

/* The modern dialect names the server procedure apart from the stub. */
#ifdef GREET_MODERN
#define count_procedure count_1_svc
#else
#define count_procedure count_1
#endif

int *count_procedure(name *argp, struct svc_req *rqstp)
{
	static int length;
	struct point origin = { 0, 0 };
	(void)rqstp;
	length = (int)strlen(*argp) + origin.x;
	if (length > GREET_MAX_COUNT)
		length = GREET_MAX_COUNT;
	return &length;
}

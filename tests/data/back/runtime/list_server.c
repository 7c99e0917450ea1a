/*
 * Server procedures for list.x: the sum of a list, and the list itself
 * sent back.
 */
#include <rpc/rpc.h>
#include "list.h"

int *sum_1(node *argp, struct svc_req *rqstp)
{
	static int result;
	(void)rqstp;
	result = 0;
	for (node *n = argp; n != NULL; n = n->next)
		result += n->value;
	return &result;
}

node *echo_1(node *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return argp;
}

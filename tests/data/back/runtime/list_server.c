/*
 * Server procedures for list.x: the sum of a list, the list itself sent
 * back, and the length of a chain.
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

int *length_1(chain *argp, struct svc_req *rqstp)
{
	static int result;
	(void)rqstp;
	result = 0;
	for (chain *c = argp; c != NULL; c = c->next)
		++result;
	return &result;
}

int *rally_1(ping *argp, struct svc_req *rqstp)
{
	static int length;
	struct pong *pong;

	(void)rqstp;
	for (length = 0; argp != NULL; argp = pong == NULL ? NULL : pong->next) {
		++length;
		pong = argp->next;
		if (pong != NULL)
			++length;
	}
	return &length;
}

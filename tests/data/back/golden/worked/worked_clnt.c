/*
 * Client stubs that turn print_1, reset_1 and echo_1 into blocking remote calls through clnt_call.
 * Each returns the address of its own static result, which the next call to that stub overwrites,
 * or NULL if the call fails.
 */
#include <stdio.h>
#include <rpc/rpc.h>
#include <rpc/pmap_cln.h>
#include "worked.h"

static struct timeval TIMEOUT = { 25, 0 };

int *
print_1(char **argp, CLIENT *clnt)
{
	static int res;

	bzero(&res, sizeof(res));
	if (clnt_call(clnt, PRINT, xdr_wrapstring, argp, xdr_int, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return (&res);
}


void *
reset_1(void *argp, CLIENT *clnt)
{
	static char res;

	bzero(&res, sizeof(res));
	if (clnt_call(clnt, RESET, xdr_void, argp, xdr_void, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return ((void *)&res);
}


char **
echo_1(char **argp, CLIENT *clnt)
{
	static char *res;

	/* A NULL pointer makes xdr_wrapstring allocate the returned string. */
	bzero(&res, sizeof(res));
	if (clnt_call(clnt, ECHO, xdr_wrapstring, argp, xdr_wrapstring, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return (&res);
}


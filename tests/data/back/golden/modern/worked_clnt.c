/*
 * Client stubs that make one blocking call each and return the address of a static result, or NULL
 * on failure; the next call overwrites it.
 */
#include <string.h>
#include <rpc/rpc.h>
#include "worked.h"

static const struct timeval TIMEOUT = { 25, 0 };

static bool_t
xdr_void_object(XDR *xdrs, ...)
{
	(void)xdrs;
	return (TRUE);
}

int *
print_1(char **argp, CLIENT *clnt)
{
	static int res;

	memset(&res, 0, sizeof(res));
	if (clnt_call(clnt, PRINT, (xdrproc_t)xdr_wrapstring, argp, (xdrproc_t)xdr_int, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return (&res);
}


void *
reset_1(void *argp, CLIENT *clnt)
{
	static char res;

	memset(&res, 0, sizeof(res));
	if (clnt_call(clnt, RESET, xdr_void_object, argp, xdr_void_object, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return (&res);
}


char **
echo_1(char **argp, CLIENT *clnt)
{
	static char *res;

	/* A null pointer makes the decoder allocate a new string, so the caller must free the previous
	   one. */
	memset(&res, 0, sizeof(res));
	if (clnt_call(clnt, ECHO, (xdrproc_t)xdr_wrapstring, argp, (xdrproc_t)xdr_wrapstring, &res, TIMEOUT) != RPC_SUCCESS) {
		return (NULL);
	}
	return (&res);
}


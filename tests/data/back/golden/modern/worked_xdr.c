#include <stdlib.h>
#include <rpc/rpc.h>
#include "worked.h"

#ifndef XDR_DEPTH_LIMIT
#define XDR_DEPTH_LIMIT 10000
#endif
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define XDR_DEPTH_STORAGE static _Thread_local
#else
#define XDR_DEPTH_STORAGE static
#endif


bool_t
xdr_pair(XDR *xdrs, pair *objp)
{
	if (!xdr_int(xdrs, &objp->a)) {
		return (FALSE);
	}
	if (!xdr_string(xdrs, &objp->s, ~0)) {
		return (FALSE);
	}
	return (TRUE);
}



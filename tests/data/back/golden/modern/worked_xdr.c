#include <stdlib.h>
#include <rpc/rpc.h>
#include "worked.h"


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



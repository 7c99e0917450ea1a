/*
 * A main of the user's own for the dispatch routines that "-m" writes:
 * both versions of the program on TCP only.
 */
#include <stdio.h>
#include <stdlib.h>
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>
#include "everything.h"

void everything_prog_1(struct svc_req *rqstp, SVCXPRT *transp);
void everything_prog_2(struct svc_req *rqstp, SVCXPRT *transp);

int main(void)
{
	SVCXPRT *transp;

	pmap_unset(EVERYTHING_PROG, EV1);
	pmap_unset(EVERYTHING_PROG, EV2);
	transp = svctcp_create(RPC_ANYSOCK, 0, 0);
	if (transp == NULL) {
		fprintf(stderr, "cannot create the service\n");
		return 1;
	}
	if (!svc_register(transp, EVERYTHING_PROG, EV1, everything_prog_1, IPPROTO_TCP) ||
	    !svc_register(transp, EVERYTHING_PROG, EV2, everything_prog_2, IPPROTO_TCP)) {
		fprintf(stderr, "cannot register the service\n");
		return 1;
	}
	svc_run();
	return 1;
}

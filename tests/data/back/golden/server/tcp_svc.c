/*
 * Serves three versions of the STORE program over TCP alone. main removes old port mapper entries,
 * registers one dispatcher per version on a single transport and enters svc_run. Each dispatcher
 * switches on the procedure number to pick a matching set of argument decoder, result encoder and
 * service procedure, and a common tail then decodes, calls, replies and frees. The same procedure
 * number can lead to different code by version, as FETCH does with fetch_1 and fetch_2.
 */
#include <stdio.h>
#include <rpc/rpc.h>
#include <rpc/pmap_cln.h>
#include "store.h"

static void store_1(struct svc_req *rqstp, SVCXPRT *transp);

static void store_2(struct svc_req *rqstp, SVCXPRT *transp);

static void store_3(struct svc_req *rqstp, SVCXPRT *transp);


void main(void)
{
	SVCXPRT *transp;

	pmap_unset(STORE, STORE_V1);
	pmap_unset(STORE, STORE_V2);
	pmap_unset(STORE, STORE_V3);

	/* RPC_ANYSOCK has the library open the socket, and the zeros select its default send and
	   receive buffer sizes. */
	transp = svctcp_create(RPC_ANYSOCK, 0, 0);
	if (transp == NULL) {
		fprintf(stderr, "cannot create tcp service.\n");
		exit(1);
	}
	if (!svc_register(transp, STORE, STORE_V1, store_1, IPPROTO_TCP)) {
		fprintf(stderr, "unable to register (STORE, STORE_V1, tcp).\n");
		exit(1);
	}
	if (!svc_register(transp, STORE, STORE_V2, store_2, IPPROTO_TCP)) {
		fprintf(stderr, "unable to register (STORE, STORE_V2, tcp).\n");
		exit(1);
	}
	if (!svc_register(transp, STORE, STORE_V3, store_3, IPPROTO_TCP)) {
		fprintf(stderr, "unable to register (STORE, STORE_V3, tcp).\n");
		exit(1);
	}
	svc_run();
}

static void
store_1(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		int fetch_1_arg;
	} argument;
	char *result;
	bool_t (*xdr_argument)(), (*xdr_result)();
	/* Procedures with different result types go through this one pointer type, so only the paired
	   xdr_result knows what result really points to. */
	char *(*local)();

	switch (rqstp->rq_proc) {
	case NULLPROC:
		svc_sendreply(transp, xdr_void, NULL);
		return;

	case FETCH:
		xdr_argument = xdr_int;
		xdr_result = xdr_item;
		local = (char *(*)()) fetch_1;
		break;

	/* No data travels either way, yet clear_1 must return a non-NULL pointer or the empty reply is
	   not sent. */
	case CLEAR:
		xdr_argument = xdr_void;
		xdr_result = xdr_void;
		local = (char *(*)()) clear_1;
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	bzero(&argument, sizeof(argument));
	if (!svc_getargs(transp, xdr_argument, &argument)) {
		svc_freeargs(transp, xdr_argument, &argument);
		svcerr_decode(transp);
		return;
	}
	result = (*local)(&argument, rqstp);
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


static void
store_2(struct svc_req *rqstp, SVCXPRT *transp)
{
	/* Storage for the argument of whichever procedure is picked, large enough and aligned for each
	   member. */
	union {
		int fetch_2_arg;
		struct item add_2_arg;
		struct tag name_2_arg;
		enum state touch_2_arg;
	} argument;
	char *result;
	bool_t (*xdr_argument)(), (*xdr_result)();
	char *(*local)();

	/* There is no NULLPROC case here, unlike in the other two versions, so number 0 reaches
	   default unless one of these cases has that value. */
	switch (rqstp->rq_proc) {
	case FETCH:
		xdr_argument = xdr_int;
		xdr_result = xdr_item;
		local = (char *(*)()) fetch_2;
		break;

	case ADD:
		xdr_argument = xdr_item;
		xdr_result = xdr_int;
		local = (char *(*)()) add_2;
		break;

	case NAME:
		xdr_argument = xdr_tag;
		/* xdr_wrapstring encodes from the address of a char pointer, so name_2 has to return that
		   address and not the string itself. */
		xdr_result = xdr_wrapstring;
		local = (char *(*)()) name_2;
		break;

	case TOUCH:
		xdr_argument = xdr_state;
		xdr_result = xdr_bool;
		local = (char *(*)()) touch_2;
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	bzero(&argument, sizeof(argument));
	if (!svc_getargs(transp, xdr_argument, &argument)) {
		svc_freeargs(transp, xdr_argument, &argument);
		svcerr_decode(transp);
		return;
	}
	result = (*local)(&argument, rqstp);
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


static void
store_3(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		/* Gives the union a member although the only decoder used here, xdr_void, stores nothing. */
		int fill;
	} argument;
	char *result;
	bool_t (*xdr_argument)(), (*xdr_result)();
	char *(*local)();

	switch (rqstp->rq_proc) {
	case NULLPROC:
		svc_sendreply(transp, xdr_void, NULL);
		return;

	case NOP:
		xdr_argument = xdr_void;
		xdr_result = xdr_void;
		local = (char *(*)()) nop_3;
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	bzero(&argument, sizeof(argument));
	if (!svc_getargs(transp, xdr_argument, &argument)) {
		svc_freeargs(transp, xdr_argument, &argument);
		svcerr_decode(transp);
		return;
	}
	result = (*local)(&argument, rqstp);
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


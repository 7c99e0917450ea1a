/*
 * Runs an RPC server that offers PROG and ECHOPROG from one process, over both UDP and TCP. main
 * clears old port mapper entries, registers both dispatchers on each transport and hands control
 * to svc_run, which calls prog_1 or echoprog_1 for incoming requests. A dispatcher uses the
 * procedure number to choose decoder, encoder and service procedure, then decodes the argument,
 * makes the call, replies and frees the argument.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>
#include "worked.h"


int
main(void)
{
	SVCXPRT *transp;

	/* With the default action, writing a reply to a TCP client that has closed its connection
	   would end the process. */
	signal(SIGPIPE, SIG_IGN);
	/* A mapping left by an earlier run would make svc_register fail, so both are removed first. */
	pmap_unset(PROG, VERS);
	pmap_unset(ECHOPROG, ECHOVERS);

	transp = svcudp_create(RPC_ANYSOCK);
	if (transp == NULL) {
		fprintf(stderr, "cannot create udp service.\n");
		exit(1);
	}
	if (!svc_register(transp, PROG, VERS, prog_1, IPPROTO_UDP)) {
		fprintf(stderr, "unable to register (PROG, VERS, udp).\n");
		exit(1);
	}
	if (!svc_register(transp, ECHOPROG, ECHOVERS, echoprog_1, IPPROTO_UDP)) {
		fprintf(stderr, "unable to register (ECHOPROG, ECHOVERS, udp).\n");
		exit(1);
	}

	transp = svctcp_create(RPC_ANYSOCK, 0, 0);
	if (transp == NULL) {
		fprintf(stderr, "cannot create tcp service.\n");
		exit(1);
	}
	if (!svc_register(transp, PROG, VERS, prog_1, IPPROTO_TCP)) {
		fprintf(stderr, "unable to register (PROG, VERS, tcp).\n");
		exit(1);
	}
	if (!svc_register(transp, ECHOPROG, ECHOVERS, echoprog_1, IPPROTO_TCP)) {
		fprintf(stderr, "unable to register (ECHOPROG, ECHOVERS, tcp).\n");
		exit(1);
	}
	/* svc_run loops for the life of the server, so getting past it counts as failure. */
	svc_run();
	fprintf(stderr, "svc_run returned\n");
	return (1);
}

static bool_t
xdr_void_object(XDR *xdrs, ...)
{
	(void)xdrs;
	return (TRUE);
}

void
prog_1(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		char *print_1_arg;
	} argument;
	xdrproc_t xdr_argument;
	xdrproc_t xdr_result;
	void *result;

	switch (rqstp->rq_proc) {
	case NULLPROC:
		(void)svc_sendreply(transp, xdr_void_object, NULL);
		return;

	case PRINT:
		xdr_argument = (xdrproc_t)xdr_wrapstring;
		xdr_result = (xdrproc_t)xdr_int;
		/* A NULL string pointer tells xdr_wrapstring to allocate the memory, which svc_freeargs
		   releases below. */
		memset(&argument, 0, sizeof(argument));
		if (!svc_getargs(transp, xdr_argument, &argument)) {
			svcerr_decode(transp);
			return;
		}
		result = print_1_svc(&argument.print_1_arg, rqstp);
		break;

	case RESET:
		xdr_argument = xdr_void_object;
		xdr_result = xdr_void_object;
		memset(&argument, 0, sizeof(argument));
		if (!svc_getargs(transp, xdr_argument, &argument)) {
			svcerr_decode(transp);
			return;
		}
		result = reset_1_svc(&argument, rqstp);
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	/* Freeing waits until the reply is encoded, because a result may point into the argument. */
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


void
echoprog_1(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		char *echo_1_arg;
	} argument;
	xdrproc_t xdr_argument;
	xdrproc_t xdr_result;
	void *result;

	switch (rqstp->rq_proc) {
	case NULLPROC:
		(void)svc_sendreply(transp, xdr_void_object, NULL);
		return;

	case ECHO:
		xdr_argument = (xdrproc_t)xdr_wrapstring;
		xdr_result = (xdrproc_t)xdr_wrapstring;
		memset(&argument, 0, sizeof(argument));
		if (!svc_getargs(transp, xdr_argument, &argument)) {
			svcerr_decode(transp);
			return;
		}
		result = echo_1_svc(&argument.echo_1_arg, rqstp);
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


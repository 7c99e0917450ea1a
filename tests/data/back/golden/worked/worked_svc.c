/*
 * Serves PROG and ECHOPROG on a UDP and a TCP transport, with the same two dispatchers behind
 * both. main does every registration before svc_run, which then drives the dispatchers. Each of
 * them maps the procedure number to a function pointer and two XDR routines, and the code after
 * the switch is the same for whichever procedure was chosen.
 */
#include <stdio.h>
#include <rpc/rpc.h>
#include <rpc/pmap_cln.h>
#include "worked.h"

static void prog_1(struct svc_req *rqstp, SVCXPRT *transp);

static void echoprog_1(struct svc_req *rqstp, SVCXPRT *transp);


void main(void)
{
	SVCXPRT *transp;

	pmap_unset(PROG, VERS);
	pmap_unset(ECHOPROG, ECHOVERS);

	transp = svcudp_create(RPC_ANYSOCK);
	if (transp == NULL) {
		fprintf(stderr, "cannot create udp service.\n");
		exit(1);
	}
	/* The library picks the dispatcher by program and version, so one transport can carry both
	   programs. */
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
	svc_run();
}

static void
prog_1(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		char *print_1_arg;
	} argument;
	/* Holds a result of unknown type: for PRINT it is really an int pointer, which xdr_int reads
	   back as such. */
	char *result;
	bool_t (*xdr_argument)(), (*xdr_result)();
	char *(*local)();

	switch (rqstp->rq_proc) {
	case NULLPROC:
		/* Procedure 0 does no work by convention, so that clients can test whether the server
		   responds. */
		svc_sendreply(transp, xdr_void, NULL);
		return;

	case PRINT:
		xdr_argument = xdr_wrapstring;
		xdr_result = xdr_int;
		local = (char *(*)()) print_1;
		break;

	case RESET:
		xdr_argument = xdr_void;
		xdr_result = xdr_void;
		local = (char *(*)()) reset_1;
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	/* Decoding needs a zeroed union, because XDR allocates for a NULL pointer but writes through
	   any other value. */
	bzero(&argument, sizeof(argument));
	if (!svc_getargs(transp, xdr_argument, &argument)) {
		svc_freeargs(transp, xdr_argument, &argument);
		svcerr_decode(transp);
		return;
	}
	result = (*local)(&argument, rqstp);
	/* A NULL result skips the reply here, and a client that gets no other answer waits until its
	   timeout. */
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


static void
echoprog_1(struct svc_req *rqstp, SVCXPRT *transp)
{
	union {
		char *echo_1_arg;
	} argument;
	char *result;
	bool_t (*xdr_argument)(), (*xdr_result)();
	char *(*local)();

	switch (rqstp->rq_proc) {
	case NULLPROC:
		svc_sendreply(transp, xdr_void, NULL);
		return;

	case ECHO:
		xdr_argument = xdr_wrapstring;
		xdr_result = xdr_wrapstring;
		local = (char *(*)()) echo_1;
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
	/* The decoded string belongs to this request and is released only now, as the reply may have
	   been encoded from it. */
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


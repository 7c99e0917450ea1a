/*
 * Serves two RPC programs over one TCP transport until a signal stops it. main opens the stop
 * pipe, clears old port mapper entries, registers both dispatchers and enters the poll loop. The
 * loop hands ready transports to the RPC library, which calls prog_1 or echoprog_1 to decode the
 * argument, run the service function, reply and free. A stop signal travels as one byte through
 * the pipe, so unregistering happens in main and not in the handler.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>
#include "worked.h"

static int stop_pipe[2] = {-1, -1};

/* Runs at any moment, so it keeps to calls allowed in a signal handler. The signal's number fits
   in the byte: SIGTERM is sent as 15. */
static void
note_stop_signal(int signal_number)
{
	/* The interrupted code may be about to test errno, as the loop does after poll, so write must
	   not change it. */
	int saved_errno = errno;
	unsigned char byte = (unsigned char)signal_number;

	(void)signal(signal_number, note_stop_signal);
	if (write(stop_pipe[1], &byte, 1) < 0) {
		/* the pipe is full: a stop is noted already */
	}
	errno = saved_errno;
}

/* Non-blocking, so that a handler writing to a full pipe cannot hang the server; close-on-exec
   keeps the pipe out of programs it starts. */
static int
set_stop_pipe_flags(int fd)
{
	return (fcntl(fd, F_SETFL, O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0);
}

static int
open_stop_pipe(void)
{
	static const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
	size_t i;

	/* The pipe has to exist before the handlers are installed, since they write to it. */
	if (pipe(stop_pipe) != 0 || !set_stop_pipe_flags(stop_pipe[0]) || !set_stop_pipe_flags(stop_pipe[1]))
		return (0);
	for (i = 0; i < sizeof(stop_signals) / sizeof(stop_signals[0]); i++) {
		/* a signal ignored by whoever started the server stays ignored */
		if (signal(stop_signals[i], note_stop_signal) == SIG_IGN)
			(void)signal(stop_signals[i], SIG_IGN);
	}
	return (1);
}

/* svc_run's loop, polling the stop pipe beside the transports: returns
   the signal that stopped the server, or 0 when the loop failed. */
static int
serve_until_stopped(void)
{
	struct pollfd *polled = NULL;
	int room = 0;

	for (;;) {
		int count = svc_max_pollfd;
		int ready;

		/* One entry more than the transports, for the stop pipe: a count of 3 needs room for 4.
		   The array grows but never shrinks. */
		if (count + 1 > room) {
			struct pollfd *larger = realloc(polled, (size_t)(count + 1) * sizeof(*polled));

			if (larger == NULL) {
				fprintf(stderr, "out of memory\n");
				free(polled);
				return (0);
			}
			polled = larger;
			room = count + 1;
		}
		/* Copied again each round because connections come and go while requests are handled. */
		if (count > 0)
			memcpy(polled, svc_pollfd, (size_t)count * sizeof(*polled));
		polled[count].fd = stop_pipe[0];
		polled[count].events = POLLIN;
		polled[count].revents = 0;
		ready = poll(polled, (nfds_t)count + 1, -1);
		/* If a stop signal caused this, its byte is already in the pipe and the next poll returns
		   at once. */
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0) {
			perror("poll");
			free(polled);
			return (0);
		}
		/* Looked at before the transports, so a stop wins over waiting requests. */
		if (polled[count].revents != 0) {
			unsigned char byte = 0;

			free(polled);
			return (read(stop_pipe[0], &byte, 1) == 1 ? byte : 0);
		}
		svc_getreq_poll(polled, ready);
	}
}


int
main(void)
{
	SVCXPRT *transp;
	int stop_signal;

	/* Otherwise a client that hangs up before its reply is written could kill the server. */
	signal(SIGPIPE, SIG_IGN);
	if (!open_stop_pipe()) {
		perror("stop pipe");
		return (1);
	}
	/* An entry left by an earlier run would make the registration below fail. */
	pmap_unset(PROG, VERS);
	pmap_unset(ECHOPROG, ECHOVERS);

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
	stop_signal = serve_until_stopped();
	pmap_unset(PROG, VERS);
	pmap_unset(ECHOPROG, ECHOVERS);
	/* The signal is raised again with its default action, so the parent process sees a server
	   ended by that signal. */
	if (stop_signal == 0)
		return (1);
	(void)signal(stop_signal, SIG_DFL);
	(void)raise(stop_signal);
	return (0);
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
		/* Null pointers make the decoder allocate the string and let a half-finished decoding be
		   freed. */
		memset(&argument, 0, sizeof(argument));
		if (!svc_getargs(transp, xdr_argument, &argument)) {
			(void)svc_freeargs(transp, xdr_argument, &argument);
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
			(void)svc_freeargs(transp, xdr_argument, &argument);
			svcerr_decode(transp);
			return;
		}
		result = reset_1_svc(&argument, rqstp);
		break;

	default:
		svcerr_noproc(transp);
		return;
	}
	/* A NULL result sends no reply, so the client waits until its timeout. */
	if (result != NULL && !svc_sendreply(transp, xdr_result, result)) {
		svcerr_systemerr(transp);
	}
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
			(void)svc_freeargs(transp, xdr_argument, &argument);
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
	/* Freed after the reply, so echo_1_svc may return its own argument. */
	if (!svc_freeargs(transp, xdr_argument, &argument)) {
		fprintf(stderr, "unable to free arguments\n");
		exit(1);
	}
}


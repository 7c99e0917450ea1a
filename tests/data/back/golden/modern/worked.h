/*
 * Shared by client and server: program, version and procedure numbers, the pair record with its
 * XDR routine, client stubs, and the _svc functions that the dispatchers call.
 */
#ifndef WORKED_H
#define WORKED_H

#include <rpc/rpc.h>

#ifdef __cplusplus
extern "C" {
#endif


struct pair {
	int a;
	char *s;
};
typedef struct pair pair;
bool_t xdr_pair(XDR *xdrs, pair *objp);


#define PROG ((u_long)99)
#define VERS ((u_long)1)
#define PRINT ((u_long)1)
extern int *print_1(char **argp, CLIENT *clnt);
/* Returns a pointer that must stay valid until the dispatcher has sent the reply. */
extern int *print_1_svc(char **argp, struct svc_req *rqstp);
#define RESET ((u_long)2)
extern void *reset_1(void *argp, CLIENT *clnt);
extern void *reset_1_svc(void *argp, struct svc_req *rqstp);
extern void prog_1(struct svc_req *rqstp, SVCXPRT *transp);


#define ECHOPROG ((u_long)0x20000001)
#define ECHOVERS ((u_long)1)
#define ECHO ((u_long)1)
extern char **echo_1(char **argp, CLIENT *clnt);
extern char **echo_1_svc(char **argp, struct svc_req *rqstp);
extern void echoprog_1(struct svc_req *rqstp, SVCXPRT *transp);


#ifdef __cplusplus
}
#endif

#endif

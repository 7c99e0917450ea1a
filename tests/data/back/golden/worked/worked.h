
/* Declares the pair type with its XDR routine, and the numbers and procedures of two RPC programs. */
struct pair {
	int a;
	char *s;
};
typedef struct pair pair;
bool_t xdr_pair(XDR *xdrs, pair *objp);


#define PROG ((u_long)99)
#define VERS ((u_long)1)
#define PRINT ((u_long)1)
extern int *print_1();
#define RESET ((u_long)2)
extern void *reset_1();


#define ECHOPROG ((u_long)0x20000001)
#define ECHOVERS ((u_long)1)
#define ECHO ((u_long)1)
extern char **echo_1();


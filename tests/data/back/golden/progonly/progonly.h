
/* Numbers for an RPC interface with one procedure, declared without a prototype. */
#define P ((u_long)0x20000050)
#define V ((u_long)1)
#define NOP ((u_long)1)
extern void *nop_1();


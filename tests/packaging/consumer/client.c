/*
 * Calls count_1 over UDP on the host given as argument, prints the number it returns, and exits 2
 * without a host, 1 on failure.
 */
#include <stdio.h>
#include <rpc/rpc.h>
#include "greet.h"

int main(int argc, char **argv)
{
	CLIENT *clnt;
	name who = "world";
	int *length;

	if (argc < 2) {
		fprintf(stderr, "usage: %s host\n", argv[0]);
		return 2;
	}
	clnt = clnt_create(argv[1], GREET_PROG, GREET_V1, "udp");
	if (clnt == NULL) {
		clnt_pcreateerror(argv[1]);
		return 1;
	}
	length = count_1(&who, clnt);
	if (length == NULL) {
		clnt_perror(clnt, argv[1]);
		return 1;
	}
	printf("%d\n", *length);
	clnt_destroy(clnt);
	return 0;
}

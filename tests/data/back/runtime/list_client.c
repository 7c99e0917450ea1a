/*
 * Sends a list of the length named on the command line over TCP: first
 * for its sum, then to have it sent back, and prints both answers. The
 * elements are 1, 2, 3, ... modulo 7, so the sum is known in advance.
 * With "chain" before the length it sends a chain of that length instead
 * and prints the length the server counted.
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <rpc/rpc.h>
#include "list.h"

static CLIENT *connect_to(const char *host)
{
	for (int attempt = 0; attempt < 100; ++attempt) {
		CLIENT *clnt = clnt_create(host, LIST_PROG, LIST_V1, "tcp");
		if (clnt != NULL)
			return clnt;
		usleep(100000);
	}
	clnt_pcreateerror(host);
	exit(2);
}

static int send_chain(CLIENT *clnt, long length)
{
	chain *links = calloc((size_t)length, sizeof(chain));
	if (links == NULL)
		return 1;
	for (long i = 0; i < length; ++i)
		links[i].next = i + 1 < length ? &links[i + 1] : NULL;
	int *counted = length_1(links, clnt);
	if (counted == NULL) {
		clnt_perror(clnt, "length_1");
		return 3;
	}
	printf("length: %d\n", *counted);
	free(links);
	return 0;
}

int main(int argc, char **argv)
{
	if (argc == 4) {
		CLIENT *clnt = connect_to(argv[1]);
		int status = send_chain(clnt, atol(argv[3]));
		clnt_destroy(clnt);
		return status;
	}
	if (argc != 3) {
		fprintf(stderr, "usage: %s host [chain] length\n", argv[0]);
		return 1;
	}
	long length = atol(argv[2]);
	node *list = calloc((size_t)length, sizeof(node));
	if (list == NULL)
		return 1;
	for (long i = 0; i < length; ++i) {
		list[i].value = (int)(i % 7);
		list[i].next = i + 1 < length ? &list[i + 1] : NULL;
	}

	CLIENT *clnt = connect_to(argv[1]);
	struct timeval patience = { 120, 0 };
	clnt_control(clnt, CLSET_TIMEOUT, (char *)&patience);
	int *sum = sum_1(list, clnt);
	if (sum == NULL) {
		clnt_perror(clnt, "sum_1");
		return 3;
	}
	printf("sum: %d\n", *sum);

	node *back = echo_1(list, clnt);
	if (back == NULL) {
		clnt_perror(clnt, "echo_1");
		return 3;
	}
	long count = 0;
	long total = 0;
	for (node *n = back; n != NULL; n = n->next) {
		++count;
		total += n->value;
	}
	printf("echo: %ld elements, sum %ld\n", count, total);
	if (!clnt_freeres(clnt, (xdrproc_t)xdr_node, back)) {
		fprintf(stderr, "clnt_freeres failed\n");
		return 3;
	}
	clnt_destroy(clnt);
	free(list);
	return 0;
}

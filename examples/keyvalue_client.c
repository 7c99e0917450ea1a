/*
 * A client of the key-value store: stores a few entries through version 1,
 * then reads, counts, lists and removes them through version 2, printing
 * each call and its answer.
 *
 *   keyvalue_client [host [udp|tcp]]     (default: localhost udp)
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <rpc/rpc.h>
#include "keyvalue.h"

static const char *status_text(status s)
{
	switch (s) {
	case KV_OK:
		return "ok";
	case KV_NOT_FOUND:
		return "not found";
	case KV_FULL:
		return "full";
	}
	return "?";
}

/* A server that has just started may not be registered yet: retry a while. */
static CLIENT *connect_to(const char *host, u_long version, const char *transport)
{
	for (int attempt = 0; attempt < 50; ++attempt) {
		CLIENT *clnt = clnt_create(host, KEYVALUE_PROG, version, transport);
		if (clnt != NULL)
			return clnt;
		usleep(100000);
	}
	clnt_pcreateerror(host);
	exit(1);
}

static void check(CLIENT *clnt, const void *result, const char *what)
{
	if (result == NULL) {
		clnt_perror(clnt, what);
		exit(1);
	}
}

static void put(CLIENT *clnt, char *name, char *data)
{
	entry e = { name, data };
	status *s = put_1(&e, clnt);
	check(clnt, s, "put");
	printf("put %s = %s: %s\n", name, data, status_text(*s));
}

static void get(CLIENT *clnt, char *name)
{
	lookup_result *r = get_2(&name, clnt);
	check(clnt, r, "get");
	if (r->code == KV_OK)
		printf("get %s: %s\n", name, r->lookup_result_u.data);
	else
		printf("get %s: %s\n", name, status_text(r->code));
	/* The decoder allocated the string; the next call would not free it. */
	clnt_freeres(clnt, (xdrproc_t)xdr_lookup_result, (char *)r);
}

int main(int argc, char **argv)
{
	const char *host = argc > 1 ? argv[1] : "localhost";
	const char *transport = argc > 2 ? argv[2] : "udp";

	CLIENT *v1 = connect_to(host, KEYVALUE_V1, transport);
	put(v1, "colour", "blue");
	put(v1, "shape", "circle");
	put(v1, "size", "large");
	clnt_destroy(v1);

	CLIENT *v2 = connect_to(host, KEYVALUE_V2, transport);
	get(v2, "shape");
	int *count = count_2(NULL, v2);
	check(v2, count, "count");
	printf("count: %d\n", *count);

	key_list *keys = list_2(NULL, v2);
	check(v2, keys, "list");
	printf("list:");
	for (key_node *n = *keys; n != NULL; n = n->next)
		printf(" %s", n->name);
	printf("\n");
	clnt_freeres(v2, (xdrproc_t)xdr_key_list, (char *)keys);

	char *gone = "shape";
	status *s = remove_2(&gone, v2);
	check(v2, s, "remove");
	printf("remove %s: %s\n", gone, status_text(*s));
	get(v2, "shape");
	count = count_2(NULL, v2);
	check(v2, count, "count");
	printf("count: %d\n", *count);
	clnt_destroy(v2);
	return 0;
}

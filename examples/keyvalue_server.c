/*
 * The server procedures of the key-value store. The generated skeleton
 * (keyvalue_svc.c) has the main and the dispatch routines that call them.
 */
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include "keyvalue.h"

#define CAPACITY 64

/* Slots 0 to used - 1 hold the entries, each owning its two strdup copies. No name occurs twice,
   because store looks a name up before it adds one. */
static struct {
	char *name;
	char *data;
} table[CAPACITY];
static int used;

static int find(const char *name)
{
	for (int i = 0; i < used; ++i)
		if (strcmp(table[i].name, name) == 0)
			return i;
	return -1;
}

static status *store(entry *argp)
{
	static status result;
	int at = find(argp->name);
	/* Only a new name can be refused: with all 64 slots taken, a put of a known name still
	   replaces its data. */
	if (at < 0 && used == CAPACITY) {
		result = KV_FULL;
		return &result;
	}
	if (at < 0) {
		at = used++;
		table[at].name = strdup(argp->name);
	} else {
		free(table[at].data);
	}
	table[at].data = strdup(argp->data);
	result = KV_OK;
	return &result;
}

static lookup_result *fetch(key *argp)
{
	static lookup_result result;
	int at = find(*argp);
	result.code = at < 0 ? KV_NOT_FOUND : KV_OK;
	/* The reply borrows the table's string, which lasts until that entry is replaced or removed. */
	result.lookup_result_u.data = at < 0 ? NULL : table[at].data;
	return &result;
}

status *put_1(entry *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return store(argp);
}

lookup_result *get_1(key *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return fetch(argp);
}

status *put_2(entry *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return store(argp);
}

lookup_result *get_2(key *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return fetch(argp);
}

status *remove_2(key *argp, struct svc_req *rqstp)
{
	static status result;
	int at = find(*argp);
	(void)rqstp;
	if (at < 0) {
		result = KV_NOT_FOUND;
		return &result;
	}
	free(table[at].name);
	free(table[at].data);
	/* The last entry fills the gap to keep the used slots contiguous: removing slot 0 of 3 moves
	   slot 2 there and leaves used at 2. */
	table[at] = table[--used];
	result = KV_OK;
	return &result;
}

int *count_2(void *argp, struct svc_req *rqstp)
{
	static int result;
	(void)argp;
	(void)rqstp;
	result = used;
	return &result;
}

key_list *list_2(void *argp, struct svc_req *rqstp)
{
	static key_node nodes[CAPACITY];
	static key_list result;
	(void)argp;
	(void)rqstp;
	result = NULL;
	/* Each node goes in front of the list, so walking backwards yields table order; an empty table
	   leaves result NULL. */
	for (int i = used - 1; i >= 0; --i) {
		nodes[i].name = table[i].name;
		nodes[i].next = result;
		result = &nodes[i];
	}
	return &result;
}

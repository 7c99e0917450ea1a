/*
 * Server procedures for everything.x. Each answers from its argument so
 * that the client can check that every value made the round trip.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include "everything.h"

/* Requests handled since the server started, raised by most procedures; count_calls_2 and big_2
   leave it alone. */
static int calls;

record *echo_record_1(record *argp, struct svc_req *rqstp)
{
	static record result;
	(void)rqstp;
	++calls;
	/* A shallow copy: strings, lists and arrays reached through pointers still belong to the
	   argument, which must stay allocated until the reply is encoded. */
	result = *argp;
	result.id = argp->id + 1;
	result.active = !argp->active;
	return &result;
}

/* Builds the reply for both versions. The static buffer outlives the return, and snprintf cuts the
   text to 255 characters, of which the prefix takes 6 and leaves 249 for the input. */
static char **echo_string(char **argp)
{
	static char buffer[256];
	static char *result = buffer;
	++calls;
	snprintf(buffer, sizeof buffer, "echo: %s", *argp);
	return &result;
}

char **echo_string_1(char **argp, struct svc_req *rqstp)
{
	(void)rqstp;
	return echo_string(argp);
}

char **echo_string_2(char **argp, struct svc_req *rqstp)
{
	/* The edit touches the shared buffer, but the next echo_string call rewrites it in full, so
	   version 1 replies keep their lowercase letter. */
	char **result = echo_string(argp);
	(void)rqstp;
	(*result)[0] = 'E';
	return result;
}

void *ping_1(void *argp, struct svc_req *rqstp)
{
	/* Its address serves as a non-NULL result, which the dispatcher needs in order to send a
	   reply. */
	static char result;
	(void)argp;
	(void)rqstp;
	++calls;
	return &result;
}

int *sum_list_1(struct node *argp, struct svc_req *rqstp)
{
	static int result;
	(void)rqstp;
	++calls;
	/* The variable is static and still holds the previous sum. */
	result = 0;
	for (struct node *n = argp; n != NULL; n = n->next)
		result += n->value;
	return &result;
}

shape *echo_shape_1(shape *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	++calls;
	/* Returning the argument avoids a copy and relies on the dispatcher freeing it only after the
	   reply. */
	return argp;
}

int *echo_triple_2(int *argp, struct svc_req *rqstp)
{
	static triple result;
	(void)rqstp;
	++calls;
	for (int i = 0; i < 3; ++i)
		result[i] = argp[i] * 10;
	return result;
}

numbers *reverse_2(numbers *argp, struct svc_req *rqstp)
{
	static int values[64];
	static numbers result = { 0, values };
	(void)rqstp;
	++calls;
	result.numbers_len = argp->numbers_len;
	for (u_int i = 0; i < argp->numbers_len && i < 64; ++i)
		values[i] = argp->numbers_val[argp->numbers_len - 1 - i];
	return &result;
}

reply *pick_2(color *argp, struct svc_req *rqstp)
{
	static reply result;
	(void)rqstp;
	++calls;
	result.c = *argp;
	/* Any color but RED fills the string member. */
	if (*argp == RED)
		result.reply_u.r = 255;
	else
		result.reply_u.g = "green";
	return &result;
}

bool_t *negate_2(bool_t *argp, struct svc_req *rqstp)
{
	static bool_t result;
	(void)rqstp;
	++calls;
	result = !*argp;
	return &result;
}

char *digest_2(blob *argp, struct svc_req *rqstp)
{
	static digest result;
	(void)rqstp;
	++calls;
	/* The XOR below accumulates, so bytes from the previous request must be cleared. */
	memset(result, 0, sizeof result);
	for (u_int i = 0; i < argp->blob_len; ++i)
		result[i % 8] ^= argp->blob_val[i];
	return result;
}

bool_t *flip_2(bool_t *argp, struct svc_req *rqstp)
{
	static switches result;
	(void)rqstp;
	++calls;
	for (int i = 0; i < 4; ++i)
		result[i] = !argp[i];
	return result;
}

maybe_int *half_2(int *argp, struct svc_req *rqstp)
{
	static maybe_int result;
	(void)rqstp;
	++calls;
	/* For 8 this gives present 1 and value 4; for 7 the value is still set, to 3, but present is 0
	   and tells the client to ignore it. */
	result.present = *argp % 2 == 0;
	result.maybe_int_u.value = *argp / 2;
	return &result;
}

optional *only_zero_2(int *argp, struct svc_req *rqstp)
{
	static optional result;
	(void)rqstp;
	++calls;
	result.k = *argp;
	result.optional_u.x = 42;
	return &result;
}

int *count_calls_2(void *argp, struct svc_req *rqstp)
{
	static int result;
	(void)argp;
	(void)rqstp;
	result = calls;
	return &result;
}

/* As many bytes as asked for: a reply that takes many writes. */
blob *big_2(u_int *argp, struct svc_req *rqstp)
{
	static blob result;
	(void)rqstp;
	/* The reply is encoded after this function returns, so its buffer can only be released on the
	   next call. */
	free(result.blob_val);
	result.blob_len = *argp;
	result.blob_val = calloc(*argp ? *argp : 1, 1);
	return &result;
}

holder *hold_2(holder *argp, struct svc_req *rqstp)
{
	(void)rqstp;
	++calls;
	return argp;
}

nothing *nothing_2(int *argp, struct svc_req *rqstp)
{
	static nothing result;
	(void)argp;
	(void)rqstp;
	++calls;
	return &result;
}

/*
 * Calls every procedure of everything.x over the transport named on the
 * command line and prints what comes back, one line per value.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <rpc/rpc.h>
#include "everything.h"

/* The server registers itself just after it starts: wait for it. */
static CLIENT *connect_to(const char *host, u_long version, const char *transport)
{
	/* With 100 attempts and a pause of 100000 microseconds after each failure, the server has
	   about ten seconds to appear, plus the time the attempts themselves take. */
	for (int attempt = 0; attempt < 100; ++attempt) {
		CLIENT *clnt = clnt_create(host, EVERYTHING_PROG, version, transport);
		if (clnt != NULL)
			return clnt;
		usleep(100000);
	}
	/* Giving up exits here, so callers get a usable handle and need no NULL check. */
	clnt_pcreateerror(host);
	exit(2);
}

/* Prints the error of the latest call on this handle and does not return. Exit status 3 separates
   a failed call from the status 2 of a failed connection. */
static void fail(CLIENT *clnt, const char *what)
{
	clnt_perror(clnt, what);
	exit(3);
}

/* Follows the links until NULL, so an empty list prints just the title and a cyclic one would
   never end. */
static void print_list(const char *title, struct node *n)
{
	printf("%s:", title);
	for (; n != NULL; n = n->next)
		printf(" %d", n->value);
	printf("\n");
}

/* Makes the version 1 calls one after another. A NULL result ends the program through fail, so the
   lines after each check can use the result directly. */
static void call_version_1(CLIENT *clnt)
{
	/* Declared last to first because each initializer needs the address of the node after it; the
	   list reads 10, 20, 30. */
	struct node third = { 30, NULL }, second = { 20, &third }, first = { 10, &second };
	int values[] = { 7, 8, 9 };
	bool_t flags[] = { TRUE, FALSE, TRUE };
	bool_t maybe = TRUE;
	record in;
	memset(&in, 0, sizeof in);
	in.id = 41;
	/* Above the signed 32-bit maximum of 2147483647, so treating it as signed on the way would
	   change the printed value. */
	in.count = 4000000000u;
	in.small = -12345;
	in.usmall = 65000;
	in.big = -2000000000L;
	in.ubig = 4000000001UL;
	in.uc = 200;
	in.letter = 'q';
	in.ratio = 0.5f;
	in.precise = 3.25;
	in.active = TRUE;
	in.tint = BLUE;
	in.taste = SOUR;
	in.label = "label";
	in.note = "a longer note";
	/* Copies four bytes without a terminating zero, which is why the tag is printed with a
	   precision of 4. */
	memcpy(in.tag, "TAG!", 4);
	in.payload.payload_val = "\001\002\003";
	in.payload.payload_len = 3;
	in.grid[0] = 1;
	in.grid[1] = 2;
	in.grid[2] = 3;
	in.values.values_val = values;
	in.values.values_len = 3;
	in.corner[0] = -1;
	in.corner[1] = -2;
	in.corner[2] = -3;
	in.list = &first;
	in.flags.flags_val = flags;
	in.flags.flags_len = 3;
	in.maybe = &maybe;
	in.owner = "owner";
	memcpy(in.sum, "87654321", 8);
	/* Gives 0, 1, 0, 1, so a change in element order would show in the output. */
	for (int i = 0; i < 4; ++i)
		in.sw[i] = i % 2;

	/* The server adds 1 to id and inverts active, so 41 comes back as 42 and TRUE as 0. The other
	   fields should return as sent. */
	record *out = echo_record_1(&in, clnt);
	if (out == NULL)
		fail(clnt, "echo_record_1");
	printf("record: id %d count %u small %d usmall %u big %ld ubig %lu uc %u letter %c\n",
	       out->id, out->count, out->small, out->usmall, out->big, out->ubig, out->uc, out->letter);
	printf("record: ratio %.2f precise %.2f active %d tint %d taste %d\n",
	       out->ratio, out->precise, out->active, out->tint, out->taste);
	printf("record: label %s note %s tag %.4s payload %u:%d,%d,%d\n", out->label, out->note, out->tag,
	       out->payload.payload_len, out->payload.payload_val[0], out->payload.payload_val[1],
	       out->payload.payload_val[2]);
	printf("record: grid %d %d %d values %u:%d,%d,%d corner %d %d %d\n", out->grid[0], out->grid[1],
	       out->grid[2], out->values.values_len, out->values.values_val[0], out->values.values_val[1],
	       out->values.values_val[2], out->corner[0], out->corner[1], out->corner[2]);
	print_list("record: list", out->list);
	printf("record: flags %u:%d,%d,%d maybe %d owner %s sum %.8s sw %d%d%d%d\n", out->flags.flags_len,
	       out->flags.flags_val[0], out->flags.flags_val[1], out->flags.flags_val[2], *out->maybe,
	       out->owner, out->sum, out->sw[0], out->sw[1], out->sw[2], out->sw[3]);

	char *text = "hello";
	char **echoed = echo_string_1(&text, clnt);
	if (echoed == NULL)
		fail(clnt, "echo_string_1");
	printf("echo_string_1: %s\n", *echoed);

	/* There is no data to look at, so the pointer only tells success from failure. */
	if (ping_1(NULL, clnt) == NULL)
		fail(clnt, "ping_1");
	printf("ping_1: done\n");

	/* The expected sum is 10 + 20 + 30 = 60. */
	int *sum = sum_list_1(&first, clnt);
	if (sum == NULL)
		fail(clnt, "sum_list_1");
	printf("sum_list_1: %d\n", *sum);

	shape shapes[5];
	memset(shapes, 0, sizeof shapes);
	shapes[0].kind = 1;
	shapes[0].shape_u.radius = 5;
	shapes[1].kind = 2;
	shapes[1].shape_u.sides[0] = 3;
	shapes[1].shape_u.sides[1] = 4;
	shapes[1].shape_u.sides[2] = 5;
	shapes[2].kind = 3;
	shapes[3].kind = -4;
	/* Starting at the second node sends a chain of 20 and 30. */
	shapes[3].shape_u.chain = &second;
	/* 99 has no case of its own in the switch below, so the answer is printed by the default
	   branch, which reads text. */
	shapes[4].kind = 99;
	shapes[4].shape_u.text = "other";
	for (int i = 0; i < 5; ++i) {
		shape *s = echo_shape_1(&shapes[i], clnt);
		if (s == NULL)
			fail(clnt, "echo_shape_1");
		/* kind decides which union member is valid, so each branch reads only the member that was
		   filled for that kind. */
		switch (s->kind) {
		case 1:
			printf("echo_shape_1: radius %d\n", s->shape_u.radius);
			break;
		case 2:
			printf("echo_shape_1: sides %d %d %d\n", s->shape_u.sides[0], s->shape_u.sides[1],
			       s->shape_u.sides[2]);
			break;
		case 3:
			printf("echo_shape_1: nothing\n");
			break;
		case -4:
			print_list("echo_shape_1: chain", s->shape_u.chain);
			break;
		default:
			printf("echo_shape_1: kind %d text %s\n", s->kind, s->shape_u.text);
		}
	}
}

static void call_version_2(CLIENT *clnt)
{
	/* The version 2 server capitalizes the first letter, so the line shows "Echo: again". */
	char *text = "again";
	char **echoed = echo_string_2(&text, clnt);
	if (echoed == NULL)
		fail(clnt, "echo_string_2");
	printf("echo_string_2: %s\n", *echoed);

	/* triple is an array type: it is passed without an address operator, and the result points to
	   the first of three ints, here 10, 20 and 30. */
	triple t = { 1, 2, 3 };
	int *tripled = echo_triple_2(t, clnt);
	if (tripled == NULL)
		fail(clnt, "echo_triple_2");
	printf("echo_triple_2: %d %d %d\n", tripled[0], tripled[1], tripled[2]);

	int values[] = { 1, 2, 3, 4 };
	numbers forward = { 4, values };
	/* Four values 1 2 3 4 should come back as 4 3 2 1. */
	numbers *backward = reverse_2(&forward, clnt);
	if (backward == NULL)
		fail(clnt, "reverse_2");
	printf("reverse_2: %u:", backward->numbers_len);
	for (u_int i = 0; i < backward->numbers_len; ++i)
		printf(" %d", backward->numbers_val[i]);
	printf("\n");

	color colors[] = { RED, GREEN, BLUE };
	for (int i = 0; i < 3; ++i) {
		reply *r = pick_2(&colors[i], clnt);
		/* NULL is not fatal here, unlike in most calls: it is printed as a refusal and the loop
		   goes on to the next color. */
		if (r == NULL) {
			printf("pick_2: %d refused\n", colors[i]);
			continue;
		}
		if (r->c == RED)
			printf("pick_2: red %d\n", r->reply_u.r);
		else
			printf("pick_2: green %s\n", r->reply_u.g);
	}

	bool_t yes = TRUE;
	bool_t *no = negate_2(&yes, clnt);
	if (no == NULL)
		fail(clnt, "negate_2");
	printf("negate_2: %d\n", *no);

	/* Nine bytes go into an eight-byte digest, so the ninth wraps onto the first: 0x41 ^ 0x49
	   prints as 08, followed by 42 to 48. */
	blob data = { 9, "ABCDEFGHI" };
	char *d = digest_2(&data, clnt);
	if (d == NULL)
		fail(clnt, "digest_2");
	printf("digest_2:");
	/* The cast keeps a byte above 0x7f from being sign-extended and printed with extra leading
	   digits. */
	for (int i = 0; i < 8; ++i)
		printf(" %02x", (unsigned char)d[i]);
	printf("\n");

	/* Each switch comes back inverted, so 1100 becomes 0011. */
	switches sw = { TRUE, TRUE, FALSE, FALSE };
	bool_t *flipped = flip_2(sw, clnt);
	if (flipped == NULL)
		fail(clnt, "flip_2");
	printf("flip_2: %d%d%d%d\n", flipped[0], flipped[1], flipped[2], flipped[3]);

	/* One even and one odd input cover both outcomes: 8 gives 4, and 7 gives no value. */
	int numbers_in[] = { 8, 7 };
	for (int i = 0; i < 2; ++i) {
		maybe_int *m = half_2(&numbers_in[i], clnt);
		if (m == NULL)
			fail(clnt, "half_2");
		if (m->present)
			printf("half_2: %d\n", m->maybe_int_u.value);
		else
			printf("half_2: none\n");
	}

	/* Key 0 comes with the value 42, while for key 5 only the key may be read. */
	int keys[] = { 0, 5 };
	for (int i = 0; i < 2; ++i) {
		optional *o = only_zero_2(&keys[i], clnt);
		if (o == NULL)
			fail(clnt, "only_zero_2");
		if (o->k == 0)
			printf("only_zero_2: %d\n", o->optional_u.x);
		else
			printf("only_zero_2: key %d without value\n", o->k);
	}

	holder h;
	memset(&h, 0, sizeof h);
	h.inner.kind = 1;
	h.inner.shape_u.radius = 7;
	h.outer.kind = 5;
	h.outer.shape_u.text = "outer";
	/* The initializer can set only the first union member, so the string for GREEN is assigned
	   separately. */
	reply r = { GREEN, { 0 } };
	r.reply_u.g = "inside";
	h.maybe_reply = &r;
	holder *held = hold_2(&h, clnt);
	if (held == NULL)
		fail(clnt, "hold_2");
	printf("hold_2: inner %d outer %s reply %s\n", held->inner.shape_u.radius, held->outer.shape_u.text,
	       held->maybe_reply->reply_u.g);

	int zero = 0;
	/* Either outcome is printed and neither stops the run. */
	printf("nothing_2: %s\n", nothing_2(&zero, clnt) == NULL ? "refused" : "answered");

	int *count = count_calls_2(NULL, clnt);
	if (count == NULL)
		fail(clnt, "count_calls_2");
	/* The server's counter also includes calls from earlier clients, so only its sign is printed
	   to keep the output the same between runs. */
	printf("count_calls_2: %s\n", *count > 0 ? "counted" : "none");
}

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s host udp|tcp\n", argv[0]);
		return 1;
	}
	CLIENT *v1 = connect_to(argv[1], EV1, argv[2]);
	call_version_1(v1);
	clnt_destroy(v1);
	/* A handle is bound to one version, so the second set of calls needs a new connection. */
	CLIENT *v2 = connect_to(argv[1], EV2, argv[2]);
	call_version_2(v2);
	clnt_destroy(v2);
	return 0;
}

/*
 * Encodes and decodes (and frees) the record of record.x in memory, with
 * the generated routines it is linked with and with a hand-written
 * encoder and decoder of the same bytes; prints nanoseconds per message,
 * the median of the batches.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <rpc/rpc.h>
#include "record.h"

/* Main first proves that both encoders yield identical bytes, then times the side its argument
   picks. Each batch encodes into the shared wire buffer, and the decoding half of that batch reads
   the same bytes back. The sample fills the hand-written limits, which fixes wire_size: 36 bytes
   up to the label, 32 of label, 4 of count, 400 of values and 8 of position make 480. */
enum { batches = 21, per_batch = 200000, wire_size = 480 };

static double now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e9 + t.tv_nsec;
}

static int by_value(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;
	/* Yields -1, 0 or 1; a difference cut to int would make times less than 1 ns apart compare
	   equal. */
	return (x > y) - (x < y);
}

static void put32(unsigned char *p, uint32_t v)
{
	p[0] = (unsigned char)(v >> 24);
	p[1] = (unsigned char)(v >> 16);
	p[2] = (unsigned char)(v >> 8);
	p[3] = (unsigned char)v;
}

static uint32_t get32(const unsigned char *p)
{
	/* The casts come before the shifts because a byte promotes to int, where a top byte of 0x80 or
	   more would reach the sign bit. */
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static void put_double(unsigned char *p, double d)
{
	uint64_t bits;
	memcpy(&bits, &d, 8);
	/* High word first, whatever the host's byte order: 1.5 goes out as 3f f8 and six zero bytes. */
	put32(p, (uint32_t)(bits >> 32));
	put32(p + 4, (uint32_t)bits);
}

static double get_double(const unsigned char *p)
{
	uint64_t bits = ((uint64_t)get32(p) << 32) | get32(p + 4);
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

/* The same bytes as the generated routines, checked bounds and all. */
static size_t hand_encode(const sample *s, unsigned char *out, size_t room)
{
	/* XDR pads to multiples of four: a label of 5 takes 8 bytes, the last 3 zeroed below. */
	size_t label = strlen(s->label), padded = (label + 3) & ~(size_t)3, n = 0;
	u_int i;

	if (label > 32 || s->values.values_len > 100)
		return 0;
	if (room < 44 + padded + 4 + 4 * s->values.values_len + 8)
		return 0;
	put32(out, (uint32_t)s->a);
	put32(out + 4, (uint32_t)s->b);
	put32(out + 8, (uint32_t)s->c);
	put32(out + 12, (uint32_t)s->d);
	put_double(out + 16, s->weight);
	put_double(out + 24, s->height);
	put32(out + 32, (uint32_t)label);
	memcpy(out + 36, s->label, label);
	memset(out + 36 + label, 0, padded - label);
	n = 36 + padded;
	put32(out + n, s->values.values_len);
	n += 4;
	for (i = 0; i < s->values.values_len; ++i, n += 4)
		put32(out + n, (uint32_t)s->values.values_val[i]);
	put32(out + n, (uint32_t)s->where.x);
	put32(out + n + 4, (uint32_t)s->where.y);
	return n + 8;
}

static int hand_decode(const unsigned char *in, size_t size, sample *s)
{
	size_t n, padded;
	u_int label, count, i;

	if (size < 40)
		return 0;
	s->a = (int)get32(in);
	s->b = (int)get32(in + 4);
	s->c = (int)get32(in + 8);
	s->d = (int)get32(in + 12);
	s->weight = get_double(in + 16);
	s->height = get_double(in + 24);
	label = get32(in + 32);
	padded = (label + 3) & ~(size_t)3;
	/* Testing label itself also refuses lengths whose rounding wrapped: 0xffffffff gives a padded
	   of 0. */
	if (label > 32 || size < 36 + padded + 4)
		return 0;
	s->label = malloc(label + 1);
	memcpy(s->label, in + 36, label);
	s->label[label] = '\0';
	n = 36 + padded;
	count = get32(in + n);
	n += 4;
	/* A refusal here leaves the label allocated in s, for hand_free to release. */
	if (count > 100 || size < n + 4 * (size_t)count + 8)
		return 0;
	s->values.values_len = count;
	s->values.values_val = malloc(4 * (size_t)count);
	for (i = 0; i < count; ++i, n += 4)
		s->values.values_val[i] = (int)get32(in + n);
	s->where.x = (int)get32(in + n);
	s->where.y = (int)get32(in + n + 4);
	return 1;
}

static void hand_free(sample *s)
{
	free(s->label);
	free(s->values.values_val);
	s->label = NULL;
	s->values.values_val = NULL;
}

/* Being volatile, it forces every result to be stored, so the timed work can't be optimized away. */
static volatile unsigned sink;

int main(int argc, char **argv)
{
	static unsigned char wire[1024], again[1024];
	const char *side = argc > 1 ? argv[1] : "generated";
	int hand = strcmp(side, "hand") == 0;
	double encode[batches], decode[batches];
	int values[100], b, m, i;
	sample s = {1, -2, 3, -4, 1.5, -2.25, "thirty-two characters of label!!", {100, values}, {7, -8}};
	XDR x;

	for (i = 0; i < 100; ++i)
		values[i] = i * 1000 - 50000;
	xdrmem_create(&x, (char *)wire, sizeof(wire), XDR_ENCODE);
	/* The order matters: the position is read only after the encoding that advances it. */
	if (!xdr_sample(&x, &s) || xdr_getpos(&x) != wire_size || hand_encode(&s, again, sizeof(again)) != wire_size ||
	    memcmp(wire, again, wire_size) != 0) {
		fprintf(stderr, "the encodings differ\n");
		return 1;
	}
	for (b = 0; b < batches; ++b) {
		double start = now();
		for (m = 0; m < per_batch; ++m) {
			if (hand) {
				sink += (unsigned)hand_encode(&s, wire, sizeof(wire));
			} else {
				/* Creating the stream anew puts its position back at the start of wire. */
				xdrmem_create(&x, (char *)wire, sizeof(wire), XDR_ENCODE);
				sink += (unsigned)xdr_sample(&x, &s);
			}
		}
		encode[b] = (now() - start) / per_batch;
		start = now();
		for (m = 0; m < per_batch; ++m) {
			sample d;
			/* The generated decoder allocates only where it finds null pointers; leftover stack
			   values would be taken for buffers to fill. */
			memset(&d, 0, sizeof(d));
			if (hand) {
				sink += (unsigned)hand_decode(wire, wire_size, &d);
				sink += (unsigned)d.values.values_val[99];
				hand_free(&d);
			} else {
				xdrmem_create(&x, (char *)wire, wire_size, XDR_DECODE);
				sink += (unsigned)xdr_sample(&x, &d);
				sink += (unsigned)d.values.values_val[99];
				xdr_free((xdrproc_t)xdr_sample, (char *)&d);
			}
		}
		decode[b] = (now() - start) / per_batch;
	}
	qsort(encode, batches, sizeof(double), by_value);
	qsort(decode, batches, sizeof(double), by_value);
	/* With 21 sorted batches, index 10 has ten on either side. */
	printf("%s encode %.1f ns decode %.1f ns\n", side, encode[batches / 2], decode[batches / 2]);
	return 0;
}

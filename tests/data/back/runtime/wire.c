/*
 * Encodes one value of every form through each kind of stream (memory,
 * memory at an odd address, which gives no window, a record stream and a
 * standard I/O stream), reads each encoding back through the same kinds
 * and prints the bytes and what was read. Built once with each dialect's
 * routines, the two outputs must be the same.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include "wire.h"

/* Upper bound on one encoding; the buffers below are sized from it, and the memory streams in
   encode get it as their limit. */
enum { room = 8192 };

/* Stands in for a connection: write_record appends here and read_record hands the bytes out again.
   The extra 8 bytes leave space for the 4-byte record mark. */
static char record[room + 8];
static size_t record_size, record_read;

/* Output callback of the record stream. It may be called several times for one record, so it
   appends, and any result other than size tells the stream that the write failed. */
static int write_record(void *handle, void *data, int size)
{
	(void)handle;
	if (record_size + (size_t)size > sizeof(record))
		return -1;
	memcpy(record + record_size, data, (size_t)size);
	record_size += (size_t)size;
	return size;
}

/* Input callback of the record stream. It may return fewer bytes than asked for; -1 once all is
   consumed makes the stream fail instead of asking again. */
static int read_record(void *handle, void *data, int size)
{
	size_t left = record_size - record_read;
	(void)handle;
	if (left == 0)
		return -1;
	if ((size_t)size > left)
		size = (int)left;
	memcpy(data, record + record_read, (size_t)size);
	record_read += (size_t)size;
	return size;
}

/* Indexed by the same kind numbers that the switches in encode and decode use, so the order must
   match theirs. */
static const char *kinds[] = {"memory", "odd memory", "record", "stdio"};

/* Encodes through the kind of stream; returns the byte count into out. */
static size_t encode(int kind, everything *value, char *out)
{
	static char odd[room + 1];
	XDR x;
	size_t size = 0;
	FILE *file;

	switch (kind) {
	case 0:
		xdrmem_create(&x, out, room, XDR_ENCODE);
		if (!xdr_everything(&x, value))
			return 0;
		return xdr_getpos(&x);
	case 1:
		xdrmem_create(&x, odd + 1, room, XDR_ENCODE);
		if (!xdr_everything(&x, value))
			return 0;
		size = xdr_getpos(&x);
		memcpy(out, odd + 1, size);
		return size;
	case 2:
		record_size = 0;
		/* Zero sizes select the library's default buffers. This call takes no direction, so x_op
		   has to be set by hand before any value passes through. */
		xdrrec_create(&x, 0, 0, NULL, read_record, write_record);
		x.x_op = XDR_ENCODE;
		/* TRUE flushes the record at once; otherwise the bytes could still sit in the stream's
		   buffer when record_size is used. */
		if (!xdr_everything(&x, value) || !xdrrec_endofrecord(&x, TRUE))
			return 0;
		xdr_destroy(&x);
		/* Drops the 4-byte record mark so that the result compares with the memory encoding. This
		   relies on the record going out as a single fragment. */
		memcpy(out, record + 4, record_size - 4);
		return record_size - 4;
	default:
		file = tmpfile();
		xdrstdio_create(&x, file, XDR_ENCODE);
		if (!xdr_everything(&x, value))
			return 0;
		/* Destroying the stream flushes the file but does not close it, so it can still be
		   measured, rewound and read. */
		xdr_destroy(&x);
		size = (size_t)ftell(file);
		rewind(file);
		if (fread(out, 1, size, file) != size)
			size = 0;
		fclose(file);
		return size;
	}
}

static bool_t decode(int kind, const char *bytes, size_t size, everything *value)
{
	static char odd[room + 1];
	XDR x;
	bool_t done;
	FILE *file;
	/* Record mark: the top bit says last fragment, the rest is its length. A size of 1000 gives
	   0x800003e8, stored below as 80 00 03 e8. */
	unsigned mark = 0x80000000u | (unsigned)size;

	/* Null pointers make the XDR routines allocate memory for strings, arrays and optional data;
	   leftover values would be taken for buffers to fill. */
	memset(value, 0, sizeof(*value));
	switch (kind) {
	case 0:
		xdrmem_create(&x, (char *)bytes, (u_int)size, XDR_DECODE);
		return xdr_everything(&x, value);
	case 1:
		memcpy(odd + 1, bytes, size);
		xdrmem_create(&x, odd + 1, (u_int)size, XDR_DECODE);
		return xdr_everything(&x, value);
	case 2:
		record[0] = (char)(mark >> 24);
		record[1] = (char)(mark >> 16);
		record[2] = (char)(mark >> 8);
		record[3] = (char)mark;
		memcpy(record + 4, bytes, size);
		record_size = size + 4;
		record_read = 0;
		xdrrec_create(&x, 0, 0, NULL, read_record, write_record);
		x.x_op = XDR_DECODE;
		/* A record stream opened for decoding must skip to the start of a record before its first
		   item can be read. */
		done = xdrrec_skiprecord(&x) && xdr_everything(&x, value);
		xdr_destroy(&x);
		return done;
	default:
		file = tmpfile();
		fwrite(bytes, 1, size, file);
		rewind(file);
		xdrstdio_create(&x, file, XDR_DECODE);
		done = xdr_everything(&x, value);
		xdr_destroy(&x);
		fclose(file);
		return done;
	}
}

static void print_scalars(const scalars *s)
{
	printf("  %d %u %d %u %d %u %ld %lu %g %.17g %d %d %lld %llu\n", s->i, s->u, s->s, s->us, s->c, s->uc, s->l,
	       s->ul, s->f, s->d, s->b, (int)s->e, (long long)s->h, (unsigned long long)s->uh);
}

static void fill_scalars(scalars *s, int seed)
{
	/* Seed 0 gives -2147483647 and seed 1 gives -2147483648, the lowest 32-bit int; a larger seed
	   would overflow. */
	s->i = -2147483647 - seed;
	s->u = 4294967295u - (unsigned)seed;
	s->s = (short)(-32768 + seed);
	s->us = (unsigned short)(65535 - seed);
	s->c = (char)(-128 + seed);
	s->uc = (unsigned char)(255 - seed);
	s->l = -5L - seed;
	/* Above the signed 32-bit range, yet within the four bytes that XDR gives an unsigned long. */
	s->ul = 4000000000ul + (unsigned long)seed;
	s->f = -1.5f * (float)(seed + 1);
	s->d = 1e300 / (seed + 3);
	s->b = 7 + seed;
	s->e = seed % 2 ? BLUE : GREEN;
	s->h = -9000000000000000000LL + seed;
	s->uh = 18000000000000000000ULL + (unsigned long long)seed;
}

int main(void)
{
	static char first[room], bytes[room];
	static int counted[300];
	static inner structs[3];
	static item items[2] = {{"one", 1}, {"eightchr", 8}};
	static color colors[3] = {RED, GREEN, BLUE};
	static double ds[2] = {-0.0, 3.25};
	static bool_t bs[3] = {0, 1, 42};
	static int many[2] = {-1, 1};
	static choice choices[4];
	everything v, back;
	scalars maybe;
	size_t first_size = 0, size, i;
	int kind, from;

	memset(&v, 0, sizeof(v));
	fill_scalars(&v.sc, 0);
	fill_scalars(&maybe, 1);
	v.in.a = -1;
	memcpy(v.in.tag, "abcde", 5);
	v.in.flags[0] = 1;
	v.in.flags[2] = 9;
	/* Copies v.in as it stands, so its fields must be filled before this and the later copies. */
	v.ins[1] = v.in;
	for (i = 0; i < 6; ++i)
		v.g[i / 3][i % 3] = (int)i - 3;
	for (i = 0; i < 4; ++i)
		v.fixed[i] = (int)(i * 1000003);
	/* The conversion keeps the low 32 bits, which spreads values over both signs: i = 1 gives
	   -1640531535. */
	for (i = 0; i < 300; ++i)
		counted[i] = (int)(i * 2654435761u);
	v.counted.counted_len = 300;
	v.counted.counted_val = counted;
	structs[2] = v.in;
	v.structs.structs_len = 3;
	v.structs.structs_val = structs;
	v.items.items_len = 2;
	v.items.items_val = items;
	v.s = "a string of 29 bytes, padded";
	v.bytes.bytes_len = 7;
	v.bytes.bytes_val = "\x01\x02\x03\x04\x05\x06\x07";
	v.maybe = &maybe;
	v.colors.colors_len = 3;
	v.colors.colors_val = colors;
	v.ds.ds_len = 2;
	v.ds.ds_val = ds;
	v.bs.bs_len = 3;
	v.bs.bs_val = bs;
	/* The discriminant picks the union member that gets encoded, so each one is set together with
	   its matching member. */
	v.picks[0].c = RED;
	v.picks[0].pick_u.r = 77;
	v.picks[1].c = GREEN;
	v.picks[1].pick_u.g = "green";
	v.picks[2].c = BLUE;
	v.picks[2].pick_u.in = v.in;
	choices[0].k = 1;
	choices[0].choice_u.many.many_len = 2;
	choices[0].choice_u.many.many_val = many;
	choices[1].k = 2;
	choices[1].choice_u.raw.raw_len = 3;
	choices[1].choice_u.raw.raw_val = "raw";
	choices[2].k = 3;
	choices[2].choice_u.three[1] = 33;
	/* No arm set up above uses 9, so this one goes through the default arm, text. */
	choices[3].k = 9;
	choices[3].choice_u.text = "by default";
	v.choices.choices_len = 4;
	v.choices.choices_val = choices;
	v.last = 12345;

	/* Memory has to come first: its bytes become the reference that the other kinds, and all the
	   decoding below, are held against. */
	for (kind = 0; kind < 4; ++kind) {
		size = encode(kind, &v, bytes);
		if (kind == 0) {
			memcpy(first, bytes, size);
			first_size = size;
			printf("%zu bytes:", size);
			for (i = 0; i < size; ++i)
				printf("%s%02x", i % 32 ? "" : "\n  ", (unsigned char)bytes[i]);
			printf("\n");
		}
		printf("encoded through %s: %s\n", kinds[kind],
		       size == first_size && memcmp(bytes, first, size) == 0 ? "the same bytes" : "other bytes");
	}
	for (from = 0; from < 4; ++from) {
		if (!decode(from, first, first_size, &back)) {
			printf("decoded through %s: refused\n", kinds[from]);
			continue;
		}
		/* Comparing encodings instead of structures avoids following pointers and comparing
		   addresses, which differ after decoding. */
		size = encode(0, &back, bytes);
		printf("decoded through %s, encoded again: %s\n", kinds[from],
		       size == first_size && memcmp(bytes, first, size) == 0 ? "the same bytes" : "other bytes");
		print_scalars(&back.sc);
		print_scalars(back.maybe);
		printf("  none %s, bools %d %d %d, last %d\n", back.none == NULL ? "absent" : "present", back.bs.bs_val[0],
		       back.bs.bs_val[1], back.bs.bs_val[2], back.last);
		/* Releases what decoding allocated inside back; back itself is a local variable and is
		   reused for the next kind. */
		xdr_free((xdrproc_t)xdr_everything, (char *)&back);
	}
	/* Every unit of the scalars all ones, then each unit 0x80000001. */
	for (i = 0; i < 2; ++i) {
		XDR x;
		scalars s;
		memset(bytes, 0xff, 80);
		/* Units are big-endian, so these four bytes read as an int give -2147483647, while their
		   low 16 bits alone give 1. */
		if (i == 1)
			for (size = 0; size < 80; size += 4)
				memcpy(bytes + size, "\x80\x00\x00\x01", 4);
		xdrmem_create(&x, bytes, 80, XDR_DECODE);
		printf("scalars from %s: %s\n", i ? "0x80000001" : "all ones", xdr_scalars(&x, &s) ? "read" : "refused");
		print_scalars(&s);
	}
	return 0;
}

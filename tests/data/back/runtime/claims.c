/*
 * Decodes eight bytes that claim a billion items of each counted type,
 * from memory and from a file, and prints what each decoding took: the
 * largest allocation the routines made (the link wraps malloc, calloc and
 * realloc). Then a million integers that are there go through a file,
 * which gives the routines no window.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include "claims.h"

void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *old, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *old, size_t size);

static size_t largest;

void *__wrap_malloc(size_t size)
{
	if (size > largest)
		largest = size;
	return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
	if (count * size > largest)
		largest = count * size;
	return __real_calloc(count, size);
}

void *__wrap_realloc(void *old, size_t size)
{
	if (size > largest)
		largest = size;
	return __real_realloc(old, size);
}

static const unsigned char claim[8] = {0x3b, 0x9a, 0xca, 0x00, 0, 0, 0, 7};

static void try_claim(const char *name, xdrproc_t routine, void *object, size_t size)
{
	XDR xdrs;
	FILE *file = tmpfile();
	bool_t from_memory, from_file;

	fwrite(claim, 1, sizeof(claim), file);
	rewind(file);
	largest = 0;
	memset(object, 0, size);
	xdrmem_create(&xdrs, (char *)claim, sizeof(claim), XDR_DECODE);
	from_memory = routine(&xdrs, object);
	xdr_free(routine, object);
	memset(object, 0, size);
	xdrstdio_create(&xdrs, file, XDR_DECODE);
	from_file = routine(&xdrs, object);
	xdr_destroy(&xdrs);
	xdr_free(routine, object);
	fclose(file);
	printf("%s: %s, %s\n", name, from_memory || from_file ? "decoded" : "refused",
	       largest <= 16384 ? "at most 16 KiB allocated" : "more allocated");
}

int main(void)
{
	numbers n, back;
	blob b;
	text t = NULL;
	points p;
	XDR xdrs;
	FILE *file = tmpfile();
	u_int i;

	try_claim("numbers", (xdrproc_t)xdr_numbers, &n, sizeof(n));
	try_claim("blob", (xdrproc_t)xdr_blob, &b, sizeof(b));
	try_claim("text", (xdrproc_t)xdr_text, &t, sizeof(t));
	try_claim("points", (xdrproc_t)xdr_points, &p, sizeof(p));

	n.numbers_len = 1000000;
	n.numbers_val = malloc(n.numbers_len * sizeof(int));
	for (i = 0; i < n.numbers_len; ++i)
		n.numbers_val[i] = (int)(i * 2654435761u);
	xdrstdio_create(&xdrs, file, XDR_ENCODE);
	if (!xdr_numbers(&xdrs, &n))
		return 1;
	xdr_destroy(&xdrs);
	rewind(file);
	memset(&back, 0, sizeof(back));
	xdrstdio_create(&xdrs, file, XDR_DECODE);
	printf("a million through a file: %s\n",
	       xdr_numbers(&xdrs, &back) && back.numbers_len == n.numbers_len &&
	       memcmp(back.numbers_val, n.numbers_val, n.numbers_len * sizeof(int)) == 0 ? "equal" : "different");
	xdr_destroy(&xdrs);
	xdr_free((xdrproc_t)xdr_numbers, (char *)&back);
	free(n.numbers_val);
	fclose(file);
	return 0;
}

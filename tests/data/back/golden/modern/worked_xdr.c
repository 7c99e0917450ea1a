#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <rpc/rpc.h>
#include "worked.h"

#ifndef XDR_DEPTH_LIMIT
#define XDR_DEPTH_LIMIT 10000
#endif
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define XDR_DEPTH_STORAGE static _Thread_local
#else
#define XDR_DEPTH_STORAGE static
#endif

/*
 * A window of size bytes on the stream, which the stream has moved past,
 * or NULL when it gives none (then nothing is moved): fixed-size data is
 * moved through it a byte at a time in the order of the wire.
 */
static unsigned char *
xdrx_window(XDR *xdrs, u_int size)
{
	if (xdrs->x_ops->x_inline == NULL) {
		return (NULL);
	}
	return ((unsigned char *)XDR_INLINE(xdrs, size));
}

/*
 * Decodes count bytes and their padding into new memory with room for
 * extra bytes more. Without one window for them all the memory grows as
 * the bytes arrive, so that a count the data does not back costs no more
 * than the data.
 */
static bool_t
xdrx_take(XDR *xdrs, char **valp, u_int count, u_int extra)
{
	unsigned char *buf = NULL;
	char *data = NULL;
	char *grown;
	u_int have;
	u_int room;

	if (count <= ~0u - 3) {
		buf = xdrx_window(xdrs, (count + 3) & ~3u);
	}
	if (buf != NULL) {
		data = malloc((size_t)count + extra);
		if (data == NULL) {
			return (FALSE);
		}
		memcpy(data, buf, count);
		*valp = data;
		return (TRUE);
	}
	for (have = 0; have < count; have = room) {
		if (have == 0) {
			room = count < 4096 ? count : 4096;
		} else {
			room = have <= count - have ? 2 * have : count;
		}
		grown = realloc(data, (size_t)room + extra);
		if (grown == NULL || !xdr_opaque(xdrs, grown + have, room - have)) {
			free(grown == NULL ? data : grown);
			return (FALSE);
		}
		data = grown;
	}
	if (data == NULL) {
		data = malloc(extra);
		if (data == NULL) {
			return (FALSE);
		}
	}
	*valp = data;
	return (TRUE);
}

static void
xdrx_put32(unsigned char *buf, uint32_t value)
{
	buf[0] = (unsigned char)(value >> 24);
	buf[1] = (unsigned char)(value >> 16);
	buf[2] = (unsigned char)(value >> 8);
	buf[3] = (unsigned char)value;
}

static bool_t
xdrx_string(XDR *xdrs, char **sp, u_int bound)
{
	char *s = *sp;
	unsigned char *buf = NULL;
	size_t length;
	u_int size;

	if (xdrs->x_op == XDR_FREE) {
		free(s);
		*sp = NULL;
		return (TRUE);
	}
	if (xdrs->x_op == XDR_ENCODE) {
		if (s == NULL) {
			return (FALSE);
		}
		length = strlen(s);
		if (length > bound) {
			return (FALSE);
		}
		size = (u_int)length;
		if (size <= ~0u - 7) {
			buf = xdrx_window(xdrs, 4 + ((size + 3) & ~3u));
		}
		if (buf == NULL) {
			return (xdr_u_int(xdrs, &size) && xdr_opaque(xdrs, s, size));
		}
		xdrx_put32(buf, size);
		memcpy(buf + 4, s, size);
		memset(buf + 4 + size, 0, ((size + 3) & ~3u) - size);
		return (TRUE);
	}
	if (!xdr_u_int(xdrs, &size) || size > bound || size == ~0u) {
		return (FALSE);
	}
	if (s == NULL) {
		if (!xdrx_take(xdrs, sp, size, 1)) {
			return (FALSE);
		}
		(*sp)[size] = '\0';
		return (TRUE);
	}
	s[size] = '\0';
	return (xdr_opaque(xdrs, s, size));
}


static bool_t
xdri_pair(XDR *xdrs, pair *objp)
{
	if (!xdr_int(xdrs, &objp->a)) {
		return (FALSE);
	}
	if (!xdrx_string(xdrs, &objp->s, ~0)) {
		return (FALSE);
	}
	return (TRUE);
}

bool_t
xdr_pair(XDR *xdrs, pair *objp)
{
	return (xdri_pair(xdrs, objp));
}

// The bytes on the wire, form by form: what the generated routines write
// equals what RFC 4506's encoding rules give, worked out by hand below;
// those bytes decode to a value that writes them again, using all of
// them; every cut of them and every length over a bound is refused, and
// freeing what any decoding left frees every block the routines took.
// Both dialects, wherever both accept the form. A value of fixed size
// goes through the modern routines in the windows the table names, with
// nothing moved on its own.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct WireForm {
    std::string name;        // the type the definition defines
    std::string definition;  // in the definition language
    std::string fill;        // C statements that set the value v
    std::string bytes;       // in hex, spaces between units for reading
    std::vector<std::string> refused = {};  // inputs over a bound or with no arm
    bool kit = true;         // the kit dialect writes a routine for it too
    unsigned windows = 0;    // the modern dialect's windows on a memory stream (0: not checked)
    std::string overfill = "";  // C statements that put v over its bound: then it is not written
};

std::string words_of(const std::string& word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += word + " ";
    return text;
}

// Words of four bytes, most significant first (RFC 4506 section 3).
const std::vector<WireForm> forms = {
    {"f_int", "typedef int f_int;", "v = -2;", "fffffffe"},
    {"f_unsigned", "typedef unsigned int f_unsigned;", "v = 0x80000001u;", "80000001"},
    {"f_hyper", "typedef hyper f_hyper;", "v = -2;", "ffffffff fffffffe"},
    {"f_uhyper", "typedef unsigned hyper f_uhyper;", "v = 0x8000000000000001ull;", "80000000 00000001"},
    {"f_bool", "typedef bool f_bool;", "v = TRUE;", "00000001"},
    {"f_enum", "enum f_enum { F_A = 1, F_B = -3 };", "v = F_B;", "fffffffd"},
    {"f_float", "typedef float f_float;", "v = 1.5f;", "3fc00000"},
    {"f_double", "typedef double f_double;", "v = -2.0;", "c0000000 00000000"},
    // binary128 1.0: sign 0, exponent 0x3fff, fraction 0.
    // The header defines the type quadruple_t before its first use, here
    // a default arm.
    {"f_quad_default", "union f_quad_default switch (int k) { case 1: void; default: quadruple q; };", "v.k = 2;",
     "00000002 00000000 00000000 00000000 00000000", {}, false},
    {"f_quadruple", "typedef quadruple f_quadruple;",
     "\n#ifdef XDR_QUADRUPLE_AS_BYTES\n\tv.bytes[15] = 0x3f; v.bytes[14] = 0xff;\n#else\n\tv = 1;\n#endif\n",
     "3fff0000 00000000 00000000 00000000", {}, false},
    {"f_fixed_opaque", "typedef opaque f_fixed_opaque[5];", "memcpy(v, \"abcde\", 5);", "61626364 65000000"},
    {"f_opaque", "typedef opaque f_opaque<6>;", "v.f_opaque_len = 5; v.f_opaque_val = \"abcde\";",
     "00000005 61626364 65000000", {"00000007 61626364 65666700"}, true, 0,
     "v.f_opaque_len = 7; v.f_opaque_val = \"abcdefg\";"},
    {"f_string", "typedef string f_string<6>;", "v = \"hello\";", "00000005 68656c6c 6f000000",
     {"00000007 68656c6c 6f212100"}, true, 0, "v = \"hello!!\";"},
    {"f_fixed_array", "typedef int f_fixed_array[3];", "v[0] = 1; v[1] = 2; v[2] = -1;",
     "00000001 00000002 ffffffff", {}, true, 1},
    {"f_array", "typedef unsigned hyper f_array<2>;",
     "static f_uhyper items[2] = {1, 2}; v.f_array_len = 2; v.f_array_val = items;",
     "00000002 00000000 00000001 00000000 00000002",
     {"00000003 00000000 00000001 00000000 00000002 00000000 00000003"}, true, 0,
     "static f_uhyper more[3] = {1, 2, 3}; v.f_array_len = 3; v.f_array_val = more;"},
    {"f_optional", "typedef int *f_optional;", "static int seven = 7; v = &seven;", "00000001 00000007"},
    {"f_absent", "typedef int *f_absent;", "v = NULL;", "00000000"},
    {"f_struct", "struct f_struct { int a; hyper b; bool c; };", "v.a = 1; v.b = -1; v.c = FALSE;",
     "00000001 ffffffff ffffffff 00000000", {}, true, 1},
    {"f_tagged", "struct f_tagged { opaque tag[5]; int n; opaque last[4]; };",
     "memcpy(v.tag, \"abcde\", 5); v.n = 1; memcpy(v.last, \"wxyz\", 4);", "61626364 65000000 00000001 7778797a", {},
     true, 1},
    {"f_pair", "struct f_pair { unsigned hyper u; int i; };", "v.u = 0x8000000000000001ull; v.i = -3;",
     "80000000 00000001 fffffffd", {}, true, 1},
    // Over a kilobyte a struct is no longer moved as a part of another
    // one: its own window, then the rest's.
    {"f_larger", "struct f_large { opaque a[1024]; int n; }; struct f_larger { f_large l; int m; int n; };",
     "v.l.a[1023] = 7; v.l.n = 1; v.m = 2; v.n = 3;",
     words_of("00000000", 255) + "00000007 00000001 00000002 00000003", {}, true, 2},
    {"f_union", "union f_union switch (int k) { case 1: int a; case 2: void; };",
     "v.k = 1; v.f_union_u.a = 9;", "00000001 00000009", {"00000003 00000009"}},
    {"f_union_default", "union f_union_default switch (int k) { case 1: int a; default: unsigned hyper d; };",
     "v.k = 7; v.f_union_default_u.d = 5;", "00000007 00000000 00000005"},
    // Only the default arm holds a value, and only it owns memory: a
    // string as long as its bound.
    {"f_fallback", "union f_fallback switch (int k) { case 1: void; default: string text<4>; };",
     "v.k = 9; v.f_fallback_u.text = \"abcd\";", "00000009 00000004 61626364", {"00000009 00000005 61626364 65000000"}},
    // An enumeration's union whose labels are not all its enumerators,
    // the first such label a case's own or one it shares.
    {"f_sided", "enum f_side { F_LEFT = 1, F_RIGHT = 2 }; union f_sided switch (f_side s) { case 4: void; case F_LEFT: int a; };",
     "v.s = F_LEFT; v.f_sided_u.a = 6;", "00000001 00000006", {"00000002 00000006"}},
    {"f_handed", "enum f_hand { F_ONE = 1, F_TWO = 2 }; union f_handed switch (f_hand h) { case F_ONE: case 5: int a; };",
     "v.h = F_ONE; v.f_handed_u.a = 6;", "00000001 00000006", {"00000002 00000006"}},
    {"f_shared", "union f_shared switch (unsigned k) { case 1: case 2: case 3: int a; case 4: void; };",
     "v.k = 2; v.f_shared_u.a = 5;", "00000002 00000005", {"00000005 00000005", "00000000"}},
    {"f_inline",
     "struct f_inline { struct { int x; enum { G = 1, H = 2 } e; } in; "
     "union switch (int k) { case 0: hyper h; default: void; } u; };",
     "v.in.x = 3; v.in.e = H; v.u.k = 0; v.u.f_inline_u_u.h = -1;",
     "00000003 00000002 00000000 ffffffff ffffffff"},
    // A call's arguments: each one's bytes in turn (RFC 5531).
    {"f_1_argument", "program WIRE { version WIRE_V { int F(int, hyper, string) = 1; } = 1; } = 0x20000777;",
     "v.arg1 = 1; v.arg2 = -1; v.arg3 = \"ab\";", "00000001 ffffffff ffffffff 00000002 61620000", {}, false},
};

// The check program: each form through xdrmem streams whose moves are
// counted, the blocks the routines take counted through the link's
// wrapping of malloc, calloc, realloc and free.
const std::string check_program = R"(#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <rpc/rpc.h>
#include "wire.h"

void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *old, size_t size);
void __real_free(void *block);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *old, size_t size);
void __wrap_free(void *block);

static int failures;
static long blocks;

void *__wrap_malloc(size_t size)
{
	void *block = __real_malloc(size);
	blocks += block != NULL;
	return block;
}

void *__wrap_calloc(size_t count, size_t size)
{
	void *block = __real_calloc(count, size);
	blocks += block != NULL;
	return block;
}

void *__wrap_realloc(void *old, size_t size)
{
	void *block = __real_realloc(old, size);
	blocks += old == NULL && block != NULL;
	return block;
}

void __wrap_free(void *block)
{
	blocks -= block != NULL;
	__real_free(block);
}

/* A memory stream's own moves, each counted: the windows it gives, the units and byte runs moved on their own. */
static const struct xdr_ops *memory_ops;
static struct xdr_ops counted_ops;
static unsigned windows, single_moves;

static bool_t counted_getlong(XDR *xdrs, long *value)
{
	++single_moves;
	return memory_ops->x_getlong(xdrs, value);
}

static bool_t counted_putlong(XDR *xdrs, const long *value)
{
	++single_moves;
	return memory_ops->x_putlong(xdrs, value);
}

static bool_t counted_getbytes(XDR *xdrs, char *bytes, u_int size)
{
	++single_moves;
	return memory_ops->x_getbytes(xdrs, bytes, size);
}

static bool_t counted_putbytes(XDR *xdrs, const char *bytes, u_int size)
{
	++single_moves;
	return memory_ops->x_putbytes(xdrs, bytes, size);
}

static int32_t *counted_inline(XDR *xdrs, u_int size)
{
	int32_t *window = memory_ops->x_inline(xdrs, size);
	windows += window != NULL;
	return window;
}

static void counted_memory(XDR *xdrs, char *bytes, unsigned size, enum xdr_op op)
{
	xdrmem_create(xdrs, bytes, size, op);
	memory_ops = xdrs->x_ops;
	counted_ops = *memory_ops;
	counted_ops.x_getlong = counted_getlong;
	counted_ops.x_putlong = counted_putlong;
	counted_ops.x_getbytes = counted_getbytes;
	counted_ops.x_putbytes = counted_putbytes;
	counted_ops.x_inline = counted_inline;
	xdrs->x_ops = &counted_ops;
	windows = single_moves = 0;
}

static void check_moves(const char *name, const char *what, unsigned expected_windows)
{
	if (expected_windows != 0 && (windows != expected_windows || single_moves != 0)) {
		printf("%s: %s in %u windows and %u single moves, not in %u windows\n", name, what, windows, single_moves,
		       expected_windows);
		++failures;
	}
}

/* Frees what a decoding left; every block it took must be given back. */
static void free_decoded(const char *name, const char *what, xdrproc_t proc, void *fresh, long blocks_before)
{
	xdr_free(proc, fresh);
	if (blocks != blocks_before) {
		printf("%s: %s leaves %ld blocks after the free\n", name, what, blocks - blocks_before);
		++failures;
	}
}

static unsigned from_hex(const char *hex, char *bytes)
{
	unsigned size = 0;
	unsigned high = 0;
	int half = 0;

	for (; *hex != '\0'; ++hex) {
		unsigned digit;
		if (*hex == ' ')
			continue;
		digit = (unsigned)(*hex <= '9' ? *hex - '0' : *hex - 'a' + 10);
		if (half)
			bytes[size++] = (char)(high << 4 | digit);
		high = digit;
		half = !half;
	}
	return size;
}

/* A value over its bound, which no routine may write. */
static void check_unwritable(const char *name, xdrproc_t proc, void *value)
{
	static char room[4096];
	XDR xdrs;

	xdrmem_create(&xdrs, room, sizeof(room), XDR_ENCODE);
	if (proc(&xdrs, value)) {
		printf("%s: a value over its bound is written\n", name);
		++failures;
	}
}

/*
 * Encodes the value; decodes the bytes and encodes what came; decodes every cut of them. Every decoding is
 * freed.
 */
static void check(const char *name, xdrproc_t proc, void *value, void *fresh, size_t size, const char *hex,
                  const char *refused[], unsigned expected_windows)
{
	static char expected[4096], written[4096];
	unsigned length = from_hex(hex, expected), cut;
	long blocks_before;
	XDR xdrs;

	/* Bytes the routines do not write, padding among them, show as ff. */
	memset(written, 0xff, sizeof(written));
	counted_memory(&xdrs, written, sizeof(written), XDR_ENCODE);
	if (!proc(&xdrs, value) || xdr_getpos(&xdrs) != length || memcmp(written, expected, length) != 0) {
		printf("%s: not written as %s\n", name, hex);
		++failures;
	}
	check_moves(name, "written", expected_windows);
	memset(fresh, 0, size);
	blocks_before = blocks;
	counted_memory(&xdrs, expected, length, XDR_DECODE);
	if (!proc(&xdrs, fresh) || xdr_getpos(&xdrs) != length) {
		printf("%s: %s not read whole\n", name, hex);
		++failures;
	} else {
		check_moves(name, "read", expected_windows);
		memset(written, 0xff, sizeof(written));
		xdrmem_create(&xdrs, written, sizeof(written), XDR_ENCODE);
		if (!proc(&xdrs, fresh) || xdr_getpos(&xdrs) != length || memcmp(written, expected, length) != 0) {
			printf("%s: what %s reads as is not written back as it\n", name, hex);
			++failures;
		}
	}
	free_decoded(name, "the whole value", proc, fresh, blocks_before);
	for (cut = 0; cut < length; ++cut) {
		memset(fresh, 0, size);
		blocks_before = blocks;
		xdrmem_create(&xdrs, expected, cut, XDR_DECODE);
		if (proc(&xdrs, fresh)) {
			printf("%s: the first %u bytes are read as a whole value\n", name, cut);
			++failures;
		}
		free_decoded(name, "a cut", proc, fresh, blocks_before);
	}
	for (; *refused != NULL; ++refused) {
		char input[256];
		unsigned input_length = from_hex(*refused, input);
		memset(fresh, 0, size);
		blocks_before = blocks;
		xdrmem_create(&xdrs, input, input_length, XDR_DECODE);
		if (proc(&xdrs, fresh)) {
			printf("%s: %s is read\n", name, *refused);
			++failures;
		}
		free_decoded(name, *refused, proc, fresh, blocks_before);
	}
}

int main(void)
{
)";

std::string program_for(bool kit) {
    std::ostringstream text;
    text << check_program;
    for (const WireForm& form : forms) {
        if (kit && !form.kit) continue;
        text << "\t{\n\t\t" << form.name << " v, fresh;\n\t\tconst char *refused[] = {";
        for (const std::string& input : form.refused) text << "\"" << input << "\", ";
        text << "NULL};\n\n\t\tmemset(&v, 0, sizeof(v));\n\t\t" << form.fill << "\n\t\tcheck(\"" << form.name
             << "\", (xdrproc_t)xdr_" << form.name << ", &v, &fresh, sizeof(fresh), \"" << form.bytes
             << "\", refused, " << (kit ? 0 : form.windows) << ");\n";
        if (!form.overfill.empty())
            text << "\t\t" << form.overfill << "\n\t\tcheck_unwritable(\"" << form.name << "\", (xdrproc_t)xdr_" << form.name
                 << ", &v);\n";
        text << "\t}\n";
    }
    text << "\treturn failures != 0;\n}\n";
    return text.str();
}

// The kit's header leaves the C type hyper to the program.
std::string definitions_for(bool kit) {
    std::string text = "#ifdef RPC_HDR\n%typedef quad_t hyper;\n#endif\n";
    for (const WireForm& form : forms)
        if (!kit || form.kit) text += form.definition + "\n";
    return text;
}

struct DialectCase {
    std::string name;
    bool kit;
    std::vector<std::string> flags;
};
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

class WireConformance : public testing::TestWithParam<DialectCase> {};

TEST_P(WireConformance, EveryFormIsWrittenAndReadAsTheRulesSay) {
    const DialectCase& dialect = GetParam();
    ScratchDir dir;
    write_file(dir / "wire.x", definitions_for(dialect.kit));
    write_file(dir / "check.c", program_for(dialect.kit));
    std::vector<std::string> generate = {STUBWRIGHT_TEST_COMPILER};
    if (!dialect.kit) generate.push_back("--modern");
    generate.push_back("wire.x");
    RunResult generated = run_program(generate, {.directory = dir.path()});
    ASSERT_EQ(generated.status, 0) << generated.err;

    std::vector<std::string> build = {STUBWRIGHT_TEST_GCC};
    build.insert(build.end(), dialect.flags.begin(), dialect.flags.end());
    for (const std::string& flag : words(STUBWRIGHT_TEST_TIRPC_CFLAGS)) build.push_back(flag);
    build.insert(build.end(), {"-I" + dir.path().string(), "-o", (dir / "check").string(), (dir / "check.c").string(),
                               (dir / "wire_xdr.c").string(), "-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free"});
    for (const std::string& flag : words(STUBWRIGHT_TEST_TIRPC_LIBS)) build.push_back(flag);
    RunResult built = run_program(build);
    ASSERT_EQ(built.status, 0) << built.err;

    RunResult checked = run_program({(dir / "check").string()});
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.status, 0);
}

const std::vector<std::string> modern_flags = {"-std=c17", "-Wall", "-Wextra", "-Werror"};

INSTANTIATE_TEST_SUITE_P(
    Dialects, WireConformance,
    testing::Values(DialectCase{"Kit", true, {"-std=gnu17", "-w"}}, DialectCase{"Modern", false, modern_flags},
                    DialectCase{"ModernQuadrupleAsBytes", false,
                                {"-std=c17", "-Wall", "-Wextra", "-Werror", "-DXDR_QUADRUPLE_AS_BYTES"}}),
    [](const testing::TestParamInfo<DialectCase>& info) { return info.param.name; });

}  // namespace

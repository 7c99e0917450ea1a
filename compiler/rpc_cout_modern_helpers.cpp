// The static helpers of a modern XDR file, each written once, the first
// time a routine needs it, with whatever it needs written before it: the
// window on the stream and the byte order of a 4-byte unit, the moves of
// a run of items, counted arrays that grow with what arrives and optional
// values (strings and counted opaques are in rpc_cout_modern_strings).
#include "rpc_cout_modern.h"

#include <cstdint>
#include <string>
#include <vector>

#include "rpc_util.h"

namespace {

// Appends the pieces in the order given. They are only views, so a temporary string among them,
// such as the result of std::to_string, has to last until the call returns, which it does when
// written in the argument list.
void add(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) text.append(piece);
}

// Writes xdrx_put_float and xdrx_get_float as a pair under the single put_float bit, so a request
// from either direction brings both. The two 32-bit helpers are asked for before the bit is
// tested, which puts their text ahead of the functions that call them.
void need_float_helpers(Emission& e) {
    need_put32_helper(e);
    need_get32_helper(e);
    if (!first_request(e, FixedHelper::put_float)) return;
    write_text(e.out,
               "\n"
               "static void\n"
               "xdrx_put_float(unsigned char *buf, float value)\n"
               "{\n"
               "\tuint32_t bits;\n"
               "\n"
               "\tmemcpy(&bits, &value, sizeof(bits));\n"
               "\txdrx_put32(buf, bits);\n"
               "}\n"
               "\n"
               "static float\n"
               "xdrx_get_float(const unsigned char *buf)\n"
               "{\n"
               "\tuint32_t bits = xdrx_get32(buf);\n"
               "\tfloat value;\n"
               "\n"
               "\tmemcpy(&value, &bits, sizeof(value));\n"
               "\treturn (value);\n"
               "}\n");
}

// A double goes as the 8 bytes of its bits, the most significant first.
void need_double_helpers(Emission& e) {
    // The emitted pair calls xdrx_put32 and xdrx_get32, so those must already stand in the file.
    // As an example of the split, 1.0 has the bits 0x3FF0000000000000 and goes out as the unit
    // 0x3FF00000 at buf, then 0 at buf + 4.
    need_put32_helper(e);
    need_get32_helper(e);
    if (!first_request(e, FixedHelper::put_double)) return;
    write_text(e.out,
               "\n"
               "static void\n"
               "xdrx_put_double(unsigned char *buf, double value)\n"
               "{\n"
               "\tuint64_t bits;\n"
               "\n"
               "\tmemcpy(&bits, &value, sizeof(bits));\n"
               "\txdrx_put32(buf, (uint32_t)(bits >> 32));\n"
               "\txdrx_put32(buf + 4, (uint32_t)bits);\n"
               "}\n"
               "\n"
               "static double\n"
               "xdrx_get_double(const unsigned char *buf)\n"
               "{\n"
               "\tuint64_t bits = ((uint64_t)xdrx_get32(buf) << 32) | xdrx_get32(buf + 4);\n"
               "\tdouble value;\n"
               "\n"
               "\tmemcpy(&value, &bits, sizeof(value));\n"
               "\treturn (value);\n"
               "}\n");
}

// The C object of item i of an array of the type named items.
std::string item_value(std::string_view index) { return "items[" + std::string(index) + "]"; }

// The address expression for item i, as the type's routine expects it. A type that is itself a C
// array decays to a pointer, so "items[i]" is passed as it stands; other types get "&items[i]".
std::string item_address(Emission& e, std::string_view type_name, std::string_view index) {
    return is_vector_type(e.lookups, type_name, DeclarationForm::single) ? item_value(index) : "&" + item_value(index);
}

// Joins a kind's prefix to the type name, for example "xdra_" and "item" to "xdra_item". The
// result serves both as the emitted function's name and as the key under which a type not yet
// defined is remembered.
std::string helper_name(std::string_view prefix, std::string_view type_name) {
    return std::string(prefix) + std::string(type_name);
}


// A move of the value at buf made the move of item i of such values.
void at_item(std::string& move, std::uint32_t size) {
    // The replacement itself contains "(buf", so the search goes on behind the inserted text;
    // starting inside it would match again without end. With size 8, "xdrx_put32(buf + 4, ...)"
    // becomes "xdrx_put32(buf + (size_t)i * 8 + 4, ...)". The size_t cast in the emitted code
    // keeps the product from being computed in u_int.
    const std::string item = "(buf + (size_t)i * " + std::to_string(size);
    for (std::size_t at = move.find("(buf"); at != std::string::npos; at = move.find("(buf", at + item.size()))
        move.replace(at, 4, item);
}

}  // namespace

// Tests and marks in one step, so a caller that gets true must go on to write the helper: later
// requests are told it is there.
bool first_request(Emission& e, FixedHelper helper) {
    // The enumerator's position is its bit number: window is bit 0 (value 1) and depth is bit 8
    // (value 256). A new enumerator needs a position below 32.
    auto bit = std::uint32_t{1} << static_cast<unsigned>(helper);
    if ((e.written_fixed_helpers & bit) != 0) return false;
    e.written_fixed_helpers |= bit;
    return true;
}

// A helper first asked for while its type was not yet defined was entered
// by name, and keeps that name once the type is defined.
bool first_request(Emission& e, TypeHelper kind, std::string_view type_name, std::string_view name) {
    // The position in the definition list is the key for a defined type, with one byte of kind
    // bits for each position. A type without a position falls back to the set of names, where the
    // prefix in the name keeps the kinds apart.
    std::size_t position = find_definition_position(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    if (position == no_definition) {
        // Most requests are for a helper already written: a lookup
        // without a copy of the name answers them.
        if (e.written_helpers.contains(name)) return false;
        // Entered before the caller has written any text, so a nested request for the same helper
        // is answered with false and does not write it twice.
        e.written_helpers.emplace(name);
        return true;
    }
    // The table grows only as far as the highest position asked for. The added bytes are zero,
    // which means that no helper of those types has been written yet.
    if (e.written_type_helpers.size() <= position) e.written_type_helpers.resize(position + 1);
    std::uint8_t& written = e.written_type_helpers[position];
    // One byte holds the six kinds, items at bit 0 up to compact at bit 5 (value 32). More than
    // eight kinds would need a wider element type.
    auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    if ((written & bit) != 0) return false;
    written |= bit;
    // The bit is set even when the name set already holds the helper. This request then returns
    // false because of the name, and later ones stop at the bit without looking at the names.
    return !e.written_helpers.contains(name);
}

// The emitted function tests x_inline first because XDR_INLINE calls through that pointer. Its
// callers treat NULL as "use the per-item calls", which works because the stream has not moved in
// that case.
void need_window_helper(Emission& e) {
    if (!first_request(e, FixedHelper::window)) return;
    write_text(e.out,
               "\n"
               "/*\n"
               " * A window of size bytes on the stream, which the stream has moved past,\n"
               " * or NULL when it gives none (then nothing is moved): fixed-size data is\n"
               " * moved through it a byte at a time in the order of the wire.\n"
               " */\n"
               "static unsigned char *\n"
               "xdrx_window(XDR *xdrs, u_int size)\n"
               "{\n"
               "\tif (xdrs->x_ops->x_inline == NULL) {\n"
               "\t\treturn (NULL);\n"
               "\t}\n"
               "\treturn ((unsigned char *)XDR_INLINE(xdrs, size));\n"
               "}\n");
}

// Shifting out single bytes gives the wire order on a host of either byte order and puts no
// alignment demand on buf: 0x01020304 is stored as 01 02 03 04.
void need_put32_helper(Emission& e) {
    if (!first_request(e, FixedHelper::put32)) return;
    write_text(e.out,
               "\n"
               "static void\n"
               "xdrx_put32(unsigned char *buf, uint32_t value)\n"
               "{\n"
               "\tbuf[0] = (unsigned char)(value >> 24);\n"
               "\tbuf[1] = (unsigned char)(value >> 16);\n"
               "\tbuf[2] = (unsigned char)(value >> 8);\n"
               "\tbuf[3] = (unsigned char)value;\n"
               "}\n");
}

// The inverse of xdrx_put32. Each byte is widened to uint32_t before its shift, since a plain
// unsigned char would be promoted to int and a first byte of 0x80 or more shifted by 24 would not
// fit there.
void need_get32_helper(Emission& e) {
    if (!first_request(e, FixedHelper::get32)) return;
    write_text(e.out,
               "\n"
               "static uint32_t\n"
               "xdrx_get32(const unsigned char *buf)\n"
               "{\n"
               "\treturn (((uint32_t)buf[0] << 24) | ((uint32_t)buf[1] << 16) | ((uint32_t)buf[2] << 8) |\n"
               "\t    (uint32_t)buf[3]);\n"
               "}\n");
}

// The runtime's scalars are converted as its own routines convert them:
// a bool goes as 1 or 0 and comes back TRUE for anything but 0, a long as
// its low 32 bits, read back without sign.
std::string put_statement(Emission& e, std::string_view type_name, std::string_view object, std::uint32_t offset) {
    // The window position as text: "buf" at offset 0, "buf + 8" at offset 8. In the statements
    // built below it directly follows an opening parenthesis, and at_item depends on that to find
    // and move it.
    std::string at = offset == 0 ? std::string("buf") : "buf + " + std::to_string(offset);
    if (type_name == "float") {
        need_float_helpers(e);
        return "xdrx_put_float(" + at + ", " + std::string(object) + ");";
    }
    if (type_name == "double") {
        need_double_helpers(e);
        return "xdrx_put_double(" + at + ", " + std::string(object) + ");";
    }
    need_put32_helper(e);
    // Eight bytes as two units, the high half first. The cast to uint64_t comes before the shift
    // so that a negative hyper is shifted as an unsigned number: -2 goes out as 0xFFFFFFFF and
    // then 0xFFFFFFFE.
    if (type_name == "hyper" || type_name == "u_quad_t")
        return "xdrx_put32(" + at + ", (uint32_t)((uint64_t)" + std::string(object) + " >> 32)); xdrx_put32(" + at +
               " + 4, (uint32_t)" + std::string(object) + ");";
    if (type_name == "bool") return "xdrx_put32(" + at + ", " + std::string(object) + " ? 1u : 0u);";
    const Definition* type = find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    // An enum of the input shares the one-unit form of the integer scalars. What gets past this
    // test is a struct or typedef of fixed size, which is moved by a function of its own.
    if (is_runtime_scalar(type_name) || (type != nullptr && type->kind == DefinitionKind::def_enum))
        return "xdrx_put32(" + at + ", (uint32_t)" + std::string(object) + ");";
    // Writes both xdrw_T and xdrr_T. It builds their bodies through put_statement and
    // get_statement again, member by member, so the functions for inner types reach the output
    // before the outer type's text does.
    need_compact_helpers(e, type_name);
    bool is_array = is_vector_type(e.lookups, type_name, DeclarationForm::single);
    return helper_name("xdrw_", type_name) + "(" + at + ", " + (is_array ? "" : "&") + std::string(object) + ");";
}

// Mirrors put_statement case by case; the two must agree on the offsets and the width of each
// type, or a value written through a window would not read back. The object is text for something
// assignable, except for a compact struct or typedef, where its address (or the array itself) is
// passed on.
std::string get_statement(Emission& e, std::string_view type_name, std::string_view object, std::uint32_t offset) {
    std::string at = offset == 0 ? std::string("buf") : "buf + " + std::to_string(offset);
    std::string target(object);
    if (type_name == "float") {
        need_float_helpers(e);
        return target + " = xdrx_get_float(" + at + ");";
    }
    if (type_name == "double") {
        need_double_helpers(e);
        return target + " = xdrx_get_double(" + at + ");";
    }
    need_get32_helper(e);
    // The first unit is widened to 64 bits before it is shifted, since shifting a 32-bit value by
    // 32 is undefined in C. The cast then gives the value the type's own signedness.
    if (type_name == "hyper" || type_name == "u_quad_t")
        return target + " = (" + std::string(spelled_type(type_name)) + ")(((uint64_t)xdrx_get32(" + at +
               ") << 32) | xdrx_get32(" + at + " + 4));";
    // The comparison reduces every nonzero unit to 1, so a wire value of 7 is stored as 1.
    if (type_name == "bool") return target + " = xdrx_get32(" + at + ") != 0;";
    if (type_name == "u_int") return target + " = xdrx_get32(" + at + ");";
    if (is_runtime_scalar(type_name)) return target + " = (" + std::string(type_name) + ")xdrx_get32(" + at + ");";
    const Definition* type = find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    // The unit passes through int so that it is taken as a signed number: 0xFFFFFFFF is handed to
    // the enum as -1, not as 4294967295.
    if (type != nullptr && type->kind == DefinitionKind::def_enum)
        return target + " = (" + std::string(type_name) + ")(int)xdrx_get32(" + at + ");";
    need_compact_helpers(e, type_name);
    bool is_array = is_vector_type(e.lookups, type_name, DeclarationForm::single);
    return helper_name("xdrr_", type_name) + "(" + at + ", " + (is_array ? "" : "&") + target + ");";
}

// Picks the callee by where the type is defined: for a type of the input the static xdri_ routine
// is called directly, for another one the public xdr_ routine. The address goes into the call
// unchanged, so the caller decides whether it needs an "&".
void add_item_call(Emission& e, std::string& text, std::string_view type_name, std::string_view address) {
    text.append(is_local_type(e, type_name) ? "xdri_" : "xdr_");
    add(text, {spelled_type(type_name), "(xdrs, ", address, ")"});
}

std::string item_call(Emission& e, std::string_view type_name, std::string_view address) {
    std::string text;
    add_item_call(e, text, type_name, address);
    return text;
}

// Writes the loop that stores count items side by side in a window, and returns its name whether
// or not it was written just now. The type must have a fixed wire size: with a size of 0 every
// item would land on the same bytes.
std::string need_window_put_n(Emission& e, std::string_view type_name, TypePrefix prefix) {
    std::string name = helper_name("xdrwn_", type_name);
    if (!first_request(e, TypeHelper::window_put_n, type_name, name)) return name;
    std::uint32_t size = traits_of_type(e, type_name).wire_size;
    // Composed for one item at offset 0, then shifted by at_item to item i; with a size of 8, item
    // 3 lands at buf + 24. This call may write helpers to the output, so it has to come before
    // this function's own text is written.
    std::string put = put_statement(e, type_name, item_value("i"), 0);
    at_item(put, size);
    std::string text;
    add(text, {"\nstatic void\n", name, "(unsigned char *buf, ", c_type_name(e, type_name, prefix), " *items, u_int count)\n",
               "{\n\tu_int i;\n\n\tfor (i = 0; i < count; ++i) {\n\t\t", put, "\n\t}\n}\n"});
    write_text(e.out, text);
    return name;
}

// The reading counterpart of need_window_put_n, with the same layout. The emitted loop does not
// check any length: whoever calls it must hold a window of at least count times the wire size.
std::string need_window_get_n(Emission& e, std::string_view type_name, TypePrefix prefix) {
    std::string name = helper_name("xdrrn_", type_name);
    if (!first_request(e, TypeHelper::window_get_n, type_name, name)) return name;
    std::uint32_t size = traits_of_type(e, type_name).wire_size;
    // May itself write xdrx_get32 or the type's xdrr_ function, which therefore precede the loop
    // that uses them.
    std::string get = get_statement(e, type_name, item_value("i"), 0);
    at_item(get, size);
    std::string text;
    add(text, {"\nstatic void\n", name, "(const unsigned char *buf, ", c_type_name(e, type_name, prefix),
               " *items, u_int count)\n", "{\n\tu_int i;\n\n\tfor (i = 0; i < count; ++i) {\n\t\t", get, "\n\t}\n}\n"});
    write_text(e.out, text);
    return name;
}

// count items, through one window when the type is compact and the stream
// gives one, else one call each; freeing items that own nothing does
// nothing.
std::string need_items_helper(Emission& e, std::string_view type_name, TypePrefix prefix) {
    std::string name = helper_name("xdrn_", type_name);
    if (!first_request(e, TypeHelper::items, type_name, name)) return name;
    XdrTraits traits = traits_of_type(e, type_name);
    std::string size = std::to_string(traits.wire_size);
    std::string text;
    std::string put, get;
    // A wire size of 0 marks a type without a fixed size. No window code is emitted for it, and
    // the helper consists of the item loop alone, after the early return for freeing where that
    // applies.
    if (traits.wire_size != 0) {
        need_window_helper(e);
        put = need_window_put_n(e, type_name, prefix);
        get = need_window_get_n(e, type_name, prefix);
    }
    add(text, {"\nstatic bool_t\n", name, "(XDR *xdrs, ", c_type_name(e, type_name, prefix), " *items, u_int count)\n{\n"});
    if (traits.wire_size != 0) add(text, {"\tunsigned char *buf = NULL;\n"});
    add(text, {"\tu_int i;\n\n"});
    // For a type that owns memory this return is left out, and freeing runs through the item loop
    // below. The window block tests only for XDR_ENCODE and takes anything else as decoding, so
    // for compact types this return must stay in front of it.
    if (!traits.owns_memory) add(text, {"\tif (xdrs->x_op == XDR_FREE) {\n\t\treturn (TRUE);\n\t}\n"});
    // The division guards the product. With a size of 8 the limit is 536870911; one item more
    // would make count * 8 wrap to 0 and ask for an empty window. Above the limit buf stays NULL
    // and the loop does the work.
    if (traits.wire_size != 0)
        add(text, {"\tif (count <= ~0u / ", size, ") {\n\t\tbuf = xdrx_window(xdrs, count * ", size, ");\n\t}\n",
                   "\tif (buf != NULL) {\n\t\tif (xdrs->x_op == XDR_ENCODE) {\n\t\t\t", put,
                   "(buf, items, count);\n\t\t} else {\n\t\t\t", get,
                   "(buf, items, count);\n\t\t}\n\t\treturn (TRUE);\n\t}\n"});
    // Starts from item 0 even after a window was refused, because a refusal moves nothing. The
    // first item that fails ends the loop, and the items before it stay as they are.
    add(text, {"\tfor (i = 0; i < count; ++i) {\n\t\tif (!", item_call(e, type_name, item_address(e, type_name, "i")),
               ") {\n\t\t\treturn (FALSE);\n\t\t}\n\t}\n\treturn (TRUE);\n}\n"});
    write_text(e.out, text);
    return name;
}

// A counted array. Decoding allocates as the items arrive: at once when
// the stream holds them all in one window, else in rooms that double, so
// that a count the data does not back costs no more than the data. On a
// failure what was decoded is left in place, counted, for the free.
std::string need_array_helper(Emission& e, std::string_view type_name, TypePrefix prefix) {
    std::string name = helper_name("xdra_", type_name);
    if (!first_request(e, TypeHelper::array, type_name, name)) return name;
    // Requested before anything is composed: the emitted function calls it for encoding, for
    // freeing and for each room it decodes, so its definition must come first.
    std::string items_helper = need_items_helper(e, type_name, prefix);
    XdrTraits traits = traits_of_type(e, type_name);
    std::string size = std::to_string(traits.wire_size);
    std::string c_type = c_type_name(e, type_name, prefix);
    std::string get = traits.wire_size != 0 ? need_window_get_n(e, type_name, prefix) : "";
    if (traits.wire_size != 0) need_window_helper(e);
    std::string text;
    add(text, {"\nstatic bool_t\n", name, "(XDR *xdrs, ", c_type, " **valp, u_int *lenp, u_int bound)\n{\n\t", c_type,
               " *items = *valp;\n\t", c_type, " *grown;\n\tu_int count;\n\tu_int have;\n\tu_int room;\n"});
    if (traits.wire_size != 0) add(text, {"\tunsigned char *buf = NULL;\n"});
    add(text, {"\n\tif (xdrs->x_op == XDR_FREE) {\n"});
    // The items release what they own before the array itself is freed. This walks *lenp items, so
    // the decoding code below has to keep *lenp at a count whose items are all either decoded or
    // zeroed.
    if (traits.owns_memory)
        add(text, {"\t\tif (items != NULL && !", items_helper, "(xdrs, items, *lenp)) {\n\t\t\treturn (FALSE);\n\t\t}\n"});
    // Encoding checks the bound and a missing array before the count is sent, so a refused array
    // leaves nothing on the stream. In decoding, an array already present is filled in place and
    // must have room for count items; a count of 0 allocates nothing and leaves a null *valp null.
    add(text, {"\t\tfree(items);\n\t\t*valp = NULL;\n\t\treturn (TRUE);\n\t}\n",
               "\tif (xdrs->x_op == XDR_ENCODE) {\n\t\tcount = *lenp;\n",
               "\t\tif (count > bound || (items == NULL && count != 0) || !xdr_u_int(xdrs, &count)) {\n",
               "\t\t\treturn (FALSE);\n\t\t}\n\t\treturn (", items_helper, "(xdrs, items, count));\n\t}\n",
               "\tif (!xdr_u_int(xdrs, &count) || count > bound) {\n\t\treturn (FALSE);\n\t}\n",
               "\tif (items != NULL || count == 0) {\n\t\t*lenp = count;\n\t\treturn (", items_helper,
               "(xdrs, items, count));\n\t}\n"});
    // Once the window is given, the stream has shown that it holds all count items, so a single
    // allocation of the full size is backed by data. It needs no zeroing because the window loop
    // fills each item, and nothing in that loop can fail.
    if (traits.wire_size != 0)
        add(text, {"\tif (count <= ~0u / ", size, ") {\n\t\tbuf = xdrx_window(xdrs, count * ", size, ");\n\t}\n",
                   "\tif (buf != NULL) {\n\t\titems = malloc((size_t)count * sizeof(", c_type, "));\n",
                   "\t\tif (items == NULL) {\n\t\t\treturn (FALSE);\n\t\t}\n\t\t", get, "(buf, items, count);\n",
                   "\t\t*valp = items;\n\t\t*lenp = count;\n\t\treturn (TRUE);\n\t}\n"});
    // With 8-byte items and a count of 2000 the rooms are 513, 1026 and 2000. The "+ 1" gives an
    // item larger than 4096 bytes a first room of 1 instead of 0, which would never advance.
    // Comparing have with count - have avoids computing 2 * have when it could overflow. The
    // result of realloc goes to grown first, so that on failure the old block is still known and
    // is handed back with its have items.
    add(text, {"\tfor (have = 0; have < count; have = room) {\n",
               "\t\tif (have == 0) {\n\t\t\troom = count <= 4096 / sizeof(", c_type, ") ? count : (u_int)(4096 / sizeof(",
               c_type, ") + 1);\n\t\t} else {\n\t\t\troom = have <= count - have ? 2 * have : count;\n\t\t}\n",
               "\t\tgrown = realloc(items, (size_t)room * sizeof(", c_type, "));\n",
               "\t\tif (grown == NULL) {\n\t\t\t*valp = items;\n\t\t\t*lenp = have;\n\t\t\treturn (FALSE);\n\t\t}\n",
               "\t\titems = grown;\n"});
    // The new part is counted in *lenp before it is decoded. If decoding stops halfway, a later
    // free visits the untouched items too, and zeroing makes their pointers null instead of
    // leftover heap contents.
    if (traits.owns_memory) add(text, {"\t\tmemset(items + have, 0, (size_t)(room - have) * sizeof(", c_type, "));\n"});
    // *valp is stored again in each round because realloc may have moved the block. Both fields
    // are set before the items are decoded, so a failure leaves the whole room reachable for the
    // free.
    add(text, {"\t\t*valp = items;\n\t\t*lenp = room;\n\t\tif (!", items_helper,
               "(xdrs, items + have, room - have)) {\n\t\t\treturn (FALSE);\n\t\t}\n\t}\n\treturn (TRUE);\n}\n"});
    write_text(e.out, text);
    return name;
}

// An optional value: a bool that says whether it follows, then the value,
// in memory allocated for it on decoding (zeroed only when it can own
// memory, since the routine fills the rest at once).
std::string need_pointer_helper(Emission& e, std::string_view type_name, TypePrefix prefix) {
    std::string name = helper_name("xdrp_", type_name);
    if (!first_request(e, TypeHelper::pointer, type_name, name)) return name;
    XdrTraits traits = traits_of_type(e, type_name);
    std::string c_type = c_type_name(e, type_name, prefix);
    bool is_array = is_vector_type(e.lookups, type_name, DeclarationForm::single);
    // item points to the value. For a type that is a C array, "*item" is the array, which decays
    // to the pointer its routine takes; for other types the pointer itself is the argument.
    std::string call = item_call(e, type_name, is_array ? "*item" : "item");
    std::string text;
    add(text, {"\nstatic bool_t\n", name, "(XDR *xdrs, ", c_type, " **objpp)\n{\n\t", c_type,
               " *item = *objpp;\n\tbool_t more = item != NULL;\n\n\tif (xdrs->x_op == XDR_FREE) {\n",
               "\t\tif (item != NULL) {\n"});
    // What the value owns is released before the value, since the routine still has to read the
    // pointers in it. A type that owns nothing goes straight to free.
    if (traits.owns_memory) add(text, {"\t\t\tif (!", call, ") {\n\t\t\t\treturn (FALSE);\n\t\t\t}\n"});
    // When encoding, more already says whether there is a value; when decoding, xdr_bool
    // overwrites it. A null item past the "more" test can therefore occur only in decoding. The
    // new block is stored in *objpp before the value is decoded, so that after a failure the free
    // still finds it, and calloc ensures that any pointers not reached are null.
    add(text, {"\t\t\tfree(item);\n\t\t\t*objpp = NULL;\n\t\t}\n\t\treturn (TRUE);\n\t}\n",
               "\tif (!xdr_bool(xdrs, &more)) {\n\t\treturn (FALSE);\n\t}\n",
               "\tif (!more) {\n\t\t*objpp = NULL;\n\t\treturn (TRUE);\n\t}\n", "\tif (item == NULL) {\n\t\titem = ",
               traits.owns_memory ? "calloc(1, sizeof(" + c_type + "))" : "malloc(sizeof(" + c_type + "))",
               ";\n\t\tif (item == NULL) {\n\t\t\treturn (FALSE);\n\t\t}\n\t\t*objpp = item;\n\t}\n\treturn (", call,
               ");\n}\n"});
    write_text(e.out, text);
    return name;
}

// The guarded routines raise this counter on entry and lower it again after the inner routine
// returns, whether that succeeded or not, so it is back at its old value after a failed decode as
// well.
void need_depth_counter(Emission& e) {
    if (!first_request(e, FixedHelper::depth)) return;
    // XDR_DEPTH_STORAGE is a macro defined by the text that emit_modern_xdr_includes writes, so
    // that text has to come earlier in the output. Having static storage, the counter starts at 0.
    write_text(e.out,
               "\n"
               "/* How deep the routines that may nest are nested now, all types together. */\n"
               "XDR_DEPTH_STORAGE unsigned int xdrx_depth;\n");
}

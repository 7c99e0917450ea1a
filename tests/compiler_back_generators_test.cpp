// The four generators on hand-built records, compared byte for byte with
// texts written out by hand.
#include <gtest/gtest.h>

#include "compiler_back_records.h"
#include "rpc_cout_modern.h"

using namespace records;

namespace {

std::string header_of(const std::vector<Definition>& definitions) {
    // The order of the list matters: the expected texts below show a type being recognised only
    // when its definition stands before its use, so moving an entry can change the text of
    // another.
    return emit_each(definitions, emit_header_definition);
}
std::string xdr_of(const std::vector<Definition>& definitions) {
    return emit_each(definitions, emit_xdr_routine);
}
std::string client_of(const std::vector<Definition>& definitions) {
    // The client generator runs once for the whole list rather than once per definition. That is
    // why its time-out line appears a single time, and appears even for a list without a program.
    return emit_after_all(definitions, emit_client_stubs);
}

// One row of a table test. The definitions are handed to the generator together, in order, so an
// earlier one can serve as context for a later one; the expected text then has to include what the
// earlier one writes as well.
struct Case {
    // Shown when the comparison fails; it takes no part in the comparison.
    std::string title;
    std::vector<Definition> definitions;
    std::string expected;
};

// Takes the generator as a std::function so that header_of, xdr_of and client_of can share it.
// Each case calls the generator afresh.
void check_cases(const std::vector<Case>& cases,
                 const std::function<std::string(const std::vector<Definition>&)>& generate) {
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong case does not hide the results of those after
    // it.
    for (const Case& c : cases) EXPECT_EQ(generate(c.definitions), c.expected) << c.title;
}

// ---- header ---------------------------------------------------------------

TEST(HeaderGenerator, ConstsStructsUnionsAndEnums) {
    // A counted member becomes a struct of its length and a pointer: int c with bound 10 gives
    // c_len and c_val, and the 10 leaves no trace in the header. The link to node is written
    // struct node * even without the keyword in the record, because the typedef name node does not
    // exist until after the struct. Enum counting starts at 0 and starts again at each given
    // value, which is kept as text since it may be a macro: C = 10 makes D 10 + 1, and E = X makes
    // F X + 1 and G X + 2.
    check_cases(
        {
            {"consts form one block", {make_const("MAX", "0x100"), make_const("NAME", "\"x\"")},
             "#define MAX 0x100\n#define NAME \"x\"\n"},
            {"struct with every member form",
             {make_struct("node", {decl("int", "value"), decl("node", "next", pointer),
                                   prefixed("struct", "node", "prev", pointer), decl("string", "label", variable, "~0"),
                                   decl("opaque", "data", fixed, "4"), decl("opaque", "blob", variable, "~0"),
                                   decl("int", "c", variable, "10"), decl("bool", "flag"),
                                   prefixed("enum", "color", "tint"), prefixed("union", "shape", "outline"),
                                   decl("u_long", "grid", fixed, "N")})},
             "\n"
             "struct node {\n"
             "\tint value;\n"
             "\tstruct node *next;\n"
             "\tstruct node *prev;\n"
             "\tchar *label;\n"
             "\tchar data[4];\n"
             "\tstruct {\n"
             "\t\tu_int blob_len;\n"
             "\t\tchar *blob_val;\n"
             "\t} blob;\n"
             "\tstruct {\n"
             "\t\tu_int c_len;\n"
             "\t\tint *c_val;\n"
             "\t} c;\n"
             "\tbool_t flag;\n"
             "\tenum color tint;\n"
             "\tstruct shape outline;\n"
             "\tu_long grid[N];\n"
             "};\n"
             "typedef struct node node;\n"
             "bool_t xdr_node(XDR *xdrs, node *objp);\n"
             "\n"},
            {"union with void arm and default",
             {make_union("result", decl("int", "code"),
                         {{"0", decl("string", "msg", variable, "~0")},
                          {"1", void_decl()},
                          {"-2", decl("int", "values", variable, "10")}},
                         decl("bool", "flag"))},
             "\n"
             "struct result {\n"
             "\tint code;\n"
             "\tunion {\n"
             "\t\tchar *msg;\n"
             "\t\tstruct {\n"
             "\t\t\tu_int values_len;\n"
             "\t\t\tint *values_val;\n"
             "\t\t} values;\n"
             "\t\tbool_t flag;\n"
             "\t} result_u;\n"
             "};\n"
             "typedef struct result result;\n"
             "bool_t xdr_result(XDR *xdrs, result *objp);\n"
             "\n"},
            {"union on bool with only void arms",
             {make_union("flagged", decl("bool", "on"), {{"TRUE", void_decl()}}, void_decl())},
             "\n"
             "struct flagged {\n"
             "\tbool_t on;\n"
             "\tunion {\n"
             "\t} flagged_u;\n"
             "};\n"
             "typedef struct flagged flagged;\n"
             "bool_t xdr_flagged(XDR *xdrs, flagged *objp);\n"
             "\n"},
            {"union discriminant written without its prefix",
             {make_union("pick", prefixed("enum", "color", "c", single), {{"RED", decl("int", "r")}})},
             "\n"
             "struct pick {\n"
             "\tcolor c;\n"
             "\tunion {\n"
             "\t\tint r;\n"
             "\t} pick_u;\n"
             "};\n"
             "typedef struct pick pick;\n"
             "bool_t xdr_pick(XDR *xdrs, pick *objp);\n"
             "\n"},
            {"union on void carries no discriminant member",
             {make_union("odd", void_decl(), {{"1", decl("int", "x")}})},
             "\n"
             "struct odd {\n"
             "\tunion {\n"
             "\t\tint x;\n"
             "\t} odd_u;\n"
             "};\n"
             "typedef struct odd odd;\n"
             "bool_t xdr_odd(XDR *xdrs, odd *objp);\n"
             "\n"},
            {"enum values counted on from the last given one",
             {make_enum("e", {{"A", ""}, {"B", ""}, {"C", "10"}, {"D", ""}, {"E", "X"}, {"F", ""}, {"G", ""}})},
             "\n"
             "enum e {\n"
             "\tA = 0,\n"
             "\tB = 1,\n"
             "\tC = 10,\n"
             "\tD = 10 + 1,\n"
             "\tE = X,\n"
             "\tF = X + 1,\n"
             "\tG = X + 2,\n"
             "};\n"
             "typedef enum e e;\n"
             "bool_t xdr_e(XDR *xdrs, e *objp);\n"
             "\n"},
        },
        header_of);
}

// A C array parameter is already a pointer to its first element, so xdr_vec takes vec objp where
// other types take a star. The generator has to follow aliases to know this: vec2 is recorded as a
// plain vec, yet its prototype must drop the star too, because vec is an array of 10.
TEST(HeaderGenerator, Typedefs) {
    // In the last case the position of foo decides the spelling. bar comes before struct foo is
    // defined and must be written struct foo bar, as no typedef name exists yet; bar2 comes after
    // it and can be written foo bar2[3]. The typedef of foo as struct foo writes no typedef line,
    // but its prototype is still expected.
    check_cases(
        {
            {"strings are char pointers whatever the bound",
             {make_typedef("name", "string", variable, "~0"), make_typedef("name20", "string", variable, "20")},
             "\ntypedef char *name;\nbool_t xdr_name(XDR *xdrs, name *objp);\n\n"
             "\ntypedef char *name20;\nbool_t xdr_name20(XDR *xdrs, name20 *objp);\n\n"},
            {"fixed arrays take the object without a star",
             {make_typedef("blob", "opaque", fixed, "16"), make_typedef("vec", "int", fixed, "10"),
              make_typedef("vec2", "vec")},
             "\ntypedef char blob[16];\nbool_t xdr_blob(XDR *xdrs, blob objp);\n\n"
             "\ntypedef int vec[10];\nbool_t xdr_vec(XDR *xdrs, vec objp);\n\n"
             "\ntypedef vec vec2;\nbool_t xdr_vec2(XDR *xdrs, vec2 objp);\n\n"},
            {"counted arrays",
             {make_typedef("bytes", "opaque", variable, "~0"), make_typedef("v", "int", variable, "MAX")},
             "\ntypedef struct {\n\tu_int bytes_len;\n\tchar *bytes_val;\n} bytes;\n"
             "bool_t xdr_bytes(XDR *xdrs, bytes *objp);\n\n"
             "\ntypedef struct {\n\tu_int v_len;\n\tint *v_val;\n} v;\n"
             "bool_t xdr_v(XDR *xdrs, v *objp);\n\n"},
            {"plain, bool and pointer",
             {make_typedef("count", "int"), make_typedef("flag", "bool"), make_typedef("link", "node", pointer)},
             "\ntypedef int count;\nbool_t xdr_count(XDR *xdrs, count *objp);\n\n"
             "\ntypedef bool_t flag;\nbool_t xdr_flag(XDR *xdrs, flag *objp);\n\n"
             "\ntypedef node *link;\nbool_t xdr_link(XDR *xdrs, link *objp);\n\n"},
            {"a typedef of its own name writes only the prototype",
             {make_typedef("foo", "foo", single, "", "struct")},
             "\nbool_t xdr_foo(XDR *xdrs, foo *objp);\n\n"},
            {"the keyword stays for a type not defined before",
             {make_typedef("bar", "foo", single, "", "struct"), make_typedef("sh", "shape", single, "", "union"),
              make_typedef("hue", "color", pointer, "", "enum"), make_struct("foo", {decl("int", "x")}),
              make_typedef("bar2", "foo", fixed, "3", "struct")},
             "\ntypedef struct foo bar;\nbool_t xdr_bar(XDR *xdrs, bar *objp);\n\n"
             "\ntypedef struct shape sh;\nbool_t xdr_sh(XDR *xdrs, sh *objp);\n\n"
             "\ntypedef enum color *hue;\nbool_t xdr_hue(XDR *xdrs, hue *objp);\n\n"
             "\nstruct foo {\n\tint x;\n};\ntypedef struct foo foo;\nbool_t xdr_foo(XDR *xdrs, foo *objp);\n\n"
             "\ntypedef foo bar2[3];\nbool_t xdr_bar2(XDR *xdrs, bar2 objp);\n\n"},
        },
        header_of);
}

// The function name is the procedure's name in lower case, an underscore and the version's number,
// not the version's name: PRINT in VERS, numbered 1, becomes print_1. The macros keep the case
// given, as Ok and ok_1 show.
TEST(HeaderGenerator, ProgramNumbersAndExternDeclarations) {
    // ECHO stands in both versions of P, with one macro but two functions, echo_1 and echo_2. The
    // record of macros already written lasts for one program: NOP in A and again in B gets a
    // #define each time, which C accepts because both have the same replacement text. A procedure
    // whose result is a fixed array returns a pointer to the element, so vec, an int[10], gives
    // int *getv_2, and flags gives bool_t *flags_2.
    check_cases(
        {
            {"the worked example",
             {make_program("PROG", "99",
                           {{"VERS", "1", {proc("int", "PRINT", "string", "1"), proc("void", "RESET", "void", "2")}}})},
             "\n"
             "#define PROG ((u_long)99)\n"
             "#define VERS ((u_long)1)\n"
             "#define PRINT ((u_long)1)\n"
             "extern int *print_1();\n"
             "#define RESET ((u_long)2)\n"
             "extern void *reset_1();\n"
             "\n"},
            {"result forms and a procedure in two versions",
             {make_typedef("vec", "int", fixed, "10"), make_typedef("blob", "opaque", fixed, "16"),
              make_typedef("flags", "bool", fixed, "2"),
              make_program("P", "0x20000000",
                           {{"V1", "1", {proc("string", "ECHO", "string", "1"), proc("bool", "Ok", "void", "2")}},
                            {"V2", "2",
                             {proc("string", "ECHO", "string", "1"), proc("vec", "GETV", "void", "3"),
                              proc("foo", "GETF", "void", "4", "struct"), proc("color", "HUE", "void", "5", "enum"),
                              proc("shape", "SHAPE", "void", "6", "union"), proc("blob", "BLOB", "void", "7"),
                              proc("flags", "FLAGS", "void", "8")}}})},
             "\ntypedef int vec[10];\nbool_t xdr_vec(XDR *xdrs, vec objp);\n\n"
             "\ntypedef char blob[16];\nbool_t xdr_blob(XDR *xdrs, blob objp);\n\n"
             "\ntypedef bool_t flags[2];\nbool_t xdr_flags(XDR *xdrs, flags objp);\n\n"
             "\n"
             "#define P ((u_long)0x20000000)\n"
             "#define V1 ((u_long)1)\n"
             "#define ECHO ((u_long)1)\n"
             "extern char **echo_1();\n"
             "#define Ok ((u_long)2)\n"
             "extern bool_t *ok_1();\n"
             "#define V2 ((u_long)2)\n"
             "extern char **echo_2();\n"
             "#define GETV ((u_long)3)\n"
             "extern int *getv_2();\n"
             "#define GETF ((u_long)4)\n"
             "extern struct foo *getf_2();\n"
             "#define HUE ((u_long)5)\n"
             "extern enum color *hue_2();\n"
             "#define SHAPE ((u_long)6)\n"
             "extern struct shape *shape_2();\n"
             "#define BLOB ((u_long)7)\n"
             "extern char *blob_2();\n"
             "#define FLAGS ((u_long)8)\n"
             "extern bool_t *flags_2();\n"
             "\n"},
            {"the same procedure name in two programs gets a macro in each",
             {make_program("A", "1", {{"AV", "1", {proc("void", "NOP", "void", "1")}}}),
              make_program("B", "2", {{"BV", "1", {proc("void", "NOP", "void", "1")}}})},
             "\n#define A ((u_long)1)\n#define AV ((u_long)1)\n#define NOP ((u_long)1)\nextern void *nop_1();\n\n"
             "\n#define B ((u_long)2)\n#define BV ((u_long)1)\n#define NOP ((u_long)1)\nextern void *nop_1();\n\n"},
        },
        header_of);
}

// The counterpart of GETV above, where vec was defined first and the result became int *. With the
// order reversed the declaration must be vec *get_1. A generator that looked through the whole
// list before writing would fail here.
TEST(HeaderGenerator, LookupsSeeOnlyDefinitionsReadSoFar) {
    // vec is defined after the program: its result is taken as a plain name.
    EXPECT_EQ(header_of({make_program("P", "1", {{"V", "1", {proc("vec", "GET", "void", "1")}}}),
                         make_typedef("vec", "int", fixed, "4")}),
              "\n#define P ((u_long)1)\n#define V ((u_long)1)\n#define GET ((u_long)1)\nextern vec *get_1();\n\n"
              "\ntypedef int vec[4];\nbool_t xdr_vec(XDR *xdrs, vec objp);\n\n");
}

// ---- XDR routines -----------------------------------------------------------

std::string routine(const std::string& name, const std::string& parameter, const std::string& body) {
    // Builds the expected text of a classic routine around body. The parameter brings its own
    // spacing and star, as objp follows it directly: "color *" gives color *objp and "vec " gives
    // vec objp. The frame ends in return (TRUE), so the union on void, whose routine refuses
    // everything, is spelled out in its test instead.
    return "\n\nbool_t\nxdr_" + name + "(XDR *xdrs, " + parameter + "objp)\n{\n" + body +
           "\treturn (TRUE);\n}\n\n\n";
}

// The expected text of one checked call; test is the call without its negation. Indent is 1 in a
// routine's body and 2 inside a switch arm or a branch of the modern text.
std::string statement(const std::string& test, int indent = 1) {
    // Parentheses choose the constructor that repeats a character, so indent 2 gives two tabs;
    // braces would be read as a list of characters.
    std::string tabs(indent, '\t');
    return tabs + "if (!" + test + ") {\n" + tabs + "\treturn (FALSE);\n" + tabs + "}\n";
}

// Spelled out without routine() and statement(), so that a mistake in those two helpers cannot
// agree with itself: this text fixes the frame and the indentation which the table tests below
// build with them. The unbounded string passes its bound on as the text ~0.
TEST(XdrGenerator, TheWorkedPairExample) {
    EXPECT_EQ(xdr_of({make_struct("pair", {decl("int", "a"), decl("string", "s", variable, "~0")})}),
              "\n"
              "\n"
              "bool_t\n"
              "xdr_pair(XDR *xdrs, pair *objp)\n"
              "{\n"
              "\tif (!xdr_int(xdrs, &objp->a)) {\n"
              "\t\treturn (FALSE);\n"
              "\t}\n"
              "\tif (!xdr_string(xdrs, &objp->s, ~0)) {\n"
              "\t\treturn (FALSE);\n"
              "\t}\n"
              "\treturn (TRUE);\n"
              "}\n"
              "\n"
              "\n");
}

TEST(XdrGenerator, StatementsForEveryForm) {
    // Placed ahead of other definitions in two of the cases, so that a later use of the name vec
    // is known to be a fixed array. Its own routine therefore opens the expected text of both.
    Definition vec = make_typedef("vec", "int", fixed, "10");
    // Watch the & in the struct case. Member m has the known array type vec and is passed as
    // objp->m, while l has the undefined type later and is passed as &objp->l. The sizeof text
    // depends on what is known as well: a pointer to struct node before any definition gives
    // sizeof(struct node), but vec, defined earlier, loses the keyword, and so does node inside
    // its own struct. Bool changes its spelling between the two places it appears: sizeof(bool_t)
    // beside xdr_bool.
    check_cases(
        {
            {"consts and programs write nothing",
             {make_const("A", "1"), make_program("P", "1", {{"V", "1", {proc("void", "N", "void", "1")}}})}, ""},
            {"enum", {make_enum("color", {{"RED", ""}})},
             routine("color", "color *", statement("xdr_enum(xdrs, (enum_t *)objp)"))},
            {"typedefs",
             {vec, make_typedef("blob", "opaque", variable, "~0"), make_typedef("count", "int"),
              make_typedef("name", "string", variable, "32"), make_typedef("fixed_blob", "opaque", fixed, "8"),
              make_typedef("flags", "bool", variable, "4"), make_typedef("sref", "shape", pointer, "", "union"),
              make_typedef("vec2", "vec")},
             routine("vec", "vec ", statement("xdr_vector(xdrs, (char *)objp, 10, sizeof(int), xdr_int)")) +
                 routine("blob", "blob *",
                         statement("xdr_bytes(xdrs, (char **)&objp->blob_val, (u_int *)&objp->blob_len, ~0)")) +
                 routine("count", "count *", statement("xdr_int(xdrs, objp)")) +
                 routine("name", "name *", statement("xdr_string(xdrs, objp, 32)")) +
                 routine("fixed_blob", "fixed_blob ", statement("xdr_opaque(xdrs, objp, 8)")) +
                 routine("flags", "flags *",
                         statement("xdr_array(xdrs, (char **)&objp->flags_val, (u_int *)&objp->flags_len, 4, "
                                   "sizeof(bool_t), xdr_bool)")) +
                 routine("sref", "sref *",
                         statement("xdr_pointer(xdrs, (char **)objp, sizeof(struct shape), xdr_shape)")) +
                 routine("vec2", "vec2 ", statement("xdr_vec(xdrs, objp)"))},
            {"struct members",
             {vec, make_struct("rec", {decl("int", "c", variable, "5"), decl("string", "s", variable, "10"),
                                       decl("opaque", "data", fixed, "4"), decl("vec", "m"),
                                       prefixed("struct", "node", "next", pointer), decl("bool", "b"),
                                       decl("bool", "bp", pointer), decl("bool", "flags", fixed, "3"),
                                       prefixed("union", "shape", "sp", pointer), decl("later", "l"),
                                       prefixed("struct", "vec", "vp", pointer), decl("double", "d", fixed, "2")})},
             routine("vec", "vec ", statement("xdr_vector(xdrs, (char *)objp, 10, sizeof(int), xdr_int)")) +
                 routine("rec", "rec *",
                         statement("xdr_array(xdrs, (char **)&objp->c.c_val, (u_int *)&objp->c.c_len, 5, "
                                   "sizeof(int), xdr_int)") +
                             statement("xdr_string(xdrs, &objp->s, 10)") +
                             statement("xdr_opaque(xdrs, objp->data, 4)") + statement("xdr_vec(xdrs, objp->m)") +
                             statement("xdr_pointer(xdrs, (char **)&objp->next, sizeof(struct node), xdr_node)") +
                             statement("xdr_bool(xdrs, &objp->b)") +
                             statement("xdr_pointer(xdrs, (char **)&objp->bp, sizeof(bool_t), xdr_bool)") +
                             statement("xdr_vector(xdrs, (char *)objp->flags, 3, sizeof(bool_t), xdr_bool)") +
                             statement("xdr_pointer(xdrs, (char **)&objp->sp, sizeof(struct shape), xdr_shape)") +
                             statement("xdr_later(xdrs, &objp->l)") +
                             statement("xdr_pointer(xdrs, (char **)&objp->vp, sizeof(vec), xdr_vec)") +
                             statement("xdr_vector(xdrs, (char *)objp->d, 2, sizeof(double), xdr_double)"))},
            {"a list through its own pointer",
             {make_struct("node", {decl("int", "v"), prefixed("struct", "node", "next", pointer)})},
             routine("node", "node *",
                     statement("xdr_int(xdrs, &objp->v)") +
                         statement("xdr_pointer(xdrs, (char **)&objp->next, sizeof(node), xdr_node)"))},
            {"names of any length are written whole",
             {make_struct(std::string(300, 's'), {decl("int", std::string(300, 'm')), decl("int", std::string(260, 'v'), variable, "~0")})},
             routine(std::string(300, 's'), std::string(300, 's') + " *",
                     statement("xdr_int(xdrs, &objp->" + std::string(300, 'm') + ")") +
                         statement("xdr_array(xdrs, (char **)&objp->" + std::string(260, 'v') + "." +
                                   std::string(260, 'v') + "_val, (u_int *)&objp->" + std::string(260, 'v') + "." +
                                   std::string(260, 'v') + "_len, ~0, sizeof(int), xdr_int)"))},
            {"a typedef of its own name writes no routine",
             {make_struct("foo", {decl("int", "x")}), make_typedef("foo", "foo", single, "", "struct")},
             routine("foo", "foo *", statement("xdr_int(xdrs, &objp->x)"))},
        },
        xdr_of);
}

// The discriminant is moved first, since the switch reads it and on decoding it holds nothing
// useful before that. The three ways to end the switch behave differently. Without a default the
// routine gets a default label that returns FALSE. With a void default it gets no label, so an
// unlisted value passes the switch and the routine returns TRUE with no arm moved. With a real
// default arm that arm is moved.
TEST(XdrGenerator, Unions) {
    // An arm of this type is passed as &objp->U_u.m, with the &, whereas the struct test above
    // expects objp->m for the same type.
    Definition vec = make_typedef("vec", "int", fixed, "10");
    // Arms live in a member named after the union, so arm m of U is objp->U_u.m. Case labels keep
    // their text, as -3 and TRUE show. The int array in W goes straight to xdr_vector with its
    // count 2 and element size, while the named type vec in U goes through xdr_vec, which holds
    // the 10 itself.
    check_cases(
        {
            {"no default refuses unlisted values",
             {vec, make_union("U", decl("int", "which"),
                              {{"1", decl("vec", "m")}, {"2", void_decl()}, {"-3", decl("string", "s", variable, "~0")}})},
             routine("vec", "vec ", statement("xdr_vector(xdrs, (char *)objp, 10, sizeof(int), xdr_int)")) +
                 routine("U", "U *",
                         statement("xdr_int(xdrs, &objp->which)") + "\tswitch (objp->which) {\n" +
                             "\tcase 1:\n" + statement("xdr_vec(xdrs, &objp->U_u.m)", 2) + "\t\tbreak;\n" +
                             "\tcase 2:\n\t\tbreak;\n" + "\tcase -3:\n" +
                             statement("xdr_string(xdrs, &objp->U_u.s, ~0)", 2) + "\t\tbreak;\n" +
                             "\tdefault:\n\t\treturn (FALSE);\n" + "\t}\n")},
            {"void default has no label",
             {make_union("V", decl("bool", "ok"), {{"TRUE", decl("int", "n")}}, void_decl())},
             routine("V", "V *",
                     statement("xdr_bool(xdrs, &objp->ok)") + "\tswitch (objp->ok) {\n" + "\tcase TRUE:\n" +
                         statement("xdr_int(xdrs, &objp->V_u.n)", 2) + "\t\tbreak;\n" + "\t}\n")},
            {"default arm after the cases",
             {make_union("W", prefixed("enum", "kind", "k"), {{"A", decl("int", "a", fixed, "2")}},
                         prefixed("struct", "node", "rest", pointer))},
             routine("W", "W *",
                     statement("xdr_kind(xdrs, &objp->k)") + "\tswitch (objp->k) {\n" + "\tcase A:\n" +
                         statement("xdr_vector(xdrs, (char *)&objp->W_u.a, 2, sizeof(int), xdr_int)", 2) +
                         "\t\tbreak;\n" + "\tdefault:\n" +
                         statement("xdr_pointer(xdrs, (char **)&objp->W_u.rest, sizeof(struct node), xdr_node)", 2) +
                         "\t\tbreak;\n" + "\t}\n")},
            {"a void discriminant selects nothing, so every value is refused",
             {make_union("odd", void_decl(), {{"1", decl("int", "x")}})},
             "\n\nbool_t\nxdr_odd(XDR *xdrs, odd *objp)\n{\n\treturn (FALSE);\n}\n\n\n"},
        },
        xdr_of);
}

// The generators write the modern dialect while one of these lives.
struct ModernDialect {
    // modern_dialect is state shared by the whole process, so the object has to exist before the
    // generator is called and outlive the call.
    ModernDialect() { modern_dialect = true; }
    // Resets to false, not to the value found at the start, so two of these must not nest: the end
    // of the inner one would switch the outer one's dialect off. As a destructor it also runs when
    // a test returns early, which keeps the dialect from leaking into later tests of the same
    // process.
    ~ModernDialect() { modern_dialect = false; }
};

// The definitions as a modern XDR file of their own writes them: its
// helpers come with the first routine that needs each (a fresh Emission).
std::string modern_xdr_of(const std::vector<Definition>& definitions) {
    // The same call as in xdr_of. The dialect comes from the global alone, so the caller must hold
    // a ModernDialect; without one this returns classic text.
    return emit_each(definitions, emit_xdr_routine);
}

// A run of fixed-size members is moved through one window on the stream,
// in the wire's byte order; without a window each member goes through its
// call. Freeing a struct that owns nothing does nothing.
TEST(ModernXdrGenerator, RunsOfFixedSizeMembersGoThroughOneWindow) {
    ModernDialect modern;
    // The sizes are chosen to give different offsets: x takes 4 bytes at 0, y 4 bytes at 4 and w 8
    // bytes at 8, so the window must be 4 + 4 + 8 = 16 bytes. The three types also need different
    // conversions, an int being cast both ways and a u_int only on the way out.
    std::string text = modern_xdr_of({make_struct("pt", {decl("int", "x"), decl("u_int", "y"), decl("double", "w")})});
    // The work is in the static xdri_pt and the public xdr_pt only forwards to it. The test for
    // XDR_FREE has to come before the window is asked for, since freeing moves no bytes; after it,
    // whatever is not XDR_ENCODE can be treated as decoding.
    const std::string body =
        "\nstatic bool_t\nxdri_pt(XDR *xdrs, pt *objp)\n{\n"
        "\tunsigned char *buf;\n\n"
        "\tif (xdrs->x_op == XDR_FREE) {\n\t\treturn (TRUE);\n\t}\n"
        "\tbuf = xdrx_window(xdrs, 16);\n"
        "\tif (buf == NULL) {\n" +
        statement("xdr_int(xdrs, &objp->x)", 2) + statement("xdr_u_int(xdrs, &objp->y)", 2) +
        statement("xdr_double(xdrs, &objp->w)", 2) +
        "\t} else if (xdrs->x_op == XDR_ENCODE) {\n"
        "\t\txdrx_put32(buf, (uint32_t)objp->x);\n"
        "\t\txdrx_put32(buf + 4, (uint32_t)objp->y);\n"
        "\t\txdrx_put_double(buf + 8, objp->w);\n"
        "\t} else {\n"
        "\t\tobjp->x = (int)xdrx_get32(buf);\n"
        "\t\tobjp->y = xdrx_get32(buf + 4);\n"
        "\t\tobjp->w = xdrx_get_double(buf + 8);\n"
        "\t}\n"
        "\treturn (TRUE);\n}\n"
        "\nbool_t\nxdr_pt(XDR *xdrs, pt *objp)\n{\n\treturn (xdri_pt(xdrs, objp));\n}\n";
    // A search rather than an equality, because the helpers stand in the same text ahead of the
    // routine. The full text is printed on failure, since a failed search alone would not show
    // what differs.
    EXPECT_NE(text.find(body), std::string::npos) << text;
    // The leading newline and the parameter type pick out the definition. The call in the body,
    // xdrx_window(xdrs, 16), stands after a tab and has other text in the parentheses, so it
    // cannot satisfy this search.
    for (std::string_view helper : {"\nxdrx_window(XDR", "\nxdrx_put32(unsigned", "\nxdrx_get_double(const"})
        EXPECT_NE(text.find(helper), std::string::npos) << helper;
}

// Counted arrays, optional values, fixed arrays, strings and opaques call
// helpers of the file, which call the element's routine directly; each
// helper is written once, before its first use.
TEST(ModernXdrGenerator, ElementRoutinesAreCalledDirectlyThroughHelpersWrittenOnce) {
    ModernDialect modern;
    // Both s and t hold a counted array of pt and a pointer to pt. The second struct is there to
    // provoke a repeat: a generator that forgot which helpers it had written would write xdra_pt
    // and xdrp_pt again for t.
    std::string text = modern_xdr_of(
        {make_struct("pt", {decl("int", "x"), decl("int", "y")}),
         make_struct("s", {decl("pt", "many", variable, "5"), decl("pt", "one", pointer), decl("string", "name", variable, "8"),
                           decl("opaque", "blob", variable, "~0"), decl("pt", "grid", fixed, "3")}),
         make_struct("t", {decl("pt", "more", variable, "2"), decl("pt", "tail", pointer)})});
    // The bound travels as the last argument, 5 for many and 2 for more, so one helper can serve
    // both arrays. The fixed array grid appears in two forms: one takes the window buf, the other
    // the stream xdrs.
    for (std::string_view call : {"xdra_pt(xdrs, &objp->many.many_val, &objp->many.many_len, 5)",
                                  "xdrp_pt(xdrs, &objp->one)", "xdrx_string(xdrs, &objp->name, 8)",
                                  "xdrx_bytes(xdrs, &objp->blob.blob_val, &objp->blob.blob_len, ~0)",
                                  "xdrwn_pt(buf, objp->grid, 3);", "xdrn_pt(xdrs, objp->grid, 3)",
                                  "xdra_pt(xdrs, &objp->more.more_val, &objp->more.more_len, 2)"})
        EXPECT_NE(text.find(call), std::string::npos) << call;
    // None of these may occur anywhere in the text, helpers included: they belong to the generic
    // route, in which an element's routine is passed along as a pointer instead of being called by
    // name.
    for (std::string_view generic : {"xdr_array", "xdr_vector", "xdr_pointer", "xdrproc_t", "calloc(count"})
        EXPECT_EQ(text.find(generic), std::string::npos) << generic;
    for (std::string_view helper : {"\nxdra_pt(XDR", "\nxdrp_pt(XDR", "\nxdrw_pt(unsigned"}) {
        // The newline in the pattern makes this the place of the definition; calls do not start a
        // line.
        std::size_t first = text.find(helper);
        EXPECT_NE(first, std::string::npos) << helper;
        // Starting one character past the first hit finds a second definition if there is one, so
        // npos here means it was written once.
        EXPECT_EQ(text.find(helper, first + 1), std::string::npos) << helper;
        // The file has to define a static helper ahead of the routine that calls it, and s is the
        // first struct here to need these.
        EXPECT_LT(first, text.find("\nxdri_s(XDR")) << helper;
    }
}

// A struct whose last member points to the struct itself is walked along
// that pointer; every other type that may nest counts its depth in the
// one counter of the file, shared by all types.
TEST(ModernXdrGenerator, ListsAreWalkedAndNestingCountsOneDepthForAllTypes) {
    ModernDialect modern;
    // The expected loop replaces a call per node. For freeing, next is read before link is
    // released, and the first node, objp, is not freed because the caller owns it: a list of three
    // gives two calls of free. Otherwise a bool follows each value to say whether another node
    // comes, so a list of two is moved as value, TRUE, value, FALSE. When more is true and there
    // is no node to fill, calloc makes a zeroed one, whose own next is therefore NULL on the
    // following round.
    const std::string walk =
        "\tstruct node *link = objp;\n"
        "\tstruct node *next;\n"
        "\tbool_t more;\n"
        "\n"
        "\tfor (;;) {\n" +
        statement("xdr_int(xdrs, &link->value)", 2) +
        "\t\tnext = link->next;\n"
        "\t\tif (xdrs->x_op == XDR_FREE) {\n"
        "\t\t\tlink->next = NULL;\n"
        "\t\t\tif (link != objp) {\n"
        "\t\t\t\tfree(link);\n"
        "\t\t\t}\n"
        "\t\t\tif (next == NULL) {\n"
        "\t\t\t\treturn (TRUE);\n"
        "\t\t\t}\n"
        "\t\t\tlink = next;\n"
        "\t\t\tcontinue;\n"
        "\t\t}\n"
        "\t\tmore = next != NULL;\n" +
        statement("xdr_bool(xdrs, &more)", 2) +
        "\t\tif (!more) {\n"
        "\t\t\tlink->next = NULL;\n"
        "\t\t\treturn (TRUE);\n"
        "\t\t}\n"
        "\t\tif (next == NULL) {\n"
        "\t\t\tnext = calloc(1, sizeof(struct node));\n"
        "\t\t\tif (next == NULL) {\n"
        "\t\t\t\treturn (FALSE);\n"
        "\t\t\t}\n"
        "\t\t\tlink->next = next;\n"
        "\t\t}\n"
        "\t\tlink = next;\n"
        "\t}\n"
        "}\n";
    // The link can be recorded with or without the struct keyword. Both must be recognised as a
    // pointer to the struct itself and give the same loop, which says struct node either way.
    for (const Declaration& link : {decl("node", "next", pointer), prefixed("struct", "node", "next", pointer)}) {
        std::string text = modern_xdr_of({make_struct("node", {decl("int", "value"), link})});
        // The search text runs from the head of xdri_node to its closing brace, so nothing may be
        // added to the function, a depth check included.
        EXPECT_NE(text.find("\nstatic bool_t\nxdri_node(XDR *xdrs, node *objp)\n{\n" + walk), std::string::npos) << text;
        // A loop does not nest calls however long the list is, so the list needs no counter and
        // none may be written.
        EXPECT_EQ(text.find("xdrx_depth"), std::string::npos);
    }
    // Here the walk does not apply: the pointer leads to the other struct and is not the last
    // member. a calls b and b calls a, so the calls nest as deep as the data does.
    std::string text = modern_xdr_of({make_struct("a", {decl("b", "next", pointer), decl("int", "value")}),
                                      make_struct("b", {decl("a", "next", pointer), decl("int", "value")})});
    // The limit is tested before the counter goes up, so a refusal leaves the counter as it was.
    // The result is kept in done so that the counter comes down again whether xdrc_a succeeded or
    // failed; returning straight from the call would leave it one too high for later calls.
    const std::string guard =
        "{\n\tbool_t done;\n\n"
        "\tif (xdrx_depth == XDR_DEPTH_LIMIT) {\n\t\treturn (FALSE);\n\t}\n"
        "\t++xdrx_depth;\n\tdone = xdrc_a(xdrs, objp);\n\t--xdrx_depth;\n\treturn (done);\n}\n";
    EXPECT_NE(text.find(guard), std::string::npos) << text;
    // One counter has to cover both types: data that goes a, b, a has depth 3, whereas a counter
    // for each type would see only 2 and 1.
    std::size_t counter = text.find("XDR_DEPTH_STORAGE unsigned int xdrx_depth;");
    EXPECT_NE(counter, std::string::npos);
    // Searches past the declaration just found, so a second counter, say one for b, would be
    // caught.
    EXPECT_EQ(text.find("XDR_DEPTH_STORAGE", counter + 1), std::string::npos);
    // The routine for b has the same shape as the guard above; with a single declaration in the
    // text, both count in the same variable.
    EXPECT_NE(text.find("done = xdrc_b(xdrs, objp);"), std::string::npos);
}

// ---- client stubs -----------------------------------------------------------

std::string stub(const std::string& head, const std::string& name, const std::string& argument,
                 const std::string& declaration, const std::string& call, const std::string& address,
                 bool is_void = false) {
    // Builds one expected stub. head, argument and declaration each end in a space, and the stars
    // are added here: head "int " gives int * as the result type. address is & for an ordinary
    // result and empty for a fixed array, whose name already yields a pointer. res is static
    // because its address is returned and must outlive the call; it is also overwritten by the
    // next call. For a void result is_void adds a cast, so success still returns a pointer that
    // differs from NULL.
    return "\n" + head + "*\n" + name + "(" + argument + "*argp, CLIENT *clnt)\n{\n\tstatic " + declaration +
           "res;\n\n\tbzero(" + address + "res, sizeof(res));\n\tif (clnt_call(clnt, " + call + ", " + address +
           "res, TIMEOUT) != RPC_SUCCESS) {\n\t\treturn (NULL);\n\t}\n" +
           (is_void ? "\treturn ((void *)" + address + "res);\n" : "\treturn (" + address + "res);\n") + "}\n\n";
}

// struct timeval holds seconds, then microseconds, so this is 25 seconds. The stubs hand it to
// clnt_call by this name, so it must stand before them.
const std::string timeout_line = "\nstatic struct timeval TIMEOUT = { 25, 0 };\n";

// Written out in full so as not to depend on stub(). Strings go through xdr_wrapstring because
// clnt_call calls an XDR routine with just the stream and the object, while xdr_string also needs
// a maximum length. The object is the address of the char pointer, hence char **argp without an &
// and &res with one.
TEST(ClientGenerator, TheWorkedEchoExample) {
    EXPECT_EQ(client_of({make_program("P", "1", {{"V", "1", {proc("string", "ECHO", "string", "1")}}})}),
              timeout_line +
                  "\n"
                  "char **\n"
                  "echo_1(char **argp, CLIENT *clnt)\n"
                  "{\n"
                  "\tstatic char *res;\n"
                  "\n"
                  "\tbzero(&res, sizeof(res));\n"
                  "\tif (clnt_call(clnt, ECHO, xdr_wrapstring, argp, xdr_wrapstring, &res, TIMEOUT) != RPC_SUCCESS) {\n"
                  "\t\treturn (NULL);\n"
                  "\t}\n"
                  "\treturn (&res);\n"
                  "}\n"
                  "\n");
}

// Reset stays in this case as the procedure number in the call, but the function is reset_1. The
// same procedure in V2 needs its own function, reset_2, as the version number is part of the name.
TEST(ClientGenerator, ResultAndArgumentForms) {
    // For the array type vec three spellings meet in one stub: result and argument are int *, the
    // static is declared vec res so that sizeof(res) covers all 10 elements, and res is passed
    // without &. void has no object to declare, so its static is a char. A union argument is
    // written struct shape, since a union of the language becomes a C struct that holds the
    // discriminant beside the union.
    check_cases(
        {
            {"no program: the time-out line only", {make_const("A", "1")}, timeout_line},
            {"every result form in two versions",
             {make_typedef("vec", "int", fixed, "10"), make_typedef("blob", "opaque", fixed, "16"),
              make_program("P", "1",
                           {{"V1", "1",
                             {proc("void", "Reset", "void", "1"), proc("foo", "GETF", "int", "2", "struct"),
                              proc("color", "HUE", "shape", "3", "enum", "union"), proc("vec", "GETV", "vec", "4"),
                              proc("blob", "BLOB", "void", "5"), proc("bool", "OK", "bool", "6")}},
                            {"V2", "2", {proc("void", "Reset", "void", "1")}}})},
             timeout_line + stub("void ", "reset_1", "void ", "char ", "Reset, xdr_void, argp, xdr_void", "&", true) +
                 stub("struct foo ", "getf_1", "int ", "struct foo ", "GETF, xdr_int, argp, xdr_foo", "&") +
                 stub("enum color ", "hue_1", "struct shape ", "enum color ", "HUE, xdr_shape, argp, xdr_color", "&") +
                 stub("int ", "getv_1", "int ", "vec ", "GETV, xdr_vec, argp, xdr_vec", "") +
                 stub("char ", "blob_1", "void ", "blob ", "BLOB, xdr_void, argp, xdr_blob", "") +
                 stub("bool_t ", "ok_1", "bool_t ", "bool_t ", "OK, xdr_bool, argp, xdr_bool", "&") +
                 stub("void ", "reset_2", "void ", "char ", "Reset, xdr_void, argp, xdr_void", "&", true)},
        },
        client_of);
}

// ---- server skeleton --------------------------------------------------------

std::string server_of(const std::vector<Definition>& definitions, const std::vector<std::string>& transports,
                      bool with_main = true) {
    // Runs once, after the whole list is read, and calls the emitters in the order in which their
    // parts must stand in the file.
    return emit_after_all(definitions, [&](Emission& e) {
        // In this mode transports is ignored, and the empty storage class makes the dispatch
        // routines visible to a main kept elsewhere.
        if (!with_main) {
            emit_dispatch_routines(e, "");
            return;
        }
        // The opening also declares the dispatch routines, because the transport setups name them
        // and their definitions come after main.
        emit_main_opening(e);
        // One setup for each entry, in the order given and without dropping repeats, as the test
        // with udp twice shows.
        for (const std::string& transport : transports) emit_transport_setup(e, transport);
        emit_main_closing(e);
        emit_dispatch_routines(e, "static");
    });
}

// The two versions differ on purpose. V1 has no procedure numbered 0, so its dispatch routine must
// answer NULLPROC itself; RESET in V2 is numbered 0 and takes that place. Each version also has
// one procedure with an argument and one without, which shows which of them get a member in the
// argument union.
std::vector<Definition> two_version_program() {
    return {make_program("KV", "0x20000101",
                         {{"V1", "1", {proc("string", "ECHO", "string", "1"), proc("void", "PING", "void", "2")}},
                          {"V2", "2",
                           {proc("void", "RESET", "void", "0"), proc("foo", "PUT", "shape", "1", "struct", "union")}}})};
}

// The old port mappings of both versions are removed before any transport is made, since
// svc_register fails when the port mapper still holds a mapping for the same program, version and
// protocol under another port. Each transport is then registered for every version, two by two, so
// four registrations are expected here. svc_run comes last because it does not return in normal
// service. The blank line before each transp = belongs to the transport's setup, not to the
// opening.
const std::string kv_main =
    "\n"
    "static void kv_1(struct svc_req *rqstp, SVCXPRT *transp);\n"
    "\n"
    "static void kv_2(struct svc_req *rqstp, SVCXPRT *transp);\n"
    "\n"
    "\n"
    "void main(void)\n"
    "{\n"
    "\tSVCXPRT *transp;\n"
    "\n"
    "\tpmap_unset(KV, V1);\n"
    "\tpmap_unset(KV, V2);\n"
    "\n"
    "\ttransp = svcudp_create(RPC_ANYSOCK);\n"
    "\tif (transp == NULL) {\n"
    "\t\tfprintf(stderr, \"cannot create udp service.\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\tif (!svc_register(transp, KV, V1, kv_1, IPPROTO_UDP)) {\n"
    "\t\tfprintf(stderr, \"unable to register (KV, V1, udp).\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\tif (!svc_register(transp, KV, V2, kv_2, IPPROTO_UDP)) {\n"
    "\t\tfprintf(stderr, \"unable to register (KV, V2, udp).\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\n"
    "\ttransp = svctcp_create(RPC_ANYSOCK, 0, 0);\n"
    "\tif (transp == NULL) {\n"
    "\t\tfprintf(stderr, \"cannot create tcp service.\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\tif (!svc_register(transp, KV, V1, kv_1, IPPROTO_TCP)) {\n"
    "\t\tfprintf(stderr, \"unable to register (KV, V1, tcp).\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\tif (!svc_register(transp, KV, V2, kv_2, IPPROTO_TCP)) {\n"
    "\t\tfprintf(stderr, \"unable to register (KV, V2, tcp).\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "\tsvc_run();\n"
    "}\n";

// The part after the cases, the same for each version. argument is zeroed first because an XDR
// decoder allocates memory where it finds a null pointer and would otherwise write through
// whatever the stack held. A NULL result sends no reply. The arguments are freed after the reply,
// as a procedure may return a pointer into them. A number that no case lists ends in svcerr_noproc
// and does not reach the decoding.
const std::string dispatch_tail =
    "\tdefault:\n"
    "\t\tsvcerr_noproc(transp);\n"
    "\t\treturn;\n"
    "\t}\n"
    "\tbzero(&argument, sizeof(argument));\n"
    "\tif (!svc_getargs(transp, xdr_argument, &argument)) {\n"
    "\t\tsvc_freeargs(transp, xdr_argument, &argument);\n"
    "\t\tsvcerr_decode(transp);\n"
    "\t\treturn;\n"
    "\t}\n"
    "\tresult = (*local)(&argument, rqstp);\n"
    "\tif (result != NULL && !svc_sendreply(transp, xdr_result, result)) {\n"
    "\t\tsvcerr_systemerr(transp);\n"
    "\t}\n"
    "\tif (!svc_freeargs(transp, xdr_argument, &argument)) {\n"
    "\t\tfprintf(stderr, \"unable to free arguments\\n\");\n"
    "\t\texit(1);\n"
    "\t}\n"
    "}\n"
    "\n";

// Follows the argument union and opens the switch. The empty parentheses leave the parameters
// unspecified, so one set of variables can hold routines of different types, and each case fills
// in the three pointers the tail then uses.
const std::string dispatch_locals =
    "\tchar *result;\n"
    "\tbool_t (*xdr_argument)(), (*xdr_result)();\n"
    "\tchar *(*local)();\n"
    "\n"
    "\tswitch (rqstp->rq_proc) {\n";

// The expected dispatch routines of two_version_program(). storage needs its trailing space here,
// "static " or "", although the generator itself is given the bare word.
std::string kv_dispatch(const std::string& storage) {
    // The union has a member for each procedure that takes an argument: echo_1_arg in the first
    // routine, put_2_arg in the second, nothing for PING or RESET. A case selects its routines and
    // breaks to the shared tail, while NULLPROC replies at once and returns. kv_1 has that case
    // and kv_2 does not, because RESET already covers number 0.
    return "\n" + storage +
           "void\n"
           "kv_1(struct svc_req *rqstp, SVCXPRT *transp)\n"
           "{\n"
           "\tunion {\n"
           "\t\tchar *echo_1_arg;\n"
           "\t} argument;\n" +
           dispatch_locals +
           "\tcase NULLPROC:\n"
           "\t\tsvc_sendreply(transp, xdr_void, NULL);\n"
           "\t\treturn;\n"
           "\n"
           "\tcase ECHO:\n"
           "\t\txdr_argument = xdr_wrapstring;\n"
           "\t\txdr_result = xdr_wrapstring;\n"
           "\t\tlocal = (char *(*)()) echo_1;\n"
           "\t\tbreak;\n"
           "\n"
           "\tcase PING:\n"
           "\t\txdr_argument = xdr_void;\n"
           "\t\txdr_result = xdr_void;\n"
           "\t\tlocal = (char *(*)()) ping_1;\n"
           "\t\tbreak;\n"
           "\n" +
           dispatch_tail + "\n" + storage +
           "void\n"
           "kv_2(struct svc_req *rqstp, SVCXPRT *transp)\n"
           "{\n"
           "\tunion {\n"
           "\t\tstruct shape put_2_arg;\n"
           "\t} argument;\n" +
           dispatch_locals +
           "\tcase RESET:\n"
           "\t\txdr_argument = xdr_void;\n"
           "\t\txdr_result = xdr_void;\n"
           "\t\tlocal = (char *(*)()) reset_2;\n"
           "\t\tbreak;\n"
           "\n"
           "\tcase PUT:\n"
           "\t\txdr_argument = xdr_shape;\n"
           "\t\txdr_result = xdr_foo;\n"
           "\t\tlocal = (char *(*)()) put_2;\n"
           "\t\tbreak;\n"
           "\n" +
           dispatch_tail;
}

// Fixes the joint between the two parts as well: main's closing brace is followed by one blank
// line and then the first dispatch routine. static must agree with the declarations that main's
// text begins with.
TEST(ServerGenerator, MainOnBothTransportsThenStaticDispatchRoutines) {
    EXPECT_EQ(server_of(two_version_program(), {"udp", "tcp"}), kv_main + kv_dispatch("static "));
}

// The text has to begin with the first dispatch routine: without a main there are no declarations
// ahead of it either.
TEST(ServerGenerator, DispatchRoutinesAloneHaveNoStorageClass) {
    EXPECT_EQ(server_of(two_version_program(), {}, false), kv_dispatch(""));
}

TEST(ServerGenerator, ProcedureNumberedZeroInAnyNotationServesTheNullProcedure) {
    // A NULLPROC case beside a procedure numbered 0 would repeat the case label.
    struct Row {
        // The number as written in the source. The generator gets it as text, so its notation
        // survives to the comparison with zero.
        std::string number;
        // True when the number is not recognised as zero, which leaves NULLPROC to the generated
        // case.
        bool has_nullproc_case;
    };
    // Zero counts in decimal, octal and hexadecimal, with any number of digits and with a minus
    // sign. 10 and 0x10 guard against a test that stops at a leading or trailing 0. 0x and - have
    // no digit after the prefix and so are not zero, and ZERO is a name, whose value the generator
    // does not have.
    for (const Row& row : std::vector<Row>{{"0", false}, {"00", false}, {"0x0", false}, {"0x000", false},
                                           {"-0", false}, {"1", true}, {"10", true}, {"0x10", true},
                                           {"0x", true}, {"-", true}, {"ZERO", true}}) {
        // Dispatch routines alone are enough, as the case labels are in them; the program's one
        // procedure gets its number from the row.
        std::string text =
            server_of({make_program("P", "1", {{"V", "1", {proc("void", "NOP", "void", row.number)}}})}, {}, false);
        // Compares the two truth values, so a missing case and an unwanted one both fail, with the
        // notation shown.
        EXPECT_EQ(text.find("\tcase NULLPROC:\n") != std::string::npos, row.has_nullproc_case) << row.number;
        // The procedure's own case must be there in each row, so leaving out NULLPROC never
        // removes the service for number 0.
        EXPECT_NE(text.find("\tcase NOP:\n"), std::string::npos) << row.number;
    }
}

TEST(ServerGenerator, VoidOnlyVersionHasFillerAndNoProgramStillHasMain) {
    // Its one procedure has no argument, so nothing would go into the argument union. C requires a
    // member there, and the tail still takes the union's address and size, hence the filler.
    std::string text = server_of({make_program("P", "1", {{"V", "1", {proc("void", "NOP", "void", "1")}}})}, {"tcp"});
    EXPECT_NE(text.find("\tunion {\n\t\tint fill;\n\t} argument;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ttransp = svctcp_create(RPC_ANYSOCK, 0, 0);\n"), std::string::npos);
    EXPECT_NE(text.find("IPPROTO_TCP)) {\n"), std::string::npos);
    // Nothing of a transport that was not asked for may appear, neither its setup nor its name in
    // a message.
    EXPECT_EQ(text.find("udp"), std::string::npos);

    // Without a program there is nothing to declare, unset or register, but main, the transports
    // and svc_run are still written. Asking for udp twice gives the same setup twice.
    EXPECT_EQ(server_of({make_const("A", "1")}, {"udp", "udp"}),
              "\n\nvoid main(void)\n{\n\tSVCXPRT *transp;\n\n"
              "\n\ttransp = svcudp_create(RPC_ANYSOCK);\n\tif (transp == NULL) {\n"
              "\t\tfprintf(stderr, \"cannot create udp service.\\n\");\n\t\texit(1);\n\t}\n"
              "\n\ttransp = svcudp_create(RPC_ANYSOCK);\n\tif (transp == NULL) {\n"
              "\t\tfprintf(stderr, \"cannot create udp service.\\n\");\n\t\texit(1);\n\t}\n"
              "\tsvc_run();\n}\n");
    // With main left out as well, nothing remains to write, not even a newline.
    EXPECT_EQ(server_of({make_const("A", "1")}, {}, false), "");
}

}  // namespace

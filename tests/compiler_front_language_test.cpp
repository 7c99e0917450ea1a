// The constructs of today's definition files: the 64-bit and 128-bit
// types, labels sharing an arm and bodies written inline, each read the
// way the kit reads it wherever the kit accepts the input.
#include <gtest/gtest.h>

#include <ostream>

#include "compiler_front_support.h"

namespace {

// Runs stubwright on small definition files and checks the C text it writes. A table row gives the
// options, the input and a piece of the output. The parameterised test writes the input to in.x in
// a scratch folder, runs the program there and searches standard output for the piece. Rows
// without --modern cover the kit's dialect, rows with it the modern one. The plain tests after the
// table cover what one search cannot: that a full run agrees with single passes, and that some
// inputs are refused with status 1.
struct FormCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    std::string name;
    std::vector<std::string> options;  // before "in.x"
    std::string input;
    std::string expected;  // a piece of the output, byte for byte
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in FormCase's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class LanguageForm : public testing::TestWithParam<FormCase> {};

TEST_P(LanguageForm, IsWrittenAsExpected) {
    ScratchDir dir;
    write_file(dir / "in.x", GetParam().input);
    // A copy, because GetParam() returns a const reference and the file name still has to be added
    // at the end.
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back("in.x");
    RunResult result = run_stubwright(dir, arguments);
    // Stops here on a failed run, so that the error text is shown rather than a missing piece of
    // output.
    ASSERT_EQ(result.status, 0) << result.err;
    // Only a piece has to match, so a row stays valid when text elsewhere in the output changes.
    // Tabs and line ends inside the piece count, and the whole output is printed on a mismatch.
    EXPECT_NE(result.out.find(GetParam().expected), std::string::npos) << result.out;
}

// Each of these option lists selects a single pass and names no output file, so the text arrives
// on standard output, where the test looks for it.
const std::vector<std::string> kit_header = {"-h"};
const std::vector<std::string> modern_header = {"--modern", "-h"};
const std::vector<std::string> kit_routines = {"-c"};
const std::vector<std::string> modern_routines = {"--modern", "-c"};

// Wraps one procedure in version 1 of program 2. The caller supplies the procedure's own number
// and semicolon: "int f(int) = 1;" gives "program P { version V { int f(int) = 1; } = 1; } = 2;".
// The version number is what shows up as the suffix in expected names such as f_1 and f_1_svc.
std::string version_with(const std::string& procedure) {
    return "program P { version V { " + procedure + " } = 1; } = 2;\n";
}

// Three labels lead to one arm, so the header must declare "a" once and the routine must stack the
// three case lines over one xdr_int call. Label 4 is void and gets a bare break. As no default is
// declared, any other value of k must make the routine return FALSE.
const std::string shared_arm =
    "union u switch (int k) { case 1: case 2: case 3: int a; case 4: void; };\n";
// Two levels deep, so that names build up along the path: the enum becomes s_in_e, the inner
// struct s_in. The innermost has to be written first, since C needs each type before its use. The
// member "after" shows that the outer struct carries on once the inline body ends.
const std::string nested_bodies =
    "struct s { struct { int x; enum { A = 0 } e; } in; int after; };\n";

// Rows are independent, so their order is free. In the modern routines a 64-bit value travels as
// two 32-bit words, high word first: 0x0000000100000002 puts 1 at buf and 2 at buf + 4, and
// decoding shifts the first word back up by 32 before joining them.
INSTANTIATE_TEST_SUITE_P(
    Forms, LanguageForm,
    testing::Values(
        // Where "hyper" can be the name a plain "unsigned" declares, it is.
        FormCase{"UnsignedThenMemberNamedHyper", kit_header, "struct s { unsigned hyper; };",
                 "struct s {\n\tu_int hyper;\n};"},
        FormCase{"UnsignedArrayNamedHyper", kit_header, "struct s { unsigned hyper[3]; unsigned hyper<>; };",
                 "\tu_int hyper[3];\n\tstruct {\n\t\tu_int hyper_len;\n\t\tu_int *hyper_val;\n\t} hyper;\n"},
        FormCase{"UnsignedDiscriminantNamedHyper", kit_header,
                 "union u switch (unsigned hyper) { case 1: int a; };", "struct u {\n\tu_int hyper;\n"},
        FormCase{"UnsignedTypedefNamedHyper", kit_header, "typedef unsigned hyper;", "typedef u_int hyper;\n"},
        FormCase{"ProcedureNamedHyper", kit_header, version_with("unsigned hyper(int) = 1;"),
                 "extern u_int *hyper_1();\n"},
        // Before a name, "*" or in an argument list it is the 64-bit type.
        FormCase{"KitHyperKeepsItsName", kit_header, "struct s { hyper a; hyper *b; };",
                 "\thyper a;\n\thyper *b;\n"},
        FormCase{"KitUnsignedHyper", kit_header, "struct s { unsigned hyper a; unsigned hyper *b; };",
                 "\tu_quad_t a;\n\tu_quad_t *b;\n"},
        FormCase{"KitUnsignedHyperRoutine", kit_routines, "struct s { unsigned hyper a; quadruple q; };",
                 "\tif (!xdr_u_quad_t(xdrs, &objp->a)) {\n\t\treturn (FALSE);\n\t}\n"
                 "\tif (!xdr_quadruple(xdrs, &objp->q)) {\n"},
        FormCase{"KitUnsignedHyperArgument", kit_header, version_with("unsigned hyper f(unsigned hyper) = 1;"),
                 "extern u_quad_t *f_1();\n"},
        FormCase{"ModernHyper", modern_header,
                 "struct s { hyper a; unsigned hyper b<4>; quadruple c[2]; };",
                 "\tint64_t a;\n\tstruct {\n\t\tu_int b_len;\n\t\tuint64_t *b_val;\n\t} b;\n"
                 "\tquadruple_t c[2];\n"},
        FormCase{"ModernHyperTypedefAndArgument", modern_header,
                 "typedef unsigned hyper big;\n" + version_with("hyper f(unsigned hyper) = 1;"),
                 "typedef uint64_t big;\n"},
        FormCase{"ModernHyperProcedure", modern_header, version_with("hyper f(unsigned hyper) = 1;"),
                 "extern int64_t *f_1(uint64_t *argp, CLIENT *clnt);\n"},
        FormCase{"ModernHyperRoutines", modern_routines,
                 "struct s { hyper a; unsigned hyper *b; quadruple c; };",
                 "\t\t\tif (!xdr_int64_t(xdrs, &objp->a)) {\n\t\t\t\treturn (FALSE);\n\t\t\t}\n"
                 "\t\t} else if (xdrs->x_op == XDR_ENCODE) {\n"
                 "\t\t\txdrx_put32(buf, (uint32_t)((uint64_t)objp->a >> 32)); xdrx_put32(buf + 4, (uint32_t)objp->a);\n"
                 "\t\t} else {\n"
                 "\t\t\tobjp->a = (int64_t)(((uint64_t)xdrx_get32(buf) << 32) | xdrx_get32(buf + 4));\n\t\t}\n\t}\n"
                 "\tif (!xdrp_u_quad_t(xdrs, &objp->b)) {\n"
                 "\t\treturn (FALSE);\n\t}\n\tif (!xdr_quadruple_t(xdrs, &objp->c)) {\n"},
        FormCase{"ModernQuadrupleIsDefinedBeforeItsFirstUse", modern_header,
                 "const N = 1;\nstruct s { quadruple c; };", "#define N 1\n\n#ifndef XDR_QUADRUPLE_T_DEFINED\n"},
        // Labels that share an arm: one member, one arm with every label.
        FormCase{"KitSharedArmHeader", kit_header, shared_arm, "\tunion {\n\t\tint a;\n\t} u_u;\n"},
        FormCase{"KitSharedArmRoutine", kit_routines, shared_arm,
                 "\tcase 1:\n\tcase 2:\n\tcase 3:\n\t\tif (!xdr_int(xdrs, &objp->u_u.a)) {\n\t\t\treturn (FALSE);\n"
                 "\t\t}\n\t\tbreak;\n\tcase 4:\n\t\tbreak;\n\tdefault:\n\t\treturn (FALSE);\n"},
        FormCase{"ModernSharedArmRoutine", modern_routines, shared_arm,
                 "\tcase 1:\n\tcase 2:\n\tcase 3:\n\t\tif (!xdr_int(xdrs, &objp->u_u.a)) {\n"},
        // Inline bodies: named after where they stand, defined before.
        FormCase{"KitNestedBodies", kit_header, nested_bodies,
                 "enum s_in_e {\n\tA = 0,\n};\ntypedef enum s_in_e s_in_e;\nbool_t xdr_s_in_e(XDR *xdrs, s_in_e *objp);\n\n\n"
                 "struct s_in {\n\tint x;\n\ts_in_e e;\n};\ntypedef struct s_in s_in;\nbool_t xdr_s_in(XDR *xdrs, s_in *objp);\n\n\n"
                 "struct s {\n\ts_in in;\n\tint after;\n};\n"},
        FormCase{"ModernNestedBodies", modern_routines, nested_bodies,
                 "\t\tif (!xdri_s_in_e(xdrs, &objp->e)) {\n"},
        FormCase{"UnionBodyAsArm", kit_header,
                 "union u switch (int k) { case 1: union switch (bool b) { case TRUE: int x; } inner<2>; };",
                 "struct u_inner {\n\tbool_t b;\n\tunion {\n\t\tint x;\n\t} u_inner_u;\n};\n"},
        FormCase{"EnumBodyAsDiscriminant", kit_header,
                 "union u switch (enum { ON = 1, OFF = 0 } k) { case ON: int x; case OFF: void; };",
                 "typedef enum u_k u_k;\nbool_t xdr_u_k(XDR *xdrs, u_k *objp);\n\n\nstruct u {\n\tu_k k;\n"},
        FormCase{"TypedefOfABodyIsTheBody", kit_header, "typedef struct { int a; } t;",
                 "\nstruct t {\n\tint a;\n};\ntypedef struct t t;\nbool_t xdr_t(XDR *xdrs, t *objp);\n\n"},
        // Several arguments: separate parameters, one record on the wire.
        FormCase{"ModernSeveralArgumentsRecord", modern_header, version_with("int f(int, string, struct s) = 1;"),
                 "struct f_1_argument {\n\tint arg1;\n\tchar *arg2;\n\tstruct s arg3;\n};\n"
                 "typedef struct f_1_argument f_1_argument;\n"},
        FormCase{"ModernSeveralArgumentsPrototypes", modern_header, version_with("int f(int, hyper) = 1;"),
                 "extern int *f_1(int *arg1, int64_t *arg2, CLIENT *clnt);\n"
                 "extern int *f_1_svc(int *arg1, int64_t *arg2, struct svc_req *rqstp);\n"},
        FormCase{"ModernSeveralArgumentsServer", {"--modern", "-m"}, version_with("int f(int, hyper) = 1;"),
                 "\t\txdr_argument = (xdrproc_t)xdr_f_1_argument;\n"},
        FormCase{"TypedefOfBodyArray", modern_header, "typedef struct { int a; } t<4>;",
                 "typedef struct t_element t_element;\nbool_t xdr_t_element(XDR *xdrs, t_element *objp);\n\n\n"
                 "typedef struct {\n\tu_int t_len;\n\tt_element *t_val;\n} t;\n"}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

// Every pass sees an inline body as a definition of its own: the client
// stubs and the server of a program that uses one build on it.
TEST(InlineBodies, EveryPassSeesTheSameDefinitions) {
    ScratchDir dir;
    // The "%" line sits between the struct and the program, so text passed through is compared
    // along with the definitions.
    write_file(dir / "in.x", "struct s { struct { int x; } in; };\n%/* after s */\n"
                             "program P { version V { s f(s) = 1; } = 1; } = 2;\n");
    // Without a pass option the run writes all four files, which the loop then reads back.
    RunResult all = run_stubwright(dir, {"--modern", "in.x"});
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* option : {"-h", "-c", "-l", "-m"}) {
        // With a pass option the same text goes to standard output instead, leaving the files of
        // the full run in place for the comparison.
        RunResult one = run_stubwright(dir, {"--modern", option, "in.x"});
        ASSERT_EQ(one.status, 0) << one.err;
        // The last branch takes whatever is not -h, -c or -l, so another option added to the loop
        // needs a branch of its own here, or it would be compared with the server file.
        std::string written = std::string(option) == "-h"   ? read_file(dir / "in.h")
                              : std::string(option) == "-c" ? read_file(dir / "in_xdr.c")
                              : std::string(option) == "-l" ? read_file(dir / "in_clnt.c")
                                                            : read_file(dir / "in_svc.c");
        // Compares from the first blank line of the single pass's output to its end, leaving the
        // lines above it out. Output without a blank line makes substr throw std::out_of_range,
        // which also fails the test.
        EXPECT_NE(written.find(one.out.substr(one.out.find("\n\n"))), std::string::npos) << option;
    }
    // The member must use the name given to the inline body, and the typedef must follow the
    // struct directly.
    EXPECT_NE(read_file(dir / "in.h").find("s_in in;\n};\ntypedef struct s s;\n"), std::string::npos);
}

// The kit takes the words for names, and its dialect keeps them so; the
// modern dialect, which writes them as the language's types, refuses a
// type of either name.
TEST(TypeNames, HyperAndQuadrupleNameNoTypeInTheModernDialect) {
    ScratchDir dir;
    // One input for each way of defining a type: typedef, struct, enum and union.
    for (const char* input : {"typedef int hyper;", "struct quadruple { int a; };", "enum hyper { A = 1 };",
                              "union quadruple switch (int k) { case 1: int a; };"}) {
        write_file(dir / "in.x", input);
        RunResult modern = run_stubwright(dir, {"--modern", "-h", "in.x"});
        // EXPECT rather than ASSERT, so that one input going wrong does not hide the results of
        // the others.
        EXPECT_EQ(modern.status, 1) << input;
        // The searched text starts after the name, so it fits both words.
        EXPECT_NE(modern.err.find(" is a type of the language, not a name for one\n"), std::string::npos) << modern.err;
        // The same file must pass in the kit's dialect, which shows that the refusal comes from
        // the dialect and not from a mistake in the input.
        RunResult kit = run_stubwright(dir, {"-h", "in.x"});
        EXPECT_EQ(kit.status, 0) << input << kit.err;
    }
}

TEST(SeveralArguments, NoneOfThemIsVoid) {
    ScratchDir dir;
    // The void comes second, after a valid argument, so the check has to reach beyond the first
    // one.
    write_file(dir / "in.x", version_with("int f(int, void) = 1;"));
    RunResult result = run_stubwright(dir, {"--modern", "-h", "in.x"});
    EXPECT_EQ(result.status, 1);
    // The message must be the last thing on standard error. What stands before the colon is left
    // open.
    EXPECT_TRUE(result.err.ends_with(": illegal argument type\n")) << result.err;
}

}  // namespace

// The grammar: every form the parser accepts and every message it gives.
#include <gtest/gtest.h>

#include <ostream>

#include "compiler_front_support.h"

namespace {

// "??????", the word for the kinds without a name of their own.
const std::string unnamed(6, '?');

// Wraps one procedure in the smallest program around it. The procedure brings its own number and
// semicolon, so a case can leave either out: "int f(int) 1;" becomes "program p { version v { int
// f(int) 1; } = 1; } = 2;", where the missing '=' is the only fault.
const std::string version_with(const std::string& procedure) {
    return "program p { version v { " + procedure + " } = 1; } = 2;\n";
}

// The parameter is the whole text of one input file, not a single definition.
class AcceptedInput : public testing::TestWithParam<std::string> {};

// Only the status and the error stream are compared. The generated header is not looked at, so a
// change in the output text does not show up here.
TEST_P(AcceptedInput, IsReadWithoutError) {
    ScratchDir dir;
    RunResult result = run_header_on(dir, GetParam());
    EXPECT_EQ(result.status, 0);
    // A warning on an accepted input fails the test too, even when the status is 0.
    EXPECT_EQ(result.err, "");
}

// Adjacent literals join into one input and only a comma starts the next, so the first line holds
// two cases, the empty file and the lone comment. No name generator is given, so gtest names the
// cases by position, and one inserted in the middle renumbers those after it. Several inputs use
// names they never define, such as N, x and foo, because the parser does not ask for a definition.
// "struct 5 { 7 8; };" shows that a number is taken wherever an identifier may stand.
INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedInput,
    testing::Values(
        "", "/* only a comment */\n\n",
        "const a = 1;\nconst b = x;\nconst c = \"text\";\nconst d = 0x10;\nconst e = -5;\n",
        "struct 5 { 7 8; };\n",
        "enum e { a };\nenum f { a, b = 2, c = x, d };\n",
        "union u switch (void) { case -1: void; default: void; };\n",
        "union u switch (enum e d) { case A: struct s x; case 2: opaque o[4]; case 3: int *p; "
        "};\n",
        "typedef opaque o<>;\ntypedef opaque p<8>;\ntypedef opaque q[N];\ntypedef string s<>;\n"
        "typedef string t<N>;\ntypedef struct s *sp;\ntypedef int a[4];\ntypedef foo bar;\n",
        "struct s { unsigned a; unsigned int b; unsigned short c; unsigned short int d; "
        "unsigned long e; unsigned long int f; unsigned char g; short int h; long int i; "
        "short j; long k; float l; double m; bool n; char o; int *p; union u q; };\n",
        "program P {\n version V {\n  void NULLPROC(void) = 0;\n  struct s F(union u) = 1;\n"
        " } = 1;\n version W {\n  string G(string) = 2;\n  unsigned H(unsigned long) = 3;\n"
        " } = 2;\n} = 0x20000001;\n"));

// The message is given without the location before it and the line end after it; the test adds ":
// " and the newline itself.
struct ErrorCase {
    std::string input;
    std::string message;
};
// gtest finds this through the argument's namespace, so it has to stay in the same namespace as
// ErrorCase. A failure then shows the input text instead of the object's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.input; }

// Each parameter pairs an input with the message of the first fault the parser meets in it.
class RefusedInput : public testing::TestWithParam<ErrorCase> {};

// Compares the end of the report only. The source line and the marker line before it are compared
// byte for byte in the tests of the report itself.
TEST_P(RefusedInput, EndsWithItsMessage) {
    ScratchDir dir;
    RunResult result = run_header_on(dir, GetParam().input);
    EXPECT_EQ(result.status, 1);
    // The leading ": " fixes where the message starts. Without it, "variable-length array
    // declaration expected" would also satisfy the cases that want "array declaration expected",
    // since the one ends with the other.
    std::string tail = ": " + GetParam().message + "\n";
    EXPECT_TRUE(result.err.ends_with(tail)) << result.err;
    // The first and the last location are the same one, so the parser stopped at the first error
    // and reported nothing after it. Both searches give npos if there is no location, so this
    // limits the number to one but does not ask for one.
    EXPECT_EQ(result.err.find("in.x, line "), result.err.rfind("in.x, line ")) << result.err;
}

// The messages show how the parser reads its tokens. After "const a =" it wants an identifier or a
// string constant, and the latter has no word of its own, hence the question marks; numbers count
// as identifiers there. The closing '>' of "string s<10;" has no word either. A struct or union
// body inside a declaration is refused at the token after the keyword or name: "struct inner {" is
// already a complete type, so the '{' stands where a '*' or a name is due.
INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedInput,
    testing::Values(
        ErrorCase{"switch", "definition keyword expected"},
        ErrorCase{"case", "definition keyword expected"},
        ErrorCase{"default", "definition keyword expected"},
        ErrorCase{"version", "definition keyword expected"},
        ErrorCase{"foo;", "definition keyword expected"},
        ErrorCase{"const a = 1;;", "definition keyword expected"},
        ErrorCase{"const a = 1", "expected ';'"},
        ErrorCase{"const = 1;", "expected 'identifier'"},
        ErrorCase{"const a 1;", "expected '='"},
        ErrorCase{"const a = ;", "expected 'identifier' or '" + unnamed + "'"},
        ErrorCase{"const a = {;", "expected 'identifier' or '" + unnamed + "'"},
        ErrorCase{"struct s { };", "expected type specifier"},
        ErrorCase{"struct s int a; };", "expected '{'"},
        ErrorCase{"struct s { int a };", "expected ';'"},
        ErrorCase{"struct s { int a; } x;", "expected ';'"},
        ErrorCase{"struct s { void; };", "voids allowed only inside union and program definitions"},
        ErrorCase{"typedef void t;", "voids allowed only inside union and program definitions"},
        ErrorCase{"typedef int;", "expected '*' or 'identifier'"},
        ErrorCase{"struct s { unsigned float x; };", "expected '*' or 'identifier'"},
        ErrorCase{"struct s { struct inner { int a; } x; };", "expected '*' or 'identifier'"},
        ErrorCase{"struct s { struct { int a; }; };", "expected '*' or 'identifier'"},
        ErrorCase{"struct s { union { case 1: int a; } u; };", "expected 'identifier'"},
        ErrorCase{"union u switch (int d) { case 1: case 2: };", "expected type specifier"},
        ErrorCase{"union u switch (int d) { case 1: default: int a; };", "expected type specifier"},
        ErrorCase{"struct s { int *a[3]; };", "no array-of-pointer declarations -- use typedef"},
        ErrorCase{"struct s { int *a<>; };", "no array-of-pointer declarations -- use typedef"},
        ErrorCase{"struct s { opaque a; };", "array declaration expected"},
        ErrorCase{"struct s { opaque *a; };", "array declaration expected"},
        ErrorCase{"struct s { string a; };", "variable-length array declaration expected"},
        ErrorCase{"struct s { string a[3]; };", "variable-length array declaration expected"},
        ErrorCase{"struct s { string *a; };", "variable-length array declaration expected"},
        ErrorCase{"struct s { int a[]; };", "constant or identifier expected"},
        ErrorCase{"struct s { int a[3; };", "expected ']'"},
        ErrorCase{"typedef string s<10;", "expected '" + unnamed + "'"},
        ErrorCase{"typedef string s<=>;", "constant or identifier expected"},
        ErrorCase{"struct s { , };", "expected type specifier"},
        ErrorCase{"union u { case 1: int a; };", "expected 'switch'"},
        ErrorCase{"union u switch int d) { case 1: int a; };", "expected '('"},
        ErrorCase{"union u switch (int d { case 1: int a; };", "expected ')'"},
        ErrorCase{"union u switch (int d) { };", "expected 'case'"},
        ErrorCase{"union u switch (int d) { case 1 int a; };", "expected ':'"},
        ErrorCase{"union u switch (int d) { case 1: int a; int b; };",
                  "expected 'case', 'default' or '}'"},
        ErrorCase{"union u switch (int d) { case 1: int a; default: int b; case 2: int c; };",
                  "expected '}'"},
        ErrorCase{"union u switch (int d) { case 1: int a; default int b; };", "expected ':'"},
        ErrorCase{"enum e { };", "expected 'identifier'"},
        ErrorCase{"enum e { a, };", "expected 'identifier'"},
        ErrorCase{"enum e { a b };", "expected ',', '}' or '='"},
        ErrorCase{"enum e { a = 1 b };", "expected ',' or '}'"},
        ErrorCase{"enum e { a = ; };", "constant or identifier expected"},
        ErrorCase{"program p { } = 1;", "expected 'version'"},
        ErrorCase{"program p { version v { } = 1; } = 2;", "expected type specifier"},
        ErrorCase{version_with("opaque f(int) = 1;"), "illegal result type"},
        ErrorCase{version_with("int f(opaque) = 1;"), "illegal argument type"},
        ErrorCase{version_with("int f(int *) = 1;"), "expected ')'"},
        ErrorCase{version_with("int f(int[3]) = 1;"), "expected ')'"},
        ErrorCase{version_with("int f(int x) = 1;"), "expected ')'"},
        ErrorCase{version_with("int f(int, int) = 1;"), "expected ')'"},
        ErrorCase{version_with("int f(struct { int a; }) = 1;"), "expected 'identifier'"},
        ErrorCase{version_with("struct { int a; } f(int) = 1;"), "expected 'identifier'"},
        ErrorCase{version_with("int f(unsigned hyper x) = 1;"), "expected ')'"},
        ErrorCase{version_with("int f(int) 1;"), "expected '='"},
        ErrorCase{version_with("int f(int) = ;"), "constant or identifier expected"},
        ErrorCase{version_with("int f(int) = 1"), "expected ';'"},
        ErrorCase{version_with("int (int) = 1;"), "expected 'identifier'"},
        ErrorCase{"program p { version v { int f(int) = 1; } 1; } = 2;", "expected '='"},
        ErrorCase{"program p { version v { int f(int) = 1; } = 1; x } = 2;",
                  "expected 'version' or '}'"},
        ErrorCase{"program p { version v { int f(int) = 1; } = 1; } 2;", "expected '='"},
        ErrorCase{"program p { version v { int f(int) = 1; } = 1; } = 2", "expected ';'"}));

// A union's discriminant: the value the generated code switches on.
struct DiscriminantCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and has
    // to be unique in the list.
    const char* title;
    std::string discriminant;  // between "switch (" and ")"
    std::string message;       // empty: accepted
};
// Prints the discriminant, since the title already stands in the test's name.
void PrintTo(const DiscriminantCase& c, std::ostream* os) { *os << c.discriminant; }

// One fixture serves accepted and refused discriminants; the message tells which is expected.
class Discriminant : public testing::TestWithParam<DiscriminantCase> {};

// The arm after the head is the same valid text for every case, so the outcome depends on the
// discriminant alone.
TEST_P(Discriminant, IsAPlainTypeAndName) {
    const DiscriminantCase& c = GetParam();
    // Kept apart from the rest of the line because the length of the marker is worked out from it.
    std::string head = "union u switch (" + c.discriminant + ")";
    ScratchDir dir;
    RunResult result = run_header_on(dir, head + " { case 1: int a; };\n");
    // An accepted discriminant leaves here, as the checks below expect a failed run.
    if (c.message.empty()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        return;
    }
    // The marker runs to an array's closing bracket, else to the ")" that
    // the parser looked at for a bracket after the name.
    bool array = c.discriminant.ends_with("]") || c.discriminant.ends_with(">");
    // The head ends with the ")", so its full length marks up to that bracket, and one less marks
    // up to the "]" or ">" before it. For "int d[3]" the head has 16 + 8 + 1 = 25 characters and
    // the marker 24; for "int *d" it has 16 + 6 + 1 = 23 and the marker 23.
    std::size_t marked = head.size() - (array ? 1 : 0);
    EXPECT_EQ(result.status, 1);
    // The input is a single line without tabs, so the report repeats it unchanged, and its columns
    // equal its byte positions.
    EXPECT_EQ(result.err, head + " { case 1: int a; };\n" + std::string(marked, '^') +
                              "\nin.x, line 1: " + c.message + "\n");
    // The refusal comes before any text of the union is written.
    EXPECT_EQ(result.out, "");
}

// The message for a declaration that is well formed but cannot be switched on.
const std::string refused = "illegal discriminant type";

// The last two cases carry other messages: a string or an opaque without brackets already breaks
// the rules for declarations, and that is reported instead of the discriminant. "kind d" is
// accepted although nothing defines kind.
INSTANTIATE_TEST_SUITE_P(
    Forms, Discriminant,
    testing::Values(DiscriminantCase{"Int", "int d", ""},
                    DiscriminantCase{"UnsignedLong", "unsigned long int d", ""},
                    DiscriminantCase{"Enum", "enum e d", ""},
                    DiscriminantCase{"Bool", "bool d", ""},
                    DiscriminantCase{"TypeName", "kind d", ""},
                    DiscriminantCase{"Void", "void", ""},
                    DiscriminantCase{"Pointer", "int *d", refused},
                    DiscriminantCase{"PointerToEnum", "enum e *d", refused},
                    DiscriminantCase{"FixedArray", "int d[3]", refused},
                    DiscriminantCase{"CountedArray", "int d<N>", refused},
                    DiscriminantCase{"CountedArrayWithoutBound", "int d<>", refused},
                    DiscriminantCase{"String", "string s<>", refused},
                    DiscriminantCase{"BoundedString", "string s<8>", refused},
                    DiscriminantCase{"FixedOpaque", "opaque o[4]", refused},
                    DiscriminantCase{"CountedOpaque", "opaque o<>", refused},
                    DiscriminantCase{"StringWithoutBound", "string s",
                                     "variable-length array declaration expected"},
                    DiscriminantCase{"OpaqueWithoutBound", "opaque o", "array declaration expected"}),
    [](const testing::TestParamInfo<DiscriminantCase>& info) { return info.param.title; });

}  // namespace

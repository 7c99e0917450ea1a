// The located error report: source line, marker line, name and line number,
// message, compared byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include "compiler_front_support.h"

namespace {

// The error stream and the output are both compared whole, so a case has to spell out every byte
// of them.
struct ReportCase {
    const char* title;
    std::string input;   // the input file's text
    std::string err;     // the whole report
    std::string out;     // what reached the output before the error
    std::string file = "in.x";
};

// Prints the title only, as one of the inputs has 40000 lines.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.title; }

class ErrorReport : public testing::TestWithParam<ReportCase> {};

// Writes the input and runs the compiler directly, because the input's name differs between cases
// and is part of the expected report.
TEST_P(ErrorReport, IsWrittenExactly) {
    ScratchDir dir;
    write_file(dir / GetParam().file, GetParam().input);
    RunResult result = run_stubwright(dir, {"-h", GetParam().file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, GetParam().err);
    // Definitions completed before the error have already been written, as "#define a 1" in
    // DirectiveAfterTokens.
    EXPECT_EQ(result.out, GetParam().out);
}

// The parentheses matter: with braces the two values would be taken as a list of characters.
std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// A line longer than 1023 bytes is read in pieces of 1023 bytes, and a
// piece has no line end of its own.
const std::string long_line = "const a = 1 b" + repeated(' ', 1100) + "\n";

// The marker runs to the end of the offending token: in "const a = 1 const" that is 12 + 5 = 17
// columns. A leading tab is widened to 8, so "int a b" behind one gives 8 + 7 = 15. A pass-through
// line or a directive does not move the marker's position: after "struct s { int a;" and its line
// end it stays at 18, although the line shown is "%pass". A comment line does move it, to 11 with
// its line end. In PieceWithoutLineEnd the carets follow the text directly, as the piece brings no
// newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReport,
    testing::Values(
        ReportCase{"TokenFoundInsteadOnTheSameLine", "const a = 1 const b = 2;\n",
                   "const a = 1 const b = 2;\n^^^^^^^^^^^^^^^^^\nin.x, line 1: expected ';'\n", ""},
        ReportCase{"TokenFoundFirstOnTheNextLine", "const a = 1\nconst b = 2;\n",
                   "const b = 2;\n^^^^^\nin.x, line 2: expected ';'\n", ""},
        // Tabs at byte indexes 1, 4, 6 and 7 stand for 7, 8, 6 and 5 columns.
        ReportCase{"TabsInTheFirstColumns", " \t  \t \t\tx\n",
                   " " + repeated(' ', 7) + "  " + repeated(' ', 8) + " " + repeated(' ', 6) +
                       repeated(' ', 5) + "x\n" + repeated('^', 31) +
                       "\nin.x, line 1: definition keyword expected\n",
                   ""},
        ReportCase{"LeadingTab", "struct s {\n\tint a b;\n};\n",
                   repeated(' ', 8) + "int a b;\n" + repeated('^', 15) +
                       "\nin.x, line 2: expected ';'\n",
                   ""},
        ReportCase{"EndOfInputAfterAPassThroughLine", "struct s { int a;\n%pass\n",
                   "%pass\n" + repeated('^', 18) + "\nin.x, line 2: expected type specifier\n",
                   "pass\n"},
        ReportCase{"EndOfInputAfterACommentLine", "struct s { int a;\n/* done */\n",
                   "/* done */\n" + repeated('^', 11) +
                       "\nin.x, line 2: expected type specifier\n",
                   ""},
        ReportCase{"DirectiveOnTheFirstLine", "#pragma foo\nconst a = 1;\n",
                   "#pragma foo\n\nin.x, line 1: preprocessor error\n", ""},
        ReportCase{"DirectiveAfterTokens", "const a = 1;\n#pragma foo\n",
                   "#pragma foo\n" + repeated('^', 13) + "\nin.x, line 2: preprocessor error\n",
                   "#define a 1\n"},
        ReportCase{"LineDirectiveWithAnEmptyName", "#line 7 \"\"\nbogus\n",
                   "bogus\n^^^^^\n(null), line 7: definition keyword expected\n", ""},
        // The name as given, although cpp's line markers write it escaped.
        ReportCase{"InputNameWithABackslash", "bogus\n",
                   "bogus\n^^^^^\nback\\slash.x, line 1: definition keyword expected\n", "",
                   "back\\slash.x"},
        ReportCase{"LineDirectiveWithAName", "\n#line 12 \"x.x\"\nconst a = 1 b;\n",
                   "const a = 1 b;\n" + repeated('^', 13) + "\nx.x, line 12: expected ';'\n", ""},
        ReportCase{"PieceWithoutLineEnd", long_line,
                   long_line.substr(0, 1023) + repeated('^', 13) + "\nin.x, line 1: expected ';'\n",
                   ""},
        ReportCase{"LineFortyThousand", repeated('\n', 39999) + "bogus\n",
                   "bogus\n^^^^^\nin.x, line 40000: definition keyword expected\n", ""}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.title; });

// The instantiated cases above run under the suite name Cases/ErrorReport, so this plain test does
// not clash with them.
TEST(ErrorReport, NamesTheIncludedFileAndItsLine) {
    ScratchDir dir;
    // Has to exist before the run, as the preprocessor reads it from beside the input.
    write_file(dir / "types.h", "const a = 1;\n\tstruct b c;\n");
    RunResult result = run_header_on(dir, "const x = 1;\n#include \"types.h\"\nconst y = 2;\n");
    EXPECT_EQ(result.status, 1);
    // Name and line are those of the included file, not of in.x. The tab counts 8 columns and
    // "struct b c" 10, which makes 18.
    EXPECT_EQ(result.err, repeated(' ', 8) + "struct b c;\n" + repeated('^', 18) +
                              "\ntypes.h, line 2: expected '{'\n");
}

}  // namespace

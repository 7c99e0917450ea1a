// Scanner corner cases, seen through what the compiler accepts, reports and
// passes through.
#include <gtest/gtest.h>

#include <ostream>

#include "compiler_front_support.h"

namespace {

// Accepted and refused inputs share this type: a status of 0 goes with an empty err, and a status
// of 1 with the full report.
struct ScanCase {
    const char* title;
    std::string input;  // in.x
    int status;
    std::string err;
    // For a refused input, what was written before the error.
    std::string out;
};

// Prints the title, since some inputs hold control bytes or a NUL.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.title; }

class Scanner : public testing::TestWithParam<ScanCase> {};

// All three results are compared whole. The output shows how the text was split into tokens where
// an input is accepted, the marker's length where it is refused.
TEST_P(Scanner, ReadsTheInputAsWritten) {
    ScratchDir dir;
    RunResult result = run_header_on(dir, GetParam().input);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.out, GetParam().out);
}

std::string carets(std::size_t count) { return std::string(count, '^'); }

// The report for a character that starts no token. The marker covers the text before the character
// and not the character itself, so the number of carets equals its index: 11 for the "/" in "const
// a = a/b;". The line has to bring its own line end. A printable character is shown as itself,
// another one as its value as a signed char, so byte 0x80 appears as -128 and 0xff as -1.
std::string illegal(const std::string& line, std::size_t at, const std::string& shown,
                    int line_number = 1) {
    return line + carets(at) + "\nin.x, line " + std::to_string(line_number) +
           ": illegal character in file: " + shown + "\n";
}

// Fills a line up to 1023 bytes, so that the next text begins a new piece.
std::string to_piece_end(const std::string& start) {
    // The start must not be longer than 1023 bytes, as the unsigned subtraction would wrap around.
    // "const a = 1;" has 12 bytes and gets 1011 blanks.
    return start + std::string(1023 - start.size(), ' ');
}

// A "%" line of the given length, line end not counted; its text would
// not parse as definitions.
std::string pass_through_of(std::size_t length) {
    // The "%" counts towards the length, which therefore has to be at least 1.
    std::string line = "%";
    while (line.size() < length) line += "pass-through text ";
    // Cuts off what the last repetition added too much: for 1022 the loop stops at 1 + 57 * 18 =
    // 1027.
    line.resize(length);
    return line + "\n";
}

// The line after it still counts as the file's second line.
ScanCase long_pass_through(const char* title, std::size_t length) {
    // The text after the "%" is expected unchanged, line end included. The bogus line behind it
    // makes the run fail at a known place, which shows the line count after a long line.
    std::string line = pass_through_of(length);
    return ScanCase{title, line + "bogus\n", 1, "bogus\n^^^^^\nin.x, line 2: definition keyword expected\n",
                    line.substr(1)};
}

// The lengths lie around the piece size of 1023 bytes. With its line end, a line of 1022 fills one
// piece exactly, one of 1023 leaves the line end alone in a second piece, and one of 1024 has its
// text split. In the last case 2046 is two full pieces, again with the line end by itself, and the
// definition after it must still be read as one.
INSTANTIATE_TEST_SUITE_P(
    LongLines, Scanner,
    testing::Values(long_pass_through("PassThroughLineOf1022", 1022),
                    long_pass_through("PassThroughLineOf1023", 1023),
                    long_pass_through("PassThroughLineOf1024", 1024),
                    long_pass_through("PassThroughLineOf5000", 5000),
                    ScanCase{"LongPassThroughLinesInARow",
                             pass_through_of(3000) + pass_through_of(2046) + "const a = 1;\n", 0, "",
                             pass_through_of(3000).substr(1) + pass_through_of(2046).substr(1) +
                                 "#define a 1\n"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.title; });

// A number ends at the first character that cannot continue it: "0X1F" is the number 0 and the
// identifier X1F, and the marker covers both, 10 + 4 = 14. "-0x10" splits in the same way after
// "-0", as the hexadecimal prefix is not read behind a minus. The NUL case gives its length, 28,
// because a string built from the literal alone would end at the NUL. In the last two cases the
// start of a piece acts as the start of a line, so "%" and "#" have their special meaning there
// though they stand in the middle of a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scanner,
    testing::Values(
        ScanCase{"UpperCaseXEndsANumber", "const a = 0X1F;\n", 1,
                 "const a = 0X1F;\n" + carets(14) + "\nin.x, line 1: expected ';'\n", ""},
        ScanCase{"MinusZeroThenIdentifier", "const a = -0x10;\n", 1,
                 "const a = -0x10;\n" + carets(15) + "\nin.x, line 1: expected ';'\n", ""},
        ScanCase{"NumberThenIdentifier", "const a = 5abc;\n", 1,
                 "const a = 5abc;\n" + carets(14) + "\nin.x, line 1: expected ';'\n", ""},
        ScanCase{"HexPrefixAloneAndLoneMinus", "const a = 0x;\nconst b = -;\nconst c = 0x1fAb;\n",
                 0, "", "#define a 0x\n#define b -\n#define c 0x1fAb\n"},
        ScanCase{"KeywordAsPrefixOfAnIdentifier", "constx a = 1;\n", 1,
                 "constx a = 1;\n" + carets(6) + "\nin.x, line 1: definition keyword expected\n",
                 ""},
        ScanCase{"KeywordInOtherCase", "Const a = 1;\n", 1,
                 "Const a = 1;\n" + carets(5) + "\nin.x, line 1: definition keyword expected\n",
                 ""},
        ScanCase{"KeywordPrefixesAreIdentifiers",
                 "struct s { intx a; int_x b; Int c; void_x d; opaquex e; stringy f; };\n", 0, "",
                 "\nstruct s {\n\tintx a;\n\tint_x b;\n\tInt c;\n\tvoid_x d;\n\topaquex e;\n\tstringy f;\n};\n"
                 "typedef struct s s;\nbool_t xdr_s(XDR *xdrs, s *objp);\n\n"},
        ScanCase{"Slash", "const a = a/b;\n", 1, illegal("const a = a/b;\n", 11, "/"), ""},
        // 126, the last byte shown as itself.
        ScanCase{"Tilde", "const a = ~;\n", 1, illegal("const a = ~;\n", 10, "~"), ""},
        ScanCase{"ControlByte", "const a = \x01;\n", 1, illegal("const a = \x01;\n", 10, "1"), ""},
        ScanCase{"Delete", "const a = \x7f;\n", 1, illegal("const a = \x7f;\n", 10, "127"), ""},
        ScanCase{"HighByte", "const a = \x80;\n", 1, illegal("const a = \x80;\n", 10, "-128"), ""},
        ScanCase{"ByteFF", "const a = \xff;\n", 1, illegal("const a = \xff;\n", 10, "-1"), ""},
        ScanCase{"PercentAfterBlanks", " %x\n", 1, illegal(" %x\n", 1, "%"), ""},
        ScanCase{"HashAfterBlanks", " # x\n", 1, illegal(" # x\n", 1, "#"), ""},
        ScanCase{"NulEndsTheLine", std::string("const a = 1;\0 garbage\nbogus\n", 28), 1,
                 "bogus\n^^^^^\nin.x, line 2: definition keyword expected\n", "#define a 1\n"},
        ScanCase{"UnterminatedString", "const a = \"abc\n\";\n", 1,
                 "const a = \"abc\n" + carets(10) +
                     "\nin.x, line 1: unterminated string constant\n",
                 ""},
        ScanCase{"StringsHaveNoEscapes", "const a = \"a\\\";\nconst b = \"\";\n", 0, "",
                 "#define a \"a\\\"\n#define b \"\"\n"},
        // The "/" after "/*" is comment text, not the end of the comment.
        ScanCase{"CommentOpenedBySlashStarSlash", "/*/ const a = 1; */ const b = 2;\n", 0, "",
                 "#define b 2\n"},
        ScanCase{"CommentsSpanLinesAndHidePassThrough", "/* a\n%hidden\n*/ %x\n%shown\n", 1,
                 illegal("*/ %x\n", 3, "%", 3), ""},
        ScanCase{"PassThroughKeepsBlanksAndTabs",
                 "%\tx  y \t\n/*\n%hidden\n*/\nconst a = 1;\n%  after\n", 0, "",
                 "\tx  y \t\n#define a 1\n  after\n"},
        ScanCase{"PieceBeginningWithPercent", to_piece_end("const a = 1;") + "%hello\n", 0, "",
                 "#define a 1\nhello\n"},
        ScanCase{"PieceBeginningWithHash", to_piece_end("const a = 1;") + "#x\nconst b = 2;\n", 1,
                 "#x\n" + carets(1023) + "\nin.x, line 2: preprocessor error\n", "#define a 1\n"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.title; });

}  // namespace

// stubwright on hostile input: every case ends with a clear message and the
// right status, in bounded time, and leaves behind exactly the files it
// should (outputs removed on an error, the intermediate file of the failing
// pass kept, nothing else).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string stubwright = STUBWRIGHT_PATH;

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& byte : text) byte = static_cast<char>(random() & 0xFF);
    return text;
}

// Garbage that cpp passes through: no directive lines, no comments.
std::string garbage_for_the_scanner(std::size_t size, unsigned seed) {
    std::string text = garbage(size, seed);
    std::replace(text.begin(), text.end(), '#', ' ');
    std::replace(text.begin(), text.end(), '/', ' ');
    return text;
}

// A 10 000-deep chain of plain aliases over a fixed array, used by a struct
// member and by a procedure.
std::string deep_typedef_chain() {
    std::string text = "typedef int t0[10];\n";
    for (int i = 1; i < 10000; ++i)
        text += "typedef t" + std::to_string(i - 1) + " t" + std::to_string(i) + ";\n";
    text += "struct holder {\n\tt9999 m;\n};\n"
            "program DEEP {\n\tversion DEEP_V1 {\n\t\tt9999 GET(t9999) = 1;\n\t} = 1;\n} = 1;\n";
    return text;
}

struct Case {
    std::string name;
    std::function<std::string()> input;  // the text of big.x
    std::vector<std::string> options;    // before the input file; none: all-files mode
    int status;
    // The whole standard error, or, when exact is false, pieces of it.
    std::vector<std::string> messages;
    bool exact;
    std::set<std::string> left_behind;   // every file in the folder afterwards
    // Pieces that must be in the named output (file name, text).
    std::vector<std::pair<std::string, std::string>> contents{};
};

// The 1023-byte reading pieces of over-long lines cut a token that crosses
// a piece boundary in two: a 100 000-character name is a name of 1017
// characters (after "const ") followed by one that fills the next piece.
const std::string long_name_report =
    std::string(1023, 'N') + std::string(1023, '^') + "\nbig.x, line 2: expected '='\n";

// 1023 is 93 times the 11 bytes of "const AB=1;": every piece boundary of
// this 1 MB line falls between two definitions.
const std::size_t definitions_on_long_line = 95325;

std::vector<Case> cases() {
    return {
        {"HundredThousandCharacterName",
         [] { return "const " + std::string(100000, 'N') + " = 1;\n"; },
         {}, 1, {long_name_report}, true, {"big.x", "big.i"}},
        {"HundredThousandCharacterString",
         [] { return "const S = \"" + std::string(100000, 's') + "\";\n"; },
         {}, 1, {"big.x, line 1: unterminated string constant\n"}, false, {"big.x", "big.i"}},
        {"MegabyteLineOfDefinitions",
         [] { return repeated("const AB=1;", definitions_on_long_line) + "\n"; },
         {}, 0, {""}, true, {"big.x", "big.h"},
         {{"big.h", repeated("#define AB 1\n", definitions_on_long_line)}}},
        {"MegabyteLineOfOneWord",
         [] { return std::string(1 << 20, 'w') + "\n"; },
         {}, 1, {"big.x, line 1: definition keyword expected\n"}, false, {"big.x", "big.i"}},
        {"MegabyteCommentLine",
         [] { return "/*" + std::string(1 << 20, '*') + "/\nconst A = 1;\n"; },
         {"-h", "-o", "out.h"}, 0, {""}, true, {"big.x", "out.h"}, {{"out.h", "#define A 1\n"}}},
        {"MegabyteLineOfPassThroughText",
         [] { return "%" + std::string(1 << 20, 'p') + "\nconst A = 1;\n"; },
         {"-h", "-o", "out.h"}, 0, {""}, true, {"big.x", "out.h"},
         {{"out.h", std::string(1 << 20, 'p') + "\n#define A 1\n"}}},
        {"BinaryGarbage",
         [] { return "const A = 1;\n\x01" + garbage_for_the_scanner(64 * 1024, 7); },
         {}, 1, {"big.x, line 2: illegal character in file: 1\n"}, false, {"big.x", "big.i"}},
        {"BinaryGarbageThatCppRefuses",
         [] { return "const A = 1;\n" + garbage(64 * 1024, 7); },
         {}, 1, {"invalid preprocessing directive", ": preprocessing big.x failed\n"}, false,
         {"big.x", "big.i"}},
        {"NulEndsTheLine",
         [] { return "const A = 1;\0 @@@ garbage ###\nconst B = 2;\n"s; },
         {}, 0, {""}, true, {"big.x", "big.h"}, {{"big.h", "#define A 1\n#define B 2\n"}}},
        {"OnlyNulBytes",
         [] { return std::string(1 << 20, '\0'); },
         {}, 0, {""}, true, {"big.x"}},
        // cpp itself refuses a comment that never ends, and so the run fails.
        {"UnterminatedCommentOverFiftyMegabytes",
         [] { return "const A = 1;\n/*" + repeated("comment text that never ends ", 1800000); },
         {"-h", "-o", "out.h"}, 1, {"unterminated comment", ": preprocessing big.x failed\n"},
         false, {"big.x", "big.i"}},
        {"TypedefCycles",
         [] {
             return "typedef a b;\ntypedef b a;\ntypedef self self;\n"
                    "struct s {\n\ta x;\n\tb y<>;\n\tself z[2];\n};\n"
                    "union u switch (int k) {\ncase 1:\n\ta v;\n};\n"
                    "program P {\n\tversion P_V1 {\n\t\ta GET(b) = 1;\n"
                    "\t\tself PUT(self) = 2;\n\t} = 1;\n} = 0x20000001;\n";
         },
         {}, 0, {""}, true, {"big.x", "big_xdr.c", "big.h", "big_clnt.c", "big_svc.c"},
         {{"big.h", "extern a *get_1();\n"}, {"big_xdr.c", "xdr_a(xdrs, &objp->x)"}}},
        {"TenThousandDeepTypedefChain",
         deep_typedef_chain,
         {}, 0, {""}, true, {"big.x", "big_xdr.c", "big.h", "big_clnt.c", "big_svc.c"},
         {{"big.h", "extern int *get_1();\n"},
          {"big_xdr.c", "if (!xdr_t9999(xdrs, objp->m)) {\n"},
          {"big_clnt.c", "\nint *\nget_1(int *argp, CLIENT *clnt)\n"}}},
    };
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostileDefinition : public testing::TestWithParam<Case> {};

TEST_P(HostileDefinition, EndsCleanly) {
    const Case& c = GetParam();
    ScratchDir dir;
    write_file(dir / "big.x", c.input());
    std::vector<std::string> argv{stubwright};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("big.x");
    RunResult r = run_program(argv, {.directory = dir.path()});
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 4000);
    if (c.exact)
        EXPECT_EQ(r.err, c.messages.front());
    else
        for (const std::string& piece : c.messages)
            EXPECT_NE(r.err.find(piece), std::string::npos) << piece << " in\n" << r.err.substr(0, 4000);
    EXPECT_EQ(files_in(dir.path()), c.left_behind);
    for (const auto& [file, piece] : c.contents) {
        if (!fs::exists(dir / file)) continue;  // already reported above
        EXPECT_NE(read_file(dir / file).find(piece), std::string::npos) << file << ": " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Compiler, HostileDefinition, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The derived names of the all-files mode add up to seven characters to the
// input's: on an input whose name leaves room for "_xdr.c" and ".h" but not
// for "_clnt.c", the client pass cannot open its output, and the run ends
// with that error, removing the two outputs already written.
TEST(HostilePath, OutputNameTooLongForTheFileSystem) {
    ScratchDir dir;
    std::string base = std::string(249, 'n');
    write_file(dir / (base + ".x"), "program P {\n\tversion V {\n\t\tint F(int) = 1;\n\t} = 1;\n} = 1;\n");
    RunResult r = run_program({stubwright, base + ".x"}, {.directory = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, stubwright + ": unable to open " + base + "_clnt.c: File name too long\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{base + ".x", base + ".i"}));
}

// An input several hundred characters deep in folders: the outputs are
// derived next to it and the include lines name the whole path.
TEST(HostilePath, InputBelowALongPath) {
    ScratchDir dir;
    fs::path folder = dir.path();
    for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(folder);
    fs::path input = folder / "spec.x";
    write_file(input, "struct s {\n\tint a;\n};\n"
                      "program P {\n\tversion V {\n\t\tint F(s) = 1;\n\t} = 1;\n} = 1;\n");
    ASSERT_GT(input.string().size(), 360u);
    RunResult r = run_program({stubwright, input.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(folder),
              (std::set<std::string>{"spec.x", "spec_xdr.c", "spec.h", "spec_clnt.c", "spec_svc.c"}));
    std::string include = "#include \"" + (folder / "spec.h").string() + "\"\n";
    EXPECT_NE(read_file(folder / "spec_xdr.c").find(include), std::string::npos);
    EXPECT_NE(read_file(folder / "spec_svc.c").find(include), std::string::npos);
}

}  // namespace

// The preprocessing module driven directly: its one parser of line
// markers (the scanner's "#line" cases are in compiler_front_inprocess_test),
// the text it makes of cpp's output, and the rule when a pass may take the
// run of cpp started ahead of it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "rpc_cpp.h"
#include "test_support.h"

namespace {

struct MarkerCase {
    const char* name;
    std::string rest;  // after "#" or "#line"
    std::optional<long long> number;  // none: no marker
    std::string file_name;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerParser : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerParser, ReadsNumberAndName) {
    std::optional<LineMarker> marker = parse_line_marker(GetParam().rest);
    ASSERT_EQ(marker.has_value(), GetParam().number.has_value());
    if (!marker) return;
    EXPECT_EQ(marker->number, *GetParam().number);
    EXPECT_EQ(marker->file_name, GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerParser,
    testing::Values(MarkerCase{"CppForm", " 12 \"spec.x\" 1 3\n", 12, "spec.x"},
                    MarkerCase{"EscapedQuoteAndBackslash", " 1 \"a\\\"b\\\\c\"\n", 1, "a\"b\\c"},
                    MarkerCase{"OtherBackslashesStay", " 1 \"dir\\spec.x\"\n", 1, "dir\\spec.x"},
                    MarkerCase{"HugeNumberIsClamped", " 99999999999 \"x\"", 2147483647, "x"},
                    MarkerCase{"ClosedOnlyByAnEscape", " 5 \"x\\\"\n", std::nullopt, ""},
                    MarkerCase{"LongName", " 3 \"" + std::string(5000, 'n') + "\"\n", 3,
                               std::string(5000, 'n')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerText, RewritesCppMarkersAndKeepsEveryOtherLine) {
    EXPECT_EQ(scanner_text("# 1 \"a\\\"b.x\"\n# 1 \"<built-in>\" 1 3\n%pass\nconst a = 1;\n"
                           "#pragma x\n# 4 \"a.x\" 2\nend"),
              "#line 1 \"a\\\"b.x\"\n#line 1 \"<built-in>\"\n%pass\nconst a = 1;\n"
              "#pragma x\n#line 4 \"a.x\"\nend");
    EXPECT_EQ(scanner_text("# 1 \"<stdin>\"\nx\n", std::string("in.x")), "#line 1 \"in.x\"\nx\n");
}

TEST(Preprocess, RunsCppWithTheDefineAndTheOptions) {
    ScratchDir dir;
    write_file(dir / "spec.x", "#ifdef RPC_HDR\n%hdr VALUE\n#endif\n%all\n");
    PreprocessorSetup setup;
    setup.infile = (dir / "spec.x").string();
    setup.options = {"-DVALUE=42"};
    PreprocessResult header = preprocess(setup, "-DRPC_HDR");
    EXPECT_EQ(header.status, PreprocessStatus::ok);
    EXPECT_NE(header.text.find("#line 1 \"" + *setup.infile + "\"\n\n%hdr 42\n"), std::string::npos)
        << header.text;
    PreprocessResult xdr = preprocess(setup, "-DRPC_XDR");
    EXPECT_EQ(xdr.text.find("%hdr"), std::string::npos) << xdr.text;
    EXPECT_NE(xdr.text.find("%all\n"), std::string::npos) << xdr.text;

    setup.saved_input = "%saved\n";
    PreprocessResult saved = preprocess(setup, "-DRPC_XDR");
    EXPECT_NE(saved.text.find("#line 1 \"" + *setup.infile + "\"\n%saved\n"), std::string::npos)
        << saved.text;
}

// A run started ahead is taken only when it read nothing but the input;
// either way the pass gets the text a run at its start gives.
TEST(Preprocess, AnEarlyRunGivesWhatARunAtThePassesStartGives) {
    ScratchDir dir;
    write_file(dir / "plain.x", "%plain\n");
    write_file(dir / "with_include.x", "#include \"part.x\"\n");
    write_file(dir / "part.x", "%old part\n");
    for (const char* name : {"plain.x", "with_include.x"}) {
        PreprocessorSetup setup;
        setup.infile = (dir / name).string();
        start_early_runs(setup, {"-DRPC_HDR"});
        write_file(dir / "part.x", "%new part\n");
        PreprocessResult early = preprocess(setup, "-DRPC_HDR");
        PreprocessResult direct = preprocess(setup, "-DRPC_HDR");
        EXPECT_EQ(early.status, PreprocessStatus::ok) << name;
        EXPECT_EQ(early.text, direct.text) << name;
        write_file(dir / "part.x", "%old part\n");
    }
    stop_early_runs();
}

TEST(Preprocess, TellsACppThatFailedFromOneThatCannotStart) {
    ScratchDir dir;
    write_file(dir / "spec.x", "#error stop\n");
    PreprocessorSetup setup;
    setup.infile = (dir / "spec.x").string();
    EXPECT_EQ(preprocess(setup, "-DRPC_HDR").status, PreprocessStatus::failed);
    setenv("PATH", (dir / "nowhere").c_str(), 1);
    PreprocessResult none = preprocess(setup, "-DRPC_HDR");
    EXPECT_EQ(none.status, PreprocessStatus::cannot_start);
    EXPECT_EQ(none.error, ENOENT);
}

}  // namespace

// The preprocessing module driven directly: its one parser of line
// markers (the scanner's "#line" cases are in compiler_front_inprocess_test),
// the text it makes of cpp's output, and the rule when a pass may take the
// run of cpp started ahead of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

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

// A text found to be the expected one is not held; any other is held
// whole, also one that is the start of the expected text, and one that a
// failed run left, from an early run or from a run at the pass's start.
TEST(Preprocess, AnExpectedTextIsOnlyComparedWith) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%one\n#ifdef RPC_HDR\n%hdr\n#endif\n%two\n#ifdef RPC_SVC\n#error stop\n#endif\n");
    PreprocessorSetup setup;
    setup.infile = (dir / "spec.x").string();
    const std::string xdr = preprocess(setup, "-DRPC_XDR").text;
    const std::string start = xdr.substr(0, xdr.find("%two"));
    for (bool early : {false, true}) {
        if (early) start_early_runs(setup, {"-DRPC_XDR", "-DRPC_HDR", "-DRPC_CLNT", "-DRPC_SVC"});
        PreprocessResult same = preprocess(setup, "-DRPC_XDR", xdr);
        EXPECT_TRUE(same.is_expected);
        EXPECT_EQ(same.status, PreprocessStatus::ok);
        EXPECT_EQ(same.text, "");
        PreprocessResult other = preprocess(setup, "-DRPC_HDR", xdr);
        EXPECT_FALSE(other.is_expected);
        EXPECT_EQ(other.text, preprocess(setup, "-DRPC_HDR").text);
        PreprocessResult longer = preprocess(setup, "-DRPC_CLNT", start);
        EXPECT_FALSE(longer.is_expected);
        EXPECT_EQ(longer.text, xdr);
        PreprocessResult failed = preprocess(setup, "-DRPC_SVC", xdr);
        EXPECT_EQ(failed.status, PreprocessStatus::failed);
        EXPECT_FALSE(failed.is_expected);
        EXPECT_EQ(failed.text, xdr);
    }
    stop_early_runs();
}

// An early run's output is taken in blocks of 64 KiB. With a stand-in for
// cpp that prints a fixed output of several blocks (a marker across the
// first boundary, one at the start of the fourth, a last line without its
// end) and counts its runs: the
// run is taken whole, compared with an expected text up to its last byte,
// and refused for a marker of another file however far into it.
TEST(Preprocess, AnEarlyRunOfManyBlocksIsTakenWhole) {
    ScratchDir dir;
    std::string input = (dir / "spec.x").string();
    write_file(dir / "spec.x", "%unused\n");
    write_file(dir / "cpp", "#!/bin/sh\necho run >> '" + (dir / "runs").string() + "'\ncat '" +
                                (dir / "output").string() + "'\n");
    std::filesystem::permissions(dir / "cpp", std::filesystem::perms::owner_all);
    std::string saved_path = std::getenv("PATH");
    setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);

    auto output_with = [&](std::string_view late_marker) {
        std::string output = "# 1 \"" + input + "\"\n";
        while (output.size() < (1 << 16) - 6) output += "%filler\n";
        output += "# 12 \"" + input + "\"\n";
        // The late marker starts a block.
        const std::size_t fourth_block = 3 * (1 << 16);
        while (output.size() + 2 * 13 < fourth_block) output += "%more filler\n";
        output += "%" + std::string(fourth_block - output.size() - 2, 'x') + "\n";
        output.append(late_marker);
        return output + "%last";
    };
    PreprocessorSetup setup;
    setup.infile = input;
    auto early_run = [&](const std::string& output, std::optional<std::string_view> expected) {
        write_file(dir / "output", output);
        write_file(dir / "runs", "");
        start_early_runs(setup, {"-DRPC_XDR"});
        PreprocessResult result = preprocess(setup, "-DRPC_XDR", expected);
        return std::make_pair(result, read_file(dir / "runs"));
    };

    const std::string output = output_with("# 40 \"<built-in>\"\n");
    const std::string text = scanner_text(output);
    struct Case {
        const char* what;
        std::optional<std::string> expected;
        bool is_expected;
    } cases[] = {
        {"no expected text", std::nullopt, false},
        {"the same text", text, true},
        {"one that differs in its last byte", text.substr(0, text.size() - 1) + "x", false},
        {"its start", text.substr(0, text.size() - 1), false},
        {"a longer one", text + "\n", false},
    };
    for (const Case& c : cases) {
        auto [result, runs] = early_run(output, c.expected);
        EXPECT_EQ(runs, "run\n") << c.what;
        EXPECT_EQ(result.status, PreprocessStatus::ok) << c.what;
        EXPECT_EQ(result.is_expected, c.is_expected) << c.what;
        EXPECT_EQ(result.text, c.is_expected ? "" : text) << c.what;
    }

    const std::string other_file = output_with("# 1 \"part.x\"\n");
    auto [refused, runs] = early_run(other_file, text);
    EXPECT_EQ(runs, "run\nrun\n");
    EXPECT_EQ(refused.text, scanner_text(other_file));
    setenv("PATH", saved_path.c_str(), 1);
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

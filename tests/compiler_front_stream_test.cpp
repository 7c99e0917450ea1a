// A pass that reads its own text reads cpp's output while cpp still writes
// it. What the user sees must be what a pass shows that reads cpp's whole
// text once cpp has ended: the same outputs byte for byte however cpp's
// writes cut the text, nothing said before cpp has ended, cpp's failure
// reported instead of an error found in the text it wrote before failing,
// and the whole text kept after an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "compiler_front_support.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// A cpp on the search path ahead of the real one. It writes the files in
// feed/pieces in the order of their names, a moment apart so that each
// reaches the pass as a write of its own, then the text of feed/message
// to its standard error, and ends with the status in feed/status. Where a
// folder feed/DEFINE (say feed/-DRPC_HDR) exists for its define, it takes
// pieces and status from there.
const std::string stand_in_cpp = R"sh(#!/bin/sh
feed=feed
for argument in "$@"; do [ -d "feed/$argument" ] && feed="feed/$argument"; done
for piece in "$feed"/pieces/*; do
  [ -f "$piece" ] || continue
  cat "$piece"
  sleep 0.01
done
[ -f feed/message ] && cat feed/message >&2
exit "$(cat "$feed"/status 2>/dev/null || echo 0)"
)sh";

// What the stand-in writes and how it ends.
struct CppFeed {
    std::vector<std::string> pieces;
    int status = 0;
    std::string message;  // on its standard error, after the text
};

// A folder with in.x and the stand-in cpp fed as given.
class FedFolder {
public:
    explicit FedFolder(const CppFeed& feed) {
        fs::create_directories(dir_ / "bin");
        write_file(dir_ / "bin" / "cpp", stand_in_cpp);
        fs::permissions(dir_ / "bin" / "cpp", fs::perms::owner_all);
        feed_for(dir_ / "feed", feed);
        if (!feed.message.empty()) write_file(dir_ / "feed" / "message", feed.message);
        write_file(dir_ / "in.x", "/* the stand-in cpp writes the text */\n");
    }

    // What the stand-in writes for one define instead.
    void feed_define(const std::string& define, const CppFeed& feed) const {
        feed_for(dir_ / "feed" / define, feed);
    }

    RunResult run(const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.environment = {{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}};
        return run_stubwright(dir_, arguments, options);
    }

    const ScratchDir& dir() const { return dir_; }

    // The files the run left besides those of the folder.
    Names left() const {
        Names names;
        for (const std::string& name : files_in(dir_))
            if (name != "bin" && name != "feed" && name != "in.x") names.push_back(name);
        return names;
    }

private:
    static void feed_for(const fs::path& folder, const CppFeed& feed) {
        fs::create_directories(folder / "pieces");
        for (std::size_t i = 0; i < feed.pieces.size(); ++i)
            write_file(folder / "pieces" / std::to_string(1000 + i), feed.pieces[i]);
        write_file(folder / "status", std::to_string(feed.status) + "\n");
    }

    ScratchDir dir_;
};

// The text cut at the offsets, which rise.
std::vector<std::string> cut(const std::string& text, const std::vector<std::size_t>& offsets) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        pieces.push_back(text.substr(from, at - from));
        from = at;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

// The text cpp wrote in the pieces as the pass reads it: cpp's line
// markers in the "#line" form.
std::string as_read(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, 2, "# ") == 0) text.replace(at, 1, "#line");
        if (text.find('\n', at) == std::string::npos) break;
    }
    return text;
}

// A text with what the scanner cuts or treats apart: cpp's line markers, a
// "%" line and a line of tokens both longer than two 1023-byte pieces, a
// comment over lines with a "%" line in it, a program, and a last line
// without a line end.
std::string awkward_text() {
    std::string text = "# 1 \"in.x\"\n%/* passed through */\nconst SIZE = 10;\n";
    text += "%" + std::string(2500, 'p') + "\n";
    // The scanner reads the long line in 1023-byte pieces, each a line of
    // its own: a token may not run over their borders.
    std::string wide = "struct wide {";
    for (int i = 100; i < 360; ++i) {
        std::string member = " int a" + std::to_string(i) + ";";
        std::size_t room = 1023 - wide.size() % 1023;
        if (member.size() > room) wide.append(room, ' ');
        wide += member;
    }
    text += wide + " };\n/* a comment\n%not passed through\nover three lines */\n";
    text += "# 7 \"other.h\"\nenum colour { RED = 1, GREEN };\n";
    text += "typedef wide wides<SIZE>;\nunion u switch (int k) { case 1: wide w; default: void; };\n";
    text += "program P { version V { wide GET(colour) = 1; void PUT(wides) = 2; } = 1; } = 0x20000123;\n";
    text += "const LAST = 7;";
    return text;
}

// Offsets that cut lines, tokens, markers and the 1023-byte pieces at odd
// places.
const std::vector<std::size_t> awkward_cuts = {1, 5, 30, 700, 1023, 1500, 2047, 2600, 3071, 4100, 5001};

// ---- Outputs -----------------------------------------------------------------------

struct PassCase {
    const char* name;
    Names options;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class StreamedPass : public testing::TestWithParam<PassCase> {};

// The output file is read into while cpp writes; standard output is not,
// so the same pass to standard output is the pass on the whole text.
TEST_P(StreamedPass, WritesWhatThePassOnTheWholeTextWrites) {
    std::string text = awkward_text();
    ASSERT_GT(text.size(), awkward_cuts.back());
    FedFolder folder({cut(text, awkward_cuts), 0, ""});
    Names to_file = GetParam().options, to_stdout = GetParam().options;
    to_file.insert(to_file.end(), {"-o", "out.c", "in.x"});
    to_stdout.push_back("in.x");
    RunResult whole = folder.run(to_stdout);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());
    RunResult streamed = folder.run(to_file);
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.err, "");
    EXPECT_EQ(streamed.out, "");
    EXPECT_EQ(read_file(folder.dir() / "out.c"), whole.out);
    EXPECT_EQ(folder.left(), Names{"out.c"});
}

INSTANTIATE_TEST_SUITE_P(Passes, StreamedPass,
                         testing::Values(PassCase{"Xdr", {"-c"}}, PassCase{"Header", {"-h"}},
                                         PassCase{"Client", {"-l"}}, PassCase{"Server", {"-s", "tcp"}},
                                         PassCase{"Dispatch", {"-m"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The outputs of the all-files mode are what each pass writes to standard
// output, where it reads cpp's whole text.
void expect_what_each_pass_writes(const FedFolder& folder) {
    const std::pair<const char*, Names> passes[] = {{"in_xdr.c", {"-c"}},
                                                     {"in.h", {"-h"}},
                                                     {"in_clnt.c", {"-l"}},
                                                     {"in_svc.c", {"-s", "udp", "-s", "tcp"}}};
    for (const auto& [output, options] : passes) {
        Names arguments = options;
        arguments.push_back("in.x");
        RunResult whole = folder.run(arguments);
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(read_file(folder.dir() / output), whole.out) << output;
    }
}

// In the all-files mode the first pass reads while its cpp writes, and the
// later ones work from its reading or read their own texts.
TEST(StreamedAllFiles, WritesWhatEachPassWritesOnTheWholeText) {
    FedFolder folder({cut(awkward_text(), awkward_cuts), 0, ""});
    RunResult all = folder.run({"in.x"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(folder.left(), (Names{"in.h", "in_clnt.c", "in_svc.c", "in_xdr.c"}));
    expect_what_each_pass_writes(folder);
}

// A later pass of the all-files mode whose cpp has not run early (the input
// is a pipe, which only the driver reads) compares cpp's output with the
// first pass's text while it is that text, and reads its own text from
// where it differs.
struct LaterTextCase {
    const char* name;
    std::string header_text;  // what cpp writes for the header pass
};
void PrintTo(const LaterTextCase& c, std::ostream* os) { *os << c.name; }

class StreamedLaterPass : public testing::TestWithParam<LaterTextCase> {};

// Runs stubwright on in.x, made a named pipe that a thread fills once.
RunResult run_on_pipe(const FedFolder& folder, const Names& arguments) {
    fs::path input = folder.dir() / "in.x";
    fs::remove(input);
    EXPECT_EQ(mkfifo(input.c_str(), 0600), 0);
    std::thread writer([&] { write_file(input, "/* the stand-in cpp writes the text */\n"); });
    RunResult result = folder.run(arguments);
    writer.join();
    fs::remove(input);
    write_file(input, "/* the stand-in cpp writes the text */\n");
    return result;
}

TEST_P(StreamedLaterPass, WritesWhatThePassOnItsWholeTextWrites) {
    FedFolder folder({cut(awkward_text(), awkward_cuts), 0, ""});
    const std::string& header = GetParam().header_text;
    folder.feed_define("-DRPC_HDR", {cut(header, {header.size() / 3, header.size() / 2}), 0, ""});
    RunResult all = run_on_pipe(folder, {"in.x"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(folder.left(), (Names{"in.h", "in_clnt.c", "in_svc.c", "in_xdr.c"}));
    expect_what_each_pass_writes(folder);
}

// The header's text: another line early on, the first pass's text cut
// short at a line end, and the same text.
INSTANTIATE_TEST_SUITE_P(
    Texts, StreamedLaterPass,
    testing::Values(LaterTextCase{"DiffersEarly", "%#define HEADER_ONLY\n" + awkward_text()},
                    LaterTextCase{"StopsShort", awkward_text().substr(0, awkward_text().find("\nenum") + 1)},
                    LaterTextCase{"TheSame", awkward_text()}),
    [](const auto& info) { return std::string(info.param.name); });

// A later pass's cpp that fails after writing the first pass's text, in
// part or whole: its failure is reported and its text kept, and the first
// pass's output goes again.
TEST(StreamedLaterPassFailing, ReportsCppsFailureAndKeepsItsText) {
    const std::string header_texts[] = {awkward_text(), awkward_text().substr(0, 2000)};
    for (const std::string& header : header_texts) {
        FedFolder folder({cut(awkward_text(), awkward_cuts), 0, ""});
        folder.feed_define("-DRPC_HDR", {cut(header, {header.size() / 2}), 1, ""});
        RunResult all = run_on_pipe(folder, {"in.x"});
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(all.err, stubwright + ": preprocessing in.x failed\n");
        EXPECT_EQ(folder.left(), Names{"in.i"});
        EXPECT_EQ(read_file(folder.dir() / "in.i"), as_read({header}));
    }
}

// ---- Exit paths --------------------------------------------------------------------

// "%s" in a message stands for the program's name.
std::string with_program(std::string text) {
    for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, stubwright);
    return text;
}

const std::string early_error_text =
    "# 1 \"in.x\"\nstruct a { int x; };\nstruct b { int x };\n" + std::string(200, '\n') +
    "struct c { int y; };\n";

const std::string early_error_report =
    "struct b { int x };\n^^^^^^^^^^^^^^^^^^\nin.x, line 2: expected ';'\n";

struct ExitCase {
    const char* name;
    CppFeed feed;
    Names arguments;
    int status;
    std::string out;
    std::string err;  // "%s" for the program's name
    Names left;       // files the run leaves
    bool keeps_text;  // in.i holds everything cpp wrote
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class StreamedExit : public testing::TestWithParam<ExitCase> {};

TEST_P(StreamedExit, SaysNothingBeforeCppHasEndedAndReportsAsAfterIt) {
    const ExitCase& c = GetParam();
    FedFolder folder(c.feed);
    RunResult result = folder.run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, with_program(c.err));
    Names left = c.left;
    if (c.keeps_text) left.insert(left.begin(), "in.i");
    EXPECT_EQ(folder.left(), left);
    if (c.keeps_text) {
        EXPECT_EQ(read_file(folder.dir() / "in.i"), as_read(c.feed.pieces));
    }
}

const CppFeed early_error_then_failure{{cut(early_error_text, {40, 60})}, 1, "cpp: gave up\n"};
const CppFeed early_error_then_success{{cut(early_error_text, {40, 60})}, 0, "cpp: a warning\n"};
const CppFeed good_then_failure{{cut(awkward_text(), {3000})}, 1, "cpp: gave up\n"};

INSTANTIATE_TEST_SUITE_P(
    Paths, StreamedExit,
    testing::Values(
        // The error in the text is not reported: cpp's failure is.
        ExitCase{"ErrorInTextThenCppFails", early_error_then_failure, {"-c", "-o", "out.c", "in.x"}, 1, "",
                 "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        ExitCase{"ErrorInTextThenCppFailsAllFiles", early_error_then_failure, {"in.x"}, 1, "",
                 "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        // The report comes after everything cpp said.
        ExitCase{"ErrorInTextThenCppEndsWell", early_error_then_success, {"-h", "-o", "out.h", "in.x"}, 1, "",
                 "cpp: a warning\n" + early_error_report, {}, true},
        ExitCase{"ErrorInTextThenCppEndsWellAllFiles", early_error_then_success, {"in.x"}, 1, "",
                 "cpp: a warning\n" + early_error_report, {}, true},
        ExitCase{"GoodTextThenCppFails", good_then_failure, {"-l", "-o", "out.c", "in.x"}, 1, "",
                 "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        ExitCase{"NothingAndCppEndsWell", CppFeed{{}, 0, ""}, {"-c", "-o", "out.c", "in.x"}, 1, "",
                 "%s: preprocessing in.x produced no output\n", {}, false},
        ExitCase{"NothingAndCppEndsWellAllFiles", CppFeed{{}, 0, ""}, {"in.x"}, 1, "",
                 "%s: preprocessing in.x produced no output\n", {}, false},
        // An output that cannot be opened is not mentioned when cpp fails,
        // and is mentioned only after cpp when it ends well.
        ExitCase{"NoFolderForTheOutputThenCppFails", good_then_failure, {"-c", "-o", "none/out.c", "in.x"}, 1,
                 "", "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        ExitCase{"NoFolderForTheOutputThenCppEndsWell", CppFeed{{cut(awkward_text(), {3000})}, 0, "cpp: note\n"},
                 {"-c", "-o", "none/out.c", "in.x"}, 1, "",
                 "cpp: note\n%s: unable to open none/out.c: No such file or directory\n", {}, true},
        ExitCase{"OutputIsTheInputThenCppFails", good_then_failure, {"-c", "-o", "in.x", "in.x"}, 1, "",
                 "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        // Standard output gets nothing before cpp has ended well.
        ExitCase{"StandardOutputThenCppFails", good_then_failure, {"-c", "in.x"}, 1, "",
                 "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true},
        ExitCase{"StandardOutputNamedThenCppFails", good_then_failure, {"-h", "-o", "/dev/stdout", "in.x"}, 1,
                 "", "cpp: gave up\n%s: preprocessing in.x failed\n", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

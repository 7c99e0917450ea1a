// The all-files mode leaves exactly what its passes leave when each runs in
// turn and reads its own text (STUBWRIGHT_SEQUENTIAL): the same outputs and
// removals, messages, status and kept text, on every golden input and on
// inputs made for the ways the passes could part.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "compiler_front_support.h"

namespace fs = std::filesystem;

namespace {

// Everything a run left: its status and streams, and every file below the
// folder with its content.
struct RunTrace {
    RunResult result;
    std::map<std::string, std::string> files;
};

std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// How a run is made besides its input: options before the input's name,
// and a limit on the size of the files it writes (0: none), past which a
// write fails (SIGXFSZ ignored).
struct RunSetup {
    std::vector<std::string> options_before{};
    long file_size_limit = 0;
};

// Runs the all-files mode on the input in a copy of the folder, the one
// way or the other.
RunTrace trace_all_files(const fs::path& source, const std::string& input, bool one_after_another,
                         const RunSetup& setup = {}) {
    ScratchDir dir;
    fs::copy(source, dir.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    RunOptions options;
    if (one_after_another) options.environment = {{"STUBWRIGHT_SEQUENTIAL", "1"}};
    RunTrace trace;
    std::vector<std::string> arguments = setup.options_before;
    arguments.push_back(input);
    if (setup.file_size_limit > 0) {
        std::vector<std::string> argv = {"sh", "-c",
                                         "trap '' XFSZ; limit=$1; shift; exec prlimit --fsize=$limit \"$0\" \"$@\"",
                                         stubwright, std::to_string(setup.file_size_limit)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        options.directory = dir.path();
        trace.result = run_program(argv, options);
    } else {
        trace.result = run_stubwright(dir, arguments, options);
    }
    trace.files = files_below(dir.path());
    return trace;
}

void expect_same_traces(const fs::path& source, const std::string& input, const RunSetup& setup = {}) {
    RunTrace in_turn = trace_all_files(source, input, true, setup);
    RunTrace usual = trace_all_files(source, input, false, setup);
    EXPECT_EQ(usual.result.status, in_turn.result.status);
    EXPECT_EQ(usual.result.out, in_turn.result.out);
    EXPECT_EQ(usual.result.err, in_turn.result.err);
    EXPECT_EQ(usual.files, in_turn.files);
}

// ---- Golden inputs ----------------------------------------------------------------

TEST(PassesAtOnce, WriteWhatPassesInTurnWriteOnEveryGoldenInput) {
    const fs::path golden = fs::path(STUBWRIGHT_TEST_DATA_DIR) / "back" / "golden";
    int inputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(golden)) {
        if (entry.path().extension() != ".x") continue;
        // The input's case folder is copied whole: an input may include
        // files beside it.
        fs::path relative = fs::relative(entry.path(), golden);
        fs::path case_folder = golden / *relative.begin();
        SCOPED_TRACE(relative.string());
        std::string input = fs::relative(entry.path(), case_folder).string();
        expect_same_traces(case_folder, input);
        expect_same_traces(case_folder, input, {{"--modern"}});
        ++inputs;
    }
    EXPECT_GT(inputs, 5);
}

// ---- Exit paths ---------------------------------------------------------------------

struct ExitCase {
    const char* name;
    std::string input;        // spec.x, or the input named below
    std::string input_name = "spec.x";
    int status = 0;
    std::string err_ends_with{};
    // Folders made beside the input under the names of outputs, which can
    // then not be opened.
    std::vector<std::string> folders{};
    long file_size_limit = 0;  // see RunSetup
    // Symbolic links made beside the input: name, where it leads.
    std::vector<std::pair<std::string, std::string>> links{};
    // Outputs of an earlier run beside the input: name, content.
    std::vector<std::pair<std::string, std::string>> earlier_outputs{};
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitPaths : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitPaths, AreThoseOfPassesInTurn) {
    const ExitCase& c = GetParam();
    ScratchDir source;
    write_file(source / c.input_name, c.input);
    for (const std::string& folder : c.folders) fs::create_directory(source / folder);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, source / name);
    for (const auto& [name, content] : c.earlier_outputs) write_file(source / name, content);
    RunSetup setup{{}, c.file_size_limit};
    expect_same_traces(source.path(), c.input_name, setup);
    RunTrace usual = trace_all_files(source.path(), c.input_name, false, setup);
    EXPECT_EQ(usual.result.status, c.status);
    EXPECT_TRUE(usual.result.err.ends_with(c.err_ends_with)) << usual.result.err;
}

const std::string a_program =
    "program P { version V { int PING(s) = 1; void STOP(void) = 2; } = 1; } = 0x20000001;\n";

// A program of 400 procedures: its text is some 16 kB, its header 33 kB,
// its server skeleton 71 kB and its client stubs 97 kB, so that a limit on
// the size of files can fail one later pass or all of them, but not cpp.
std::string many_procedures() {
    std::string text = "program MANY { version MANY_V {\n";
    for (int i = 1; i <= 400; ++i) {
        std::string number = std::to_string(i);
        text += " int PROCEDURE_NUMBER_" + std::string(4 - number.size(), '0') + number + "(int) = " + number + ";\n";
    }
    return text + "} = 1; } = 0x20000099;\n";
}

INSTANTIATE_TEST_SUITE_P(
    AllFiles, ExitPaths,
    testing::Values(
        ExitCase{"NoDefinitions", "/* nothing */\n"},
        ExitCase{"PassThroughOnly", "%first\n%second\n"},
        ExitCase{"ConstsOnly", "const a = 1;\nconst b = a;\n"},
        ExitCase{"ProgramOnly", a_program},
        ExitCase{"ErrorInTheFirstPass", "%x\nconst a = 1;\nbogus\n", "spec.x", 1,
                 "spec.x, line 3: definition keyword expected\n"},
        ExitCase{"ErrorOnlyInTheHeaderPass", "struct s { int a; };\n#ifdef RPC_HDR\nbogus\n#endif\n",
                 "spec.x", 1, "spec.x, line 3: definition keyword expected\n"},
        ExitCase{"ErrorOnlyInTheClientPass", "%keep\n#ifdef RPC_CLNT\nbogus\n#endif\n" + a_program,
                 "spec.x", 1, "spec.x, line 3: definition keyword expected\n"},
        ExitCase{"ErrorOnlyInTheServerPass",
                 "struct s { int a; };\n" + a_program + "#ifdef RPC_SVC\nunion u switch (int *d) { case 1: int a; };\n#endif\n",
                 "spec.x", 1, "illegal discriminant type\n"},
        // cpp stops at the missing file: its text is the start of the
        // first pass's.
        ExitCase{"CppStopsOnlyInTheHeaderPass",
                 "const a = 1;\n%keep\n#ifdef RPC_HDR\n#include \"missing.h\"\n#endif\nconst b = 2;\n",
                 "spec.x", 1, ": preprocessing spec.x failed\n"},
        ExitCase{"CppFailsOnlyInTheClientPass", "const a = 1;\n#ifdef RPC_CLNT\n#error stop\n#endif\n",
                 "spec.x", 1, ": preprocessing spec.x failed\n"},
        // cpp's warning comes once, from the pass whose define shows it.
        ExitCase{"CppWarnsOnlyInTheServerPass",
                 "struct s { int a; };\n#ifdef RPC_SVC\n#warning careful\n#endif\n" + a_program},
        // The server pass reads the header the header pass wrote: its
        // passed-through line is no definition.
        ExitCase{"AHeaderIncludedByALaterPass",
                 "#ifdef RPC_SVC\n#include \"spec.h\"\n#endif\nconst A = 1;\n%int marker;\n", "spec.x",
                 1, "spec.h, line 2: definition keyword expected\n"},
        ExitCase{"AnInputNamedLikeTheHeader", "%pass\nconst a = 1;\n", "spec.h", 1,
                 ": output would overwrite spec.h\n"},
        // The XDR pass finds the chain from b complete; the header pass
        // must not know that yet at c.
        ExitCase{"ATypedefChainCompletedLater",
                 "typedef a b;\ntypedef b c;\ntypedef int a[3];\nstruct s { b m; };\n"},
        // A later output that cannot be opened or written while the passes
        // around it are written: the first failing pass is reported, after
        // the passes before it are complete, and nothing of those after it
        // is left.
        ExitCase{"TheHeaderCannotBeOpened", many_procedures(), "spec.x", 1, ": Is a directory\n", {"spec.h"}},
        ExitCase{"TheClientStubsCannotBeOpened", many_procedures(), "spec.x", 1, ": Is a directory\n",
                 {"spec_clnt.c"}},
        ExitCase{"TheServerCannotBeOpened", many_procedures(), "spec.x", 1, ": Is a directory\n",
                 {"spec_svc.c"}},
        ExitCase{"TheClientStubsCannotBeWrittenInFull", many_procedures(), "spec.x", 1,
                 "unable to write spec_clnt.c: File too large\n", {}, 84000},
        ExitCase{"NoLaterOutputCanBeWrittenInFull", many_procedures(), "spec.x", 1,
                 "unable to write spec.h: File too large\n", {"spec_svc.c"}, 24000},
        // An output named through a link to another, left by an earlier
        // run or not: the later one replaces what the earlier one wrote
        // there, as in turn.
        ExitCase{"TheClientStubsNamedThroughALinkToTheHeader", many_procedures(), "spec.x", 0, "", {}, 0,
                 {{"spec_clnt.c", "spec.h"}}},
        ExitCase{"TheClientStubsNamedThroughALinkToAnEarlierHeader", many_procedures(), "spec.x", 0, "",
                 {}, 0, {{"spec_clnt.c", "spec.h"}}, {{"spec.h", "old\n"}}},
        ExitCase{"TheHeaderNamedThroughALinkToAnEarlierServer", many_procedures(), "spec.x", 0, "", {}, 0,
                 {{"spec.h", "spec_svc.c"}}, {{"spec_svc.c", "old\n"}}},
        // The client stubs fail while the header's name leads to their
        // file: the header written there is emptied, not removed, as in
        // turn.
        ExitCase{"TheClientStubsFailBehindALinkFromTheHeader", many_procedures(), "spec.x", 1,
                 "unable to write spec_clnt.c: File too large\n", {}, 84000, {{"spec.h", "spec_clnt.c"}},
                 {{"spec_clnt.c", "old\n"}}},
        ExitCase{"PassSpecificText",
                 "#ifdef RPC_HDR\n%hdr\ntypedef int later[2];\n#endif\ntypedef later t;\n"
                 "struct s { t m; };\n#ifdef RPC_CLNT\n%clnt\n#endif\n" + a_program}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Inputs made for the lookups and the passed-through text ------------------------

// Typedefs that name definitions before and after them, names defined more
// than once and by kinds the lookups tell apart, "%" lines between
// definitions (some longer than a reading piece), and programs.
TEST(PassesAtOnce, WriteWhatPassesInTurnWriteOnMadeInputs) {
    std::mt19937 random(12);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 6; ++round) {
        std::string text;
        auto name = [&] { return "n" + std::to_string(pick(40)); };
        for (int i = 0; i < 300; ++i) {
            switch (pick(9)) {
            case 0: text += "typedef " + name() + " " + name() + ";\n"; break;
            case 1: text += "typedef " + name() + " " + name() + "[" + std::to_string(1 + pick(4)) + "];\n"; break;
            case 2: text += "typedef " + name() + " " + name() + "<>;\n"; break;
            case 3: text += "struct " + name() + " { " + name() + " a; " + name() + " b[2]; string c<>; };\n"; break;
            case 4: text += "const " + name() + " = " + std::to_string(pick(100)) + ";\n"; break;
            case 5: text += "enum " + name() + " { E" + std::to_string(i) + " = 1 };\n"; break;
            case 6:
                text += "union " + name() + " switch (int d) { case 1: " + name() + " x; default: void; };\n";
                break;
            case 7: text += "%line " + std::to_string(i) + std::string(pick(2) ? 0 : 1500, 'x') + "\n"; break;
            case 8:
                text += "program " + name() + " { version V" + std::to_string(i) + " { " + name() + " F(" +
                        name() + ") = 1; } = 1; } = " + std::to_string(i) + ";\n";
                break;
            }
        }
        ScratchDir source;
        write_file(source / "spec.x", text);
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same_traces(source.path(), "spec.x");
        EXPECT_EQ(trace_all_files(source.path(), "spec.x", false).result.status, 0);
    }
}

}  // namespace

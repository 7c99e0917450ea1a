// stubwright under hostile conditions: pipes as inputs and a full
// temporary folder, files the run writes and tests for, memory limits,
// links and unwritable folders, leftovers of killed runs, signals. In each
// case every output is whole or as it was, and the run says what failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "compiler_front_support.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// ---- Processes ------------------------------------------------------------------

// Starts argv in the folder, standard input from the file, standard output
// to /dev/null and messages into err, with the run-ending signals at their
// defaults; setup runs in the child just before the program starts.
pid_t start_in(const fs::path& folder, const std::vector<std::string>& argv, const fs::path& err,
               const Environment& environment = {}, const std::function<void()>& setup = {},
               const fs::path& input = "/dev/null") {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(environment);
    auto arg_pointers = pointers_to(args);
    auto env_pointers = pointers_to(env);
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(126);
    int in = open(input.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || log < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(log, 2);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup) setup();
    execvpe(args[0].c_str(), arg_pointers.data(), env_pointers.data());
    _exit(127);
}

// The exit status, or 128 + the signal that ended the process.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs argv to its end in the folder (see start_in).
Outcome run_in(const ScratchDir& dir, const std::vector<std::string>& argv, const Environment& environment = {},
               const std::function<void()>& setup = {}) {
    fs::path err = dir / ".." / (dir.path().filename().string() + ".err");
    Outcome outcome;
    outcome.status = wait_for(start_in(dir.path(), argv, err, environment, setup));
    outcome.err = read_file(err);
    fs::remove(err);
    return outcome;
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// A folder bin in dir with a cpp stand-in running the script, first on PATH.
Environment with_cpp_script(const ScratchDir& dir, const std::string& script) {
    fs::create_directory(dir / "bin");
    write_file(dir / "bin" / "cpp", "#!/bin/sh\n" + script);
    fs::permissions(dir / "bin" / "cpp", fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    return {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
}

std::string numbered_constants(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "const c" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return text;
}

// ---- Pipes as inputs --------------------------------------------------------------

// Input from a pipe is copied for each cpp into the temporary folder that
// TMPDIR names; a copy that cannot be made whole (no such folder, a file
// size limit standing in for a full disk) ends the run before cpp reads
// part of the input as if it were all of it.
TEST(PipedInput, IsCopiedWhereTmpdirSaysAndACutCopyFailsTheRun) {
    struct Case {
        std::string tmpdir;   // below the scratch folder unless absolute
        rlim_t size_limit;    // 0: none
        std::string reason;   // empty: the run succeeds
    };
    const Case cases[] = {
        {"tmp", 0, ""},
        {"/nonexistent-folder", 0, "No such file or directory"},
        {"tmp", 100000, "File too large"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "tmp");
        // cpp makes a line marker of the blank lines, so the output is small.
        write_file(dir / "in.txt", "const first = 1;\n" + std::string(300000, '\n') + "const last = 2;\n");
        std::string tmpdir = c.tmpdir.starts_with('/') ? c.tmpdir : (dir / c.tmpdir).string();
        auto limit = [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.size_limit == 0) return;
            rlimit size{c.size_limit, c.size_limit};
            setrlimit(RLIMIT_FSIZE, &size);
        };
        Outcome outcome = run_in(dir, {"sh", "-c", "cat in.txt | exec \"$0\" -h -o out.h /dev/stdin", stubwright},
                                 {{"TMPDIR", tmpdir}}, limit);
        if (c.reason.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(read_file(dir / "out.h"), "#define first 1\n#define last 2\n");
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << c.tmpdir;
        EXPECT_EQ(outcome.err, stubwright + ": unable to copy /dev/stdin to a temporary file in " + tmpdir + ": " +
                                   c.reason + "\n");
        EXPECT_EQ(files_in(dir), (Names{"in.txt", "tmp"}));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// ---- Files the run writes ---------------------------------------------------------

// A pass's cpp sees what the passes before it wrote, however the passes
// are scheduled: the header exists for the client and server passes, not
// yet for the XDR and header passes.
// The test is found wherever it stands in the input, also where the input
// is read in blocks and it crosses the end of the first (of 1 MiB).
TEST(FilesTheRunWrites, AreSeenByLaterPassesAsInTurnEveryTime) {
    const std::string test = "#if __has_include(\"spec.h\")\n%/* header seen */\n#endif\n"
                             "program P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n";
    for (std::size_t padding : {std::size_t{0}, (std::size_t{1} << 20) - std::string("#if __has").size()}) {
        ScratchDir dir;
        write_file(dir / "spec.x", std::string(padding, '\n') + test);
        for (const char* sequential : {"", "1"}) {
            for (int round = 0; round < (padding == 0 ? 4 : 1); ++round) {
                for (const char* name : {"spec.h", "spec_xdr.c", "spec_clnt.c", "spec_svc.c"}) fs::remove(dir / name);
                Outcome outcome = run_in(dir, {stubwright, "spec.x"}, {{"STUBWRIGHT_SEQUENTIAL", sequential}});
                ASSERT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_EQ(read_file(dir / "spec.h").find("header seen"), std::string::npos);
                EXPECT_NE(read_file(dir / "spec_clnt.c").find("header seen"), std::string::npos)
                    << "sequential '" << sequential << "', round " << round << ", padding " << padding;
                EXPECT_NE(read_file(dir / "spec_svc.c").find("header seen"), std::string::npos);
            }
        }
    }
}

// The header is written; while the client pass's cpp runs, another program
// puts a file of its own under the header's name, or moves the header
// away. The client pass fails: the abort removes only what the run made,
// so the other program's file stays, and the moved header is left with
// none of the failed run's text.
TEST(FilesTheRunWrites, AnAbortRemovesOnlyWhatTheRunMadeWhereverItWent) {
    struct Case {
        std::string change;
        std::string file;      // what to look at afterwards
        std::string content;
    };
    const Case cases[] = {
        {"echo theirs >new.h && mv new.h spec.h", "spec.h", "theirs\n"},
        {"mv spec.h moved.h", "moved.h", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // The test for a file has every pass's cpp run at its turn, after
        // the passes before it are complete.
        write_file(dir / "spec.x", "#if __has_include(\"none.h\")\n#endif\nconst a = 1;\n"
                                   "program P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n"
                                   "#ifdef RPC_CLNT\nbogus\n#endif\n");
        Environment environment =
            with_cpp_script(dir, "case \"$*\" in *RPC_CLNT*) " + c.change + ";; esac\nexec /usr/bin/cpp \"$@\"\n");
        Outcome outcome = run_in(dir, {stubwright, "spec.x"}, environment);
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(read_file(dir / c.file), c.content) << c.change;
        EXPECT_EQ(fs::exists(dir / "spec.h"), c.file == "spec.h");
    }
}

// A later pass's cpp whose text stops short of the first pass's (here it
// leaves out the program) gives that pass its own, shorter text, though
// all it wrote matched so far: the client pass, without a program, drops
// its output, as the server pass, with it, keeps its own.
TEST(FilesTheRunWrites, ALaterPassWhoseTextStopsShortReadsOnlyThat) {
    ScratchDir dir;
    // The test for a file has every pass's cpp run at its turn.
    write_file(dir / "spec.x", "#if __has_include(\"none.h\")\n#endif\nconst a = 1;\n"
                               "program P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n");
    Environment environment = with_cpp_script(
        dir, "case \"$*\" in *RPC_CLNT*) /usr/bin/cpp \"$@\" | sed '/^program/,$d'; exit;; esac\n"
             "exec /usr/bin/cpp \"$@\"\n");
    Outcome outcome = run_in(dir, {stubwright, "spec.x"}, environment);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // No XDR routines either: the input has no type.
    EXPECT_EQ(files_in(dir), (Names{"bin", "spec.h", "spec.x", "spec_svc.c"}));
}

// ---- Memory -----------------------------------------------------------------------

// Out of memory, in the single-output mode and the all-files mode: the
// run says so and ends with status 1, removing its outputs and ending cpp
// (a stand-in that keeps running after its text).
TEST(OutOfMemory, EndsTheRunWithAMessageNoOutputsAndNoCpp) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's own memory does not fit under the limit";
    ScratchDir dir;
    write_file(dir / "text.i", numbered_constants(1500000));
    Environment environment = with_cpp_script(dir, "cat text.i\nexec sleep 60\n");
    write_file(dir / "in.x", "");
    auto limit = [] {
        rlimit memory{150 << 20, 150 << 20};
        setrlimit(RLIMIT_AS, &memory);
    };
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-h", "-o", "out.h", "in.x"}, std::vector<std::string>{"in.x"}}) {
        std::vector<std::string> argv = {stubwright};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Outcome outcome = run_in(dir, argv, environment, limit);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, stubwright + ": out of memory\n");
        EXPECT_EQ(files_in(dir), (Names{"bin", "in.x", "text.i"}));
        EXPECT_TRUE(wait_until([&] { return processes_in(dir.path()).empty(); }, std::chrono::seconds(5)))
            << testing::PrintToString(processes_in(dir.path()));
    }
}

// ---- Outputs named through links -------------------------------------------------

// The header is a link to a file elsewhere. When a later pass fails, or a
// signal ends the run after the header was written, that file holds what
// it held before, and the link stays; after success it holds the header.
TEST(LinkedOutputs, AreReplacedWholeOrLeftAsTheyWere) {
    enum class Ending { success, later_error, signal };
    for (Ending ending : {Ending::success, Ending::later_error, Ending::signal}) {
        ScratchDir dir;
        fs::create_directory(dir / "real");
        write_file(dir / "real" / "spec.h", "old header\n");
        fs::create_symlink("real/spec.h", dir / "spec.h");
        std::string text = "const a = 1;\nprogram P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n";
        if (ending == Ending::later_error) text += "#ifdef RPC_CLNT\nbogus\n#endif\n";
        write_file(dir / "spec.x", text);
        Environment environment;
        if (ending == Ending::signal) {
            // The passes in turn: the header is complete before the
            // client pass's cpp, which stalls, starts.
            environment = with_cpp_script(
                dir, "case \"$*\" in *RPC_CLNT*) echo $$ >cpp.pid; exec sleep 60;; esac\nexec /usr/bin/cpp \"$@\"\n");
            environment.emplace_back("STUBWRIGHT_SEQUENTIAL", "1");
        }
        pid_t pid = start_in(dir.path(), {stubwright, "spec.x"}, dir / "err", environment);
        if (ending == Ending::signal) {
            ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "cpp.pid"); }));
            kill(pid, SIGTERM);
        }
        int status = wait_for(pid);
        EXPECT_TRUE(fs::is_symlink(dir / "spec.h"));
        Names hidden;
        for (const auto& entry : fs::directory_iterator(dir / "real")) hidden.push_back(entry.path().filename());
        EXPECT_EQ(hidden, Names{"spec.h"});
        std::string header = read_file(dir / "real" / "spec.h");
        switch (ending) {
        case Ending::success:
            EXPECT_EQ(status, 0) << read_file(dir / "err");
            EXPECT_NE(header.find("#define a 1"), std::string::npos);
            break;
        case Ending::later_error:
            EXPECT_EQ(status, 1);
            EXPECT_EQ(header, "old header\n");
            break;
        case Ending::signal:
            EXPECT_EQ(status, 128 + SIGTERM) << read_file(dir / "err");
            EXPECT_EQ(header, "old header\n");
            break;
        }
    }
}

// The header and the client stubs are links to one file, which the run
// replaces twice. When a later pass fails, the file holds what it held
// before the run, not the header, and nothing is left beside it.
TEST(LinkedOutputs, TwoLinksToOneFileLeaveItAsItWasAfterAnError) {
    for (const char* sequential : {"", "1"}) {
        ScratchDir dir;
        fs::create_directory(dir / "real");
        write_file(dir / "real" / "both", "old\n");
        fs::create_symlink("real/both", dir / "spec.h");
        fs::create_symlink("real/both", dir / "spec_clnt.c");
        write_file(dir / "spec.x", "const a = 1;\nprogram P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n"
                                   "#ifdef RPC_SVC\nbogus\n#endif\n");
        Outcome outcome = run_in(dir, {stubwright, "spec.x"}, {{"STUBWRIGHT_SEQUENTIAL", sequential}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(read_file(dir / "real" / "both"), "old\n") << "sequential '" << sequential << "'";
        Names beside;
        for (const auto& entry : fs::directory_iterator(dir / "real")) beside.push_back(entry.path().filename());
        EXPECT_EQ(beside, Names{"both"});
    }
}

// -o naming a link: the link stays, the file it leads to takes the whole
// output, and no hidden file is left beside it.
TEST(LinkedOutputs, ASingleOutputThroughALinkSucceeds) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    write_file(dir / "target.h", "old\n");
    fs::create_symlink("target.h", dir / "link.h");
    Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "link.h", "spec.x"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.h"));
    EXPECT_EQ(read_file(dir / "target.h"), "#define a 1\n");
    EXPECT_EQ(files_in(dir), (Names{"link.h", "spec.x", "target.h"}));
}

// An error with -o naming the file the text of a failing pass is kept as:
// the output stays as it was and the text goes to the next free name.
TEST(IntermediateText, NamedAsTheOutputGoesElsewhereOnAnError) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\nbogus\n");
    write_file(dir / "spec.i", "old\n");
    Outcome outcome = run_in(dir, {stubwright, "-c", "-o", "spec.i", "spec.x"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(read_file(dir / "spec.i"), "old\n");
    EXPECT_NE(read_file(dir / "spec.i.i").find("bogus"), std::string::npos);
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.i.i", "spec.x"}));
}

// The text of a failing pass that cannot be kept whole (a file size limit
// stands in for a full disk) leaves nothing, whether the file is made
// without a name or first under a hidden one.
TEST(IntermediateText, ThatCannotBeKeptWholeLeavesNothing) {
    for (const char* named : {"", "1"}) {
        ScratchDir dir;
        write_file(dir / "spec.x", numbered_constants(20000) + "bogus\n");
        auto limit = [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit size{100000, 100000};
            setrlimit(RLIMIT_FSIZE, &size);
        };
        Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "out.h", "spec.x"},
                                 {{"STUBWRIGHT_NAMED_TEMPORARIES", named}}, limit);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(stubwright + ": unable to keep the preprocessed text as spec.i: File too large\n"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(files_in(dir), Names{"spec.x"}) << "named '" << named << "'";
    }
}

// A run started with descriptor 0 closed gets 0 for a file it makes: the
// failing pass's text is written to it like to any other.
TEST(IntermediateText, IsKeptByARunWithoutStandardInput) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\nbogus\n");
    Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "spec.h", "spec.x"}, {}, [] { close(0); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.find("unable"), std::string::npos) << outcome.err;
    EXPECT_NE(read_file(dir / "spec.i").find("bogus"), std::string::npos);
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
}

// On file systems without nameless files (every request for one refused as
// unsupported, standing in here for them), the temporary files (here the
// copies of an input that can be read once, a pipe behind spec.x) are made
// under names that go at once, and the outputs wait under hidden names:
// the all-files mode writes what it writes elsewhere and leaves nothing
// behind, neither beside the outputs nor in the temporary folder.
TEST(NoNamelessFiles, TheRunWritesWhatItWritesElsewhereAndLeavesNothing) {
    ScratchDir dir, temporary;
    fs::create_symlink("/dev/stdin", dir / "spec.x");
    RunOptions options;
    options.input = "struct s { int a; };\nprogram P { version V { s F(s) = 1; } = 1; } = 0x20000001;\n";
    const Names outputs = {"spec.h", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"};
    RunResult usual = run_stubwright(dir, {"spec.x"}, options);
    ASSERT_EQ(usual.status, 0) << usual.err;
    std::vector<std::string> expected;
    for (const std::string& name : outputs) expected.push_back(read_file(dir / name));
    for (const std::string& name : outputs) fs::remove(dir / name);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitizer's library would have to come first.
    std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    options.environment = {{"LD_PRELOAD", NO_NAMELESS_FILES_PATH},
                           {"ASAN_OPTIONS", asan_options},
                           {"TMPDIR", temporary.path().string()}};
    RunResult without = run_stubwright(dir, {"spec.x"}, options);
    ASSERT_EQ(without.status, 0) << without.err;
    for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(read_file(dir / outputs[i]) == expected[i]) << outputs[i];
    EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.x", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"}));
    EXPECT_EQ(files_in(temporary), Names{});
}

// Where the file system has no nameless files, an output still replaces
// the old file rather than writing through it: a second link to the old
// file keeps the old text, and no hidden file is left.
TEST(NoNamelessFiles, AnOutputStillReplacesTheOldFile) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    write_file(dir / "out.h", "old\n");
    fs::create_hard_link(dir / "out.h", dir / "kept.h");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitizer's library would have to come first.
    std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "out.h", "spec.x"},
                             {{"LD_PRELOAD", NO_NAMELESS_FILES_PATH}, {"ASAN_OPTIONS", asan_options}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "out.h"), "#define a 1\n");
    EXPECT_EQ(read_file(dir / "kept.h"), "old\n") << "written through the other link";
    EXPECT_EQ(files_in(dir), (Names{"kept.h", "out.h", "spec.x"}));
}

// ---- Folders that take no new file --------------------------------------------

// Runs as the user nobody, for whom the folder's and the files' rights
// hold (the suite runs as root, for whom they do not).
std::vector<std::string> as_nobody(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
}

// Whether the process has the file open.
bool has_open(pid_t pid, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == file) return true;
    }
    return false;
}

std::string many_structs() {
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "struct s" + std::to_string(i) + " { int a; int b<>; string c<>; };\n";
    return text;
}

// A folder where no new file can be made, with old outputs that may be
// written: they are written in place, but only once complete. An error in
// a later pass, SIGTERM or SIGKILL while an output is being made leaves
// it as it was; one that may not be written is refused untouched.
TEST(UnwritableFolder, OutputsWrittenInPlaceAreWholeOrAsTheyWere) {
    enum class Ending { later_error, term, kill, read_only_output };
    for (Ending ending : {Ending::later_error, Ending::term, Ending::kill, Ending::read_only_output}) {
        ScratchDir scratch;
        fs::path dir = scratch / "ro";
        fs::create_directory(dir);
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        std::string text = ending == Ending::later_error
                               ? "const a = 1;\nprogram P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n"
                                 "#ifdef RPC_SVC\nbogus\n#endif\n"
                               : many_structs();
        write_file(dir / "spec.x", text);
        Names outputs = ending == Ending::later_error ? Names{"spec.h", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"}
                                                      : Names{"out.c"};
        // The old header is the longer: nothing of it may be left behind
        // the new one.
        const std::string stale(100000, 's');
        for (const std::string& name : outputs) {
            write_file(dir / name, name == "spec.h" ? "old\n" + stale : "old\n");
            fs::permissions(dir / name, ending == Ending::read_only_output ? fs::perms::all & ~fs::perms::owner_write &
                                                                               ~fs::perms::group_write & ~fs::perms::others_write
                                                                         : fs::perms::all & ~fs::perms::owner_exec &
                                                                               ~fs::perms::group_exec & ~fs::perms::others_exec);
        }
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        std::vector<std::string> argv = ending == Ending::later_error
                                            ? as_nobody({stubwright, "spec.x"})
                                            : as_nobody({stubwright, "-c", "-o", "out.c", "spec.x"});
        pid_t pid = start_in(dir, argv, scratch / "err");
        int signal = ending == Ending::term ? SIGTERM : ending == Ending::kill ? SIGKILL : 0;
        if (signal != 0) {
            // setpriv starts stubwright in its own place.
            ASSERT_TRUE(wait_until([&] { return has_open(pid, dir / "out.c"); }));
            kill(pid, signal);
        }
        int status = wait_for(pid);
        std::string err = read_file(scratch / "err");
        switch (ending) {
        case Ending::later_error:
            EXPECT_EQ(status, 1) << err;
            EXPECT_TRUE(read_file(dir / "spec_svc.c") == "old\n") << "the failing pass's output is cut";
            EXPECT_NE(read_file(dir / "spec.h").find("#define a 1"), std::string::npos) << "replaced whole";
            EXPECT_EQ(read_file(dir / "spec.h").find(stale.substr(0, 100)), std::string::npos)
                << "the old header's end is left";
            break;
        case Ending::term:
        case Ending::kill:
            EXPECT_EQ(status, 128 + signal) << err;
            EXPECT_TRUE(read_file(dir / "out.c") == "old\n") << "out.c is cut at " << fs::file_size(dir / "out.c");
            break;
        case Ending::read_only_output:
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, stubwright + ": unable to open out.c: Permission denied\n" + stubwright +
                               ": unable to keep the preprocessed text as spec.i: Permission denied\n");
            EXPECT_EQ(read_file(dir / "out.c"), "old\n");
            break;
        }
        fs::permissions(dir, fs::perms::owner_all);
    }
}

// Whether the test may mount file systems that only its own children see:
// root, on a system that gives it mount namespaces.
bool can_mount_privately() {
    return geteuid() == 0 && run_program({"unshare", "--mount", "--propagation", "private", "true"}).status == 0;
}

// Runs the shell script in a mount namespace of its own, in the folder, with
// $0 the compiler: what it mounts goes with it.
Outcome run_with_private_mounts(const ScratchDir& dir, const std::string& script) {
    return run_in(dir, {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, stubwright});
}

// A folder where no new file can be made, on a file system with less room
// left than the new output needs: the old output is written in place only
// once there is room for all of it, so it is left whole and the run fails.
TEST(UnwritableFolder, AFullFileSystemLeavesTheOldOutputWhole) {
    if (!can_mount_privately()) GTEST_SKIP() << "needs root and mount namespaces of its own";
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    write_file(scratch / "spec.x", many_structs());
    const std::string old = "old\n" + std::string(100000, 'o');
    write_file(scratch / "old.c", old);
    fs::create_directory(scratch / "small");
    Outcome outcome = run_with_private_mounts(
        scratch,
        "mount -t tmpfs -o size=256k tmpfs small && mkdir small/ro && cp old.c small/ro/out.c &&\n"
        "chmod 666 small/ro/out.c && chmod 555 small/ro || exit 99\n"
        "cd small/ro\n"
        "setpriv --reuid=nobody --regid=nogroup --clear-groups \"$0\" -c -o out.c ../../spec.x 2>../../run.err\n"
        "status=$?\n"
        "cp out.c ../../after.c && exit $status\n");
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(read_file(scratch / "run.err").starts_with(stubwright + ": unable to write out.c: No space left on device\n"))
        << read_file(scratch / "run.err");
    EXPECT_TRUE(read_file(scratch / "after.c") == old) << "out.c is cut or overwritten";
}

// A file system out of inodes takes no new file, though its folder may be
// written: the old output is then written in place, only once complete.
// An error before that leaves it as it was; a complete output replaces
// its text.
TEST(UnwritableFolder, AFileSystemOutOfInodesLeavesTheOldOutputUntilTheNewIsComplete) {
    if (!can_mount_privately()) GTEST_SKIP() << "needs root and mount namespaces of its own";
    for (const std::string input : {"const a = 1;\nbogus\n", "const a = 1;\n"}) {
        ScratchDir scratch;
        write_file(scratch / "spec.x", input);
        fs::create_directory(scratch / "small");
        Outcome outcome = run_with_private_mounts(
            scratch,
            "mount -t tmpfs -o nr_inodes=2 tmpfs small && echo old >small/out.c || exit 99\n"
            "cd small && \"$0\" -c -o out.c ../spec.x\n"
            "status=$?\n"
            "ls -a >../listed && cp out.c ../after.c && exit $status\n");
        bool fails = input.find("bogus") != std::string::npos;
        EXPECT_EQ(outcome.status, fails ? 1 : 0) << outcome.err;
        EXPECT_EQ(read_file(scratch / "after.c"),
                  fails ? "old\n" : "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"../spec.h\"\n");
        EXPECT_EQ(read_file(scratch / "listed"), ".\n..\nout.c\n");
    }
}

// ---- The root folder --------------------------------------------------------------

// An output named right in the root folder ("-o /out.h", in a root of the
// test's own) replaces the old file there as anywhere else: a second link
// to the old file keeps the old text.
TEST(RootFolder, AnOutputThereReplacesTheOldFile) {
    if (!can_mount_privately()) GTEST_SKIP() << "needs root and mount namespaces of its own";
    ScratchDir scratch;
    fs::create_directory(scratch / "root");
    Outcome outcome = run_with_private_mounts(
        scratch,
        "mount -t tmpfs tmpfs root && cd root || exit 99\n"
        "for d in usr etc proc dev; do mkdir $d && mount --rbind /$d $d || exit 99; done\n"
        "for l in bin sbin lib lib32 lib64 libx32; do\n"
        "  if [ -L /$l ]; then ln -s \"$(readlink /$l)\" $l; elif [ -d /$l ]; then mkdir $l && mount --rbind /$l $l; fi\n"
        "done\n"
        "mkdir -m 1777 tmp && touch stubwright && mount --bind \"$0\" stubwright || exit 99\n"
        "echo 'const a = 1;' >in.x && echo old >out.h && ln out.h kept.h || exit 99\n"
        "chroot . /stubwright -h -o /out.h /in.x\n"
        "status=$?\n"
        "ls -a >../listed && cp out.h kept.h .. && exit $status\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(scratch / "out.h"), "#define a 1\n");
    EXPECT_EQ(read_file(scratch / "kept.h"), "old\n") << "written in place, through the other link";
    EXPECT_EQ(read_file(scratch / "listed").find(".stubwright-"), std::string::npos) << read_file(scratch / "listed");
}

// In a folder that takes new files, an old output that the user may not
// write is refused untouched, as writing it in place would be, although
// it could be replaced.
TEST(UnwritableOutput, IsRefusedInAFolderThatTakesNewFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "setpriv needs root to run as nobody";
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::path dir = scratch / "open";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::all);
    write_file(dir / "spec.x", "const a = 1;\n");
    write_file(dir / "out.h", "old\n");
    fs::permissions(dir / "out.h", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    int status = wait_for(start_in(dir, as_nobody({stubwright, "-h", "-o", "out.h", "spec.x"}), scratch / "err"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(scratch / "err"), stubwright + ": unable to open out.h: Permission denied\n");
    EXPECT_EQ(read_file(dir / "out.h"), "old\n");
}

// ---- Writer threads -------------------------------------------------------------

// The later passes of the all-files mode, written in threads, fail to
// write (a file size limit stands in for a full disk): the run reports the
// first of them in pass order and leaves no output.
TEST(WriterThreads, AFailedWriteEndsTheRunWithNoOutputLeft) {
    ScratchDir dir;
    std::string text = "program P { version V {\n";
    for (int i = 1; i <= 3000; ++i) text += "int F" + std::to_string(i) + "(int) = " + std::to_string(i) + ";\n";
    write_file(dir / "spec.x", text + "} = 1; } = 0x20000001;\n");
    auto limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit size{400000, 400000};
        setrlimit(RLIMIT_FSIZE, &size);
    };
    Outcome outcome = run_in(dir, {stubwright, "spec.x"}, {}, limit);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, stubwright + ": unable to write spec_clnt.c: File too large\n");
    EXPECT_EQ(files_in(dir), Names{"spec.x"});
}

// ---- Signals and the last write ------------------------------------------------

// A cpp that keeps running, with a child of its own: both are ended with
// the run by a signal that ends it; a signal ignored at the start (under
// nohup) stays ignored.
TEST(Signals, IgnoredOnesStayIgnoredAndEndingOnesEndCppAndWhatItStarted) {
    ScratchDir dir;
    write_file(dir / "in.x", "const a = 1;\n");
    Environment environment =
        with_cpp_script(dir, "sleep 61 &\necho $$ >cpp.pid\nprintf 'const a = 1;\\n'\nexec sleep 60\n");
    auto ignore_hangup = [] { std::signal(SIGHUP, SIG_IGN); };
    pid_t pid = start_in(dir.path(), {stubwright, "-h", "-o", "out.h", "in.x"}, dir / "err", environment,
                         ignore_hangup);
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "cpp.pid") && processes_in(dir.path()).size() == 3; }))
        << testing::PrintToString(processes_in(dir.path()));
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "SIGHUP was ignored at the start";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), 128 + SIGTERM);
    EXPECT_TRUE(wait_until([&] { return processes_in(dir.path()).empty(); }, std::chrono::seconds(5)))
        << testing::PrintToString(processes_in(dir.path()));
    EXPECT_EQ(files_in(dir), (Names{"bin", "cpp.pid", "err", "in.x"}));
}

// Every cpp starts with the signals held that the compiler was started
// with (here SIGUSR1), as any program it starts would, and not with the
// run-ending ones that the compiler holds while it starts cpp: a cpp
// started with those held could not be interrupted.
TEST(Signals, EveryCppStartsWithTheSignalsHeldThatTheCompilerGot) {
    ScratchDir dir;
    write_file(dir / "in.x", "const a = 1;\nprogram P { version V { int F(int) = 1; } = 1; } = 0x20000001;\n");
    // Read by the shell itself, before it starts anything: a shell that
    // waits for a child holds every signal meanwhile.
    Environment environment = with_cpp_script(
        dir,
        "while read -r key value; do [ \"$key\" != SigBlk: ] || echo \"$key $value\" >>held; done </proc/$$/status\n"
        "exec /usr/bin/cpp \"$@\"\n");
    auto hold_usr1 = [] {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
    };
    for (const char* sequential : {"", "1"}) {
        environment.emplace_back("STUBWRIGHT_SEQUENTIAL", sequential);
        Outcome outcome = run_in(dir, {stubwright, "in.x"}, environment, hold_usr1);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::istringstream held(read_file(dir / "held"));
        int runs = 0;
        for (std::string line; std::getline(held, line); ++runs) EXPECT_EQ(line, "SigBlk: 0000000000000200");
        EXPECT_GE(runs, 4);
        fs::remove(dir / "held");
        environment.pop_back();
    }
}

// An output small enough to be written only by the last flush, which
// fails (a file size limit stands in for a full disk): the run fails and
// the old file stays as it was.
TEST(LastFlush, ThatFailsFailsTheRunAndLeavesTheOldFile) {
    ScratchDir dir;
    write_file(dir / "spec.x", numbered_constants(100));
    write_file(dir / "out.h", "old\n");
    auto limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit size{100, 100};
        setrlimit(RLIMIT_FSIZE, &size);
    };
    Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "out.h", "spec.x"}, {}, limit);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, stubwright + ": unable to write out.h: File too large\n");
    EXPECT_EQ(read_file(dir / "out.h"), "old\n");
    EXPECT_EQ(files_in(dir), (Names{"out.h", "spec.x"}));
}

// The last line of the output is longer than the stream's buffer, and its
// write fails (a file size limit stands in for a full disk; /dev/full is
// always full): the stream drops it, so nothing is left for the last
// flush, which succeeds. The run fails all the same, and the old file
// stays as it was.
TEST(FailedWrites, FailTheRunWhenNothingIsLeftToFlush) {
    for (const std::string output : {"out.h", "/dev/full"}) {
        ScratchDir dir;
        write_file(dir / "spec.x", "const a = 1;\n%" + std::string(70000, 'x') + "\n");
        write_file(dir / "out.h", "old\n");
        auto limit = [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit size{20000, 20000};
            setrlimit(RLIMIT_FSIZE, &size);
        };
        Outcome outcome = run_in(dir, {stubwright, "-h", "-o", output, "spec.x"}, {}, limit);
        EXPECT_EQ(outcome.status, 1) << output;
        EXPECT_TRUE(outcome.err.starts_with(stubwright + ": unable to write " + output + ": ")) << outcome.err;
        EXPECT_EQ(read_file(dir / "out.h"), "old\n");
        EXPECT_EQ(files_in(dir), (Names{"out.h", "spec.x"}));
    }
}

// ---- Unchanged outputs ----------------------------------------------------------

// With --keep-unchanged the file the output would replace is read to be
// compared. One that became something else while the run was at work (cpp
// makes it so, once the output is open) is not waited on, and is never
// taken for an equal file: a pipe, even for an empty output, is replaced;
// a folder cannot be, which fails the run and leaves no hidden file.
TEST(KeepUnchanged, AnOldOutputThatChangedMeanwhileIsNotWaitedForNorTakenAsEqual) {
    struct Case {
        std::string input;
        std::string change;
        std::string header;  // empty: the run fails
    };
    const Case cases[] = {
        {"const a = 1;\n", "mkfifo out.h", "#define a 1\n"},
        {"", "mkfifo out.h", ""},
        {"const a = 1;\n", "mkdir out.h && touch out.h/x", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir / "spec.x", c.input);
        write_file(dir / "out.h", "old\n");
        Environment environment = with_cpp_script(
            dir,
            "/usr/bin/cpp \"$@\" || exit\n"
            "tries=0\n"
            "until ls -l /proc/$PPID/fd | grep -q '(deleted)'; do\n"
            "  tries=$((tries + 1)); [ $tries -lt 1000 ] || exit 1; sleep 0.01\n"
            "done\n"
            "rm out.h && " + c.change + "\n");
        pid_t pid = start_in(dir.path(), {stubwright, "--keep-unchanged", "-h", "-o", "out.h", "spec.x"},
                             dir / "err", environment);
        int status = 0;
        bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
        if (!ended) {
            kill(pid, SIGKILL);
            wait_for(pid);
        }
        ASSERT_TRUE(ended) << "the run waits on " << c.change;
        bool fails = c.change.starts_with("mkdir");
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, fails ? 1 : 0) << read_file(dir / "err");
        if (fails) {
            EXPECT_EQ(read_file(dir / "err"), stubwright + ": unable to write out.h: Is a directory\n");
            EXPECT_TRUE(fs::is_directory(dir / "out.h"));
        } else {
            // Read only as a file: a pipe would stall the test.
            ASSERT_TRUE(fs::is_regular_file(dir / "out.h")) << c.change << ", input '" << c.input << "'";
            EXPECT_EQ(read_file(dir / "out.h"), c.header);
        }
        EXPECT_EQ(files_in(dir), (Names{"bin", "err", "out.h", "spec.x"}));
    }
}

// ---- Leftovers of killed runs -------------------------------------------------

Names stand_ins_in(const ScratchDir& dir) {
    Names names;
    for (const std::string& name : files_in(dir))
        if (name.starts_with(".stubwright-")) names.push_back(name);
    return names;
}

// A hidden name tells the run it is for: ".stubwright-HOST-PID-START-XXXXXX",
// six letters or digits at the end.
bool names_the_run(const std::string& name, pid_t pid) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string start = ".stubwright-" + std::string(host) + "-" + std::to_string(pid) + "-";
    if (!name.starts_with(start)) return false;
    return std::regex_match(name.substr(start.size()), std::regex("[0-9]+-[0-9a-z]{6}"));
}

// Where no file can be made without a name (forced here), an output waits
// under a hidden name. A run killed meanwhile leaves it; a later run in
// the folder removes it, but never the file of a run still at work.
TEST(KilledRuns, LeaveHiddenFilesThatALaterRunRemovesButNotALiveRunsOnes) {
    ScratchDir dir;
    write_file(dir / "in.x", "const a = 1;\n");
    Environment stalled = with_cpp_script(dir, "echo $$ >cpp.pid\nprintf 'const a = 1;\\n'\nexec sleep 60\n");
    stalled.emplace_back("STUBWRIGHT_NAMED_TEMPORARIES", "1");
    const Environment named = {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"}};
    pid_t killed = start_in(dir.path(), {stubwright, "-h", "-o", "out.h", "in.x"}, dir / "killed.err", stalled);
    ASSERT_TRUE(wait_until([&] { return stand_ins_in(dir).size() == 1 && fs::exists(dir / "cpp.pid"); }));
    Names live = stand_ins_in(dir);
    EXPECT_TRUE(names_the_run(live.front(), killed)) << live.front();

    Outcome beside = run_in(dir, {stubwright, "-h", "-o", "other.h", "in.x"}, named);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(stand_ins_in(dir), live) << "the live run's file stays";

    kill(killed, SIGKILL);
    EXPECT_EQ(wait_for(killed), 128 + SIGKILL);
    kill(std::stoi(read_file(dir / "cpp.pid")), SIGKILL);
    EXPECT_EQ(stand_ins_in(dir), live) << "a killed run leaves its file";

    Outcome later = run_in(dir, {stubwright, "-h", "-o", "other.h", "in.x"}, named);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(stand_ins_in(dir), Names{});
    EXPECT_EQ(read_file(dir / "other.h"), "#define a 1\n");
}

// The start time of a process, as /proc gives it (clock ticks since boot),
// and whether it has ended without being waited for.
std::string start_time_of(pid_t pid, bool& zombie) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> after_name{std::istream_iterator<std::string>(fields), {}};
    zombie = !after_name.empty() && after_name[0] == "Z";
    return after_name.size() > 19 ? after_name[19] : "";
}

// A run removes the hidden files of ended runs only where they are surely
// this host's (the folder may be shared with others) and this user's: a
// file of a run elsewhere or of another user stays. A run has ended when
// its process is gone, now is another one (another start time), or has
// ended without being waited for.
TEST(KilledRuns, OnlyThisHostsAndThisUsersEndedRunsLoseTheirHiddenFiles) {
    ScratchDir dir;
    write_file(dir / "in.x", "const a = 1;\n");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    bool is_zombie = false;
    std::string zombie_start;
    ASSERT_TRUE(wait_until([&] {
        zombie_start = start_time_of(zombie, is_zombie);
        return is_zombie;
    }));
    const std::string here = std::string(".stubwright-") + host + "-";
    const std::string me = std::to_string(getpid());
    struct Case {
        std::string name;
        bool removed;
        bool other_user;
    };
    std::vector<Case> cases = {
        {here + me + "-0-aaaaaa", true, false},
        {here + std::to_string(zombie) + "-" + zombie_start + "-bbbbbb", true, false},
        {".stubwright-elsewhere-" + me + "-0-cccccc", false, false},
    };
    if (geteuid() == 0) cases.push_back({here + me + "-0-dddddd", false, true});
    for (const Case& c : cases) {
        write_file(dir / c.name, "cut\n");
        if (c.other_user) {
            ASSERT_EQ(chown((dir / c.name).c_str(), 65534, 65534), 0);
        }
    }
    Outcome outcome = run_in(dir, {stubwright, "-h", "-o", "out.h", "in.x"}, {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"}});
    waitpid(zombie, nullptr, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

// Hidden names are drawn from the clock. On a clock that gives the same
// instant at every reading, the outputs of the all-files mode, written at
// once each under a hidden name, still get names apart: each output is
// what a run of the passes in turn writes, and no hidden file is left.
TEST(KilledRuns, HiddenNamesStayApartOnAClockThatStandsStill) {
    ScratchDir dir;
    std::string text = "struct s { int a; string b<>; };\nprogram P { version V {\n";
    for (int i = 1; i <= 2000; ++i) text += "s F" + std::to_string(i) + "(s) = " + std::to_string(i) + ";\n";
    write_file(dir / "spec.x", text + "} = 1; } = 0x20000001;\n");
    const Names outputs = {"spec.h", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"};
    Outcome in_turn = run_in(dir, {stubwright, "spec.x"}, {{"STUBWRIGHT_SEQUENTIAL", "1"}});
    ASSERT_EQ(in_turn.status, 0) << in_turn.err;
    std::vector<std::string> expected;
    for (const std::string& name : outputs) expected.push_back(read_file(dir / name));
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitizer's library would have to come first.
    std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    for (int round = 0; round < 3; ++round) {
        for (const std::string& name : outputs) fs::remove(dir / name);
        Outcome at_once = run_in(dir, {stubwright, "spec.x"},
                                 {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"},
                                  {"LD_PRELOAD", FROZEN_CLOCK_PATH},
                                  {"ASAN_OPTIONS", asan_options}});
        ASSERT_EQ(at_once.status, 0) << at_once.err;
        for (std::size_t i = 0; i < outputs.size(); ++i)
            EXPECT_TRUE(read_file(dir / outputs[i]) == expected[i]) << outputs[i] << ", round " << round;
        EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.x", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"}));
    }
}

}  // namespace

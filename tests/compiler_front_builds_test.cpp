// stubwright in the situations of real builds: runs at the same time,
// read-only source folders, interrupted runs, links and pipes as inputs and
// outputs, folder names with dots, and deep paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "compiler_front_support.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Appended where a test expects client and server files as well: with it an all-files run makes
// spec_clnt.c and spec_svc.c, while the lone const in APlantedLinkNeverLeadsTheTextElsewhere
// leaves just spec.h.
const std::string a_program =
    "program P { version V { void PING(void) = 0; } = 1; } = 0x20000001;\n";

// ---- Processes started without waiting for them ---------------------------------

// Starts argv in the folder with standard input from /dev/null and its
// output and messages in the two files, with the signals that end a run at
// their defaults (the test process ignores SIGPIPE).
pid_t start_in(const fs::path& folder, const std::vector<std::string>& argv,
               const fs::path& out, const fs::path& err,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    // The child carries these actions out in the order they are added. Both output files are
    // created if missing and emptied if present, so two runs alive at once need separate files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This comes after the opens, so a relative out or err path would be resolved in the test's
    // own folder, while relative names in argv are resolved in the new one.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without the reset a run would start with
    // SIGPIPE ignored, and the tests that end a run by it would depend on how the test process is
    // set up.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The signal set above has no effect unless this flag is given.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp takes arrays of pointers to non-const characters, so it is given local copies,
    // which stay alive until the call has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(environment);
    auto arg_pointers = pointers_to(args);
    auto env_pointers = pointers_to(env);
    pid_t pid = -1;
    // posix_spawnp reports a failure by its return value, not by errno. The caller then gets -1,
    // which must never reach kill: kill(-1, ...) signals every process the user may signal.
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                          env_pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status, or 128 + the signal that ended the process.
int wait_for(pid_t pid) {
    // Folds both ways of ending into one number, as a shell does: an exit with 1 gives 1, an end
    // by SIGTERM (15) gives 128 + 15 = 143.
    int status = 0;
    // A signal that reaches the test process can interrupt the wait, which is then simply taken up
    // again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process has a file open in the folder (not below it) other
// than the one named: an output it is writing, which may have no name yet.
bool writes_a_file_in(pid_t pid, const fs::path& folder, const std::string& besides) {
    std::error_code error;
    // The links in /proc/<pid>/fd show resolved paths, so the folder has to be resolved too.
    // Otherwise a scratch folder reached through a link would never compare equal.
    fs::path wanted = fs::canonical(folder, error);
    // With the error code a process that has already gone gives an empty listing, and so false,
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        // A descriptor closed since it was listed gives an empty path here, whose parent does not
        // match the folder.
        fs::path target = fs::read_symlink(entry.path(), ignored);
        // Linux shows a file without a name as an entry such as "#123 (deleted)" in the folder it
        // was made in, so the parent still matches. Files in a subfolder such as logs have another
        // parent and do not count.
        if (target.parent_path() == wanted && target.filename() != besides) return true;
    }
    return false;
}

bool has_process_named(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits until the condition holds, at most the time given.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The steady clock keeps the limit right when the system time is changed. The short sleep
    // matters as well: the moments waited for, such as an output being open, may pass quickly.
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

// ---- Runs at the same time ------------------------------------------------------

// Each run reads the text of its own cpp run: four modes on one input, each
// with text of its own, and two inputs that differ only in the extension.
TEST(ConcurrentRuns, EachRunGetsExactlyItsOwnText) {
    ScratchDir dir;
    // The logs get a folder of their own, so that the listing at the end shows the inputs and
    // outputs without one file per log.
    fs::path logs = dir / "logs";
    fs::create_directory(logs);
    write_file(dir / "spec.x",
               "#ifdef RPC_XDR\n%xdr only\n#endif\n#ifdef RPC_HDR\n%hdr only\n#endif\n"
               "#ifdef RPC_CLNT\n%clnt only\n#endif\n#ifdef RPC_SVC\n%svc only\n#endif\n");
    // Both inputs have the stem "a". A file shared by name between runs, such as an a.i, would let
    // the constant of one turn up in the header of the other.
    write_file(dir / "a.x", "const from_x = 1;\n");
    write_file(dir / "a.y", "const from_y = 2;\n");
    // Each entry pairs the arguments with a text that belongs to that run's output alone. The
    // output name must stay the third argument, since the check below reads runs[i].first[2].
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"-c", "-o", "out_c", "spec.x"}, "xdr only\n"},
        {{"-h", "-o", "out_h", "spec.x"}, "hdr only\n"},
        {{"-l", "-o", "out_l", "spec.x"}, "clnt only\n"},
        {{"-m", "-o", "out_m", "spec.x"}, "svc only\n"},
        {{"-h", "-o", "out_x", "a.x"}, "#define from_x 1\n"},
        {{"-h", "-o", "out_y", "a.y"}, "#define from_y 2\n"},
    };
    // Whether two runs collide is a matter of timing, so the whole set is repeated.
    for (int round = 0; round < 10; ++round) {
        std::vector<pid_t> pids;
        // All six are started before the first is waited for; waiting inside this loop would make
        // them run one after another and test nothing.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::vector<std::string> argv = {stubwright};
            argv.insert(argv.end(), runs[i].first.begin(), runs[i].first.end());
            std::string log = std::to_string(i);
            pids.push_back(start_in(dir.path(), argv, logs / (log + ".out"), logs / (log + ".err")));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::string log = std::to_string(i);
            EXPECT_EQ(wait_for(pids[i]), 0) << read_file(logs / (log + ".err"));
            std::string output = read_file(dir / runs[i].first[2]);
            EXPECT_NE(output.find(runs[i].second), std::string::npos) << output;
            // The output must hold none of the other five texts: out_c has "xdr only", and a "hdr
            // only" in it would mean that it read the text of another run.
            for (const auto& [other, text] : runs) {
                if (text != runs[i].second) {
                    EXPECT_EQ(output.find(text), std::string::npos) << output;
                }
            }
        }
    }
    // The listing is exact, so a temporary or intermediate file left by any of the sixty runs
    // would show up.
    EXPECT_EQ(files_in(dir), (Names{"a.x", "a.y", "logs", "out_c", "out_h", "out_l", "out_m",
                                    "out_x", "out_y", "spec.x"}));
}

// Both runs write the same four names at once. Their content is compared with that of an earlier
// run made alone, so a mixed or cut output is noticed whichever run finished last.
TEST(ConcurrentRuns, TwoAllFilesRunsOnOneInputBothEndWithTheSameOutputs) {
    ScratchDir dir;
    write_file(dir / "spec.x", "struct s { int a; };\n" + a_program);
    ASSERT_EQ(run_stubwright(dir, {"spec.x"}).status, 0);
    Names outputs = {"spec.h", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"};
    std::vector<std::string> expected;
    for (const std::string& name : outputs) expected.push_back(read_file(dir / name));
    for (int round = 0; round < 10; ++round) {
        // Each run has its own message file, as start_in empties the file it opens and the two
        // would overwrite each other's messages.
        pid_t first = start_in(dir.path(), {stubwright, "spec.x"}, "/dev/null", dir / "first.err");
        pid_t second = start_in(dir.path(), {stubwright, "spec.x"}, "/dev/null", dir / "second.err");
        EXPECT_EQ(wait_for(first), 0) << read_file(dir / "first.err");
        EXPECT_EQ(wait_for(second), 0) << read_file(dir / "second.err");
        for (std::size_t i = 0; i < outputs.size(); ++i)
            EXPECT_EQ(read_file(dir / outputs[i]), expected[i]) << outputs[i];
    }
    // The preprocessed text is kept beside the input after an error, so two successful runs must
    // not leave one.
    EXPECT_FALSE(fs::exists(dir / "spec.i"));
}

// ---- The intermediate text ----------------------------------------------------

// A spec.i planted as a link is never written through: a successful run
// leaves it alone, and an error replaces the link itself.
TEST(IntermediateText, APlantedLinkNeverLeadsTheTextElsewhere) {
    ScratchDir dir;
    write_file(dir / "victim", "precious\n");
    // The link target is relative, so it means the victim in the same folder. Opening spec.i for
    // writing in the ordinary way would follow it and empty that file.
    fs::create_symlink("victim", dir / "spec.i");
    write_file(dir / "spec.x", "const a = 1;\n");
    RunResult good = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(fs::is_symlink(dir / "spec.i"));
    EXPECT_EQ(read_file(dir / "victim"), "precious\n");

    write_file(dir / "spec.x", "const a = 1;\nbogus\n");
    RunResult bad = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(bad.status, 1);
    // The report is the offending line, one caret for each of its characters (five for "bogus"),
    // then the input's name and line.
    EXPECT_EQ(bad.err, "bogus\n^^^^^\nspec.x, line 2: definition keyword expected\n");
    EXPECT_EQ(read_file(dir / "victim"), "precious\n");
    EXPECT_FALSE(fs::is_symlink(dir / "spec.i"));
    // The name now belongs to a regular file with the preprocessed text, including the line that
    // caused the error.
    EXPECT_NE(read_file(dir / "spec.i").find("const a = 1;\nbogus\n"), std::string::npos);
    // The header of the first run stays: the second ended before its pass.
    EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.i", "spec.x", "victim"}));
}

// The run is made as an unprivileged user (root writes into any folder).
std::vector<std::string> as_unprivileged_user(std::vector<std::string> argv) {
    // Anyone but root is already held back by the folder's permissions, so the command is left as
    // it is.
    if (geteuid() != 0) return argv;
    // setpriv replaces itself with the program, so status and output are the program's own. The
    // supplementary groups are dropped too, as one of them could still grant access to the folder.
    std::vector<std::string> way = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    way.insert(way.end(), argv.begin(), argv.end());
    return way;
}

TEST(IntermediateText, AnInputInAReadOnlyFolderCompilesToAnotherFolder) {
    ScratchDir dir;
    // The unprivileged user has to create out.h here, in a folder that belongs to the user running
    // the tests.
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir / "ro");
    write_file(dir / "ro" / "spec.x", "const a = 1;\n");
    write_file(dir / "ro" / "bad.x", "const a = 1;\nbogus\n");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    RunOptions options;
    options.directory = dir.path();
    // The permissions are tried out, not assumed. If touch can make a file in ro, the rest would
    // prove nothing, so the test is skipped.
    if (run_program(as_unprivileged_user({"touch", "ro/probe"}), options).status == 0)
        GTEST_SKIP() << "the folder cannot be made read-only for this user";

    RunResult to_file = run_program(as_unprivileged_user({stubwright, "-h", "-o", "out.h", "ro/spec.x"}), options);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file(dir / "out.h"), "#define a 1\n");
    RunResult to_stdout = run_program(as_unprivileged_user({stubwright, "-c", "ro/spec.x"}), options);
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;

    RunResult failed = run_program(as_unprivileged_user({stubwright, "-h", "-o", "bad.h", "ro/bad.x"}), options);
    EXPECT_EQ(failed.status, 1);
    // The definition error comes first and keeps its usual form; the failure to keep the text is a
    // second message after it and does not replace it. The status stays 1.
    EXPECT_EQ(failed.err, "bogus\n^^^^^\nro/bad.x, line 2: definition keyword expected\n" + stubwright +
                              ": unable to keep the preprocessed text as ro/bad.i: Permission denied\n");
    // There is no bad.h: the output of the failed run is gone although its folder was writable.
    EXPECT_EQ(files_in(dir), (Names{"out.h", "ro"}));
    Names in_ro;
    // files_in is given the scratch folder, so ro is listed by hand. It must hold just the two
    // inputs, without an .i file or a temporary from any of the three runs.
    for (const auto& entry : fs::directory_iterator(dir / "ro")) in_ro.push_back(entry.path().filename());
    std::sort(in_ro.begin(), in_ro.end());
    EXPECT_EQ(in_ro, (Names{"bad.x", "spec.x"}));
}

// ---- Signals ------------------------------------------------------------------

// Large enough that cpp and the passes take a while.
std::string large_definition() {
    // A line takes 33 characters plus the digits of its number, which makes about 11.6 million
    // bytes in all. A much smaller text could be finished before a test has seen the moment it
    // waits for.
    std::string text;
    for (int i = 0; i < 300000; ++i)
        text += "struct s" + std::to_string(i) + " { int a; string b<>; };\n";
    return text + a_program;
}

// The moment of a run at which the signal comes.
enum class SignalMoment {
    single_writing,         // a single mode writes its output
    single_cpp_stalled,     // a single mode reads cpp's text, and cpp stops writing halfway
    all_files_cpp_running,  // the all-files mode has cpp running
    all_files_later_pass,   // the all-files mode writes the header
    one_after_another,      // passes strictly in turn: the first writes, cpp runs ahead
};

struct SignalCase {
    const char* name;
    int signal;
    SignalMoment moment;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

// The moment decides the command, the environment and the files expected to remain. The run is
// started, watched until it has reached that moment, and then sent the signal; the checks at the
// end are the same for all cases.
TEST_P(EndingSignal, LeavesNoOutputNoTextAndNoCppAndEndsByTheSignal) {
    const SignalCase& c = GetParam();
    ScratchDir dir;
    // The run's output and messages must not lie in the watched folder itself, where
    // writes_a_file_in would take them for an output being written.
    fs::path logs = dir / "logs";
    fs::create_directory(logs);
    write_file(dir / "big.x", large_definition());
    // The all-files mode is the default; the two single-mode moments replace the command below.
    std::vector<std::string> argv = {stubwright, "big.x"};
    std::vector<std::pair<std::string, std::string>> environment;
    if (c.moment == SignalMoment::single_writing) argv = {stubwright, "-c", "-o", "out.c", "big.x"};
    if (c.moment == SignalMoment::one_after_another) environment = {{"STUBWRIGHT_SEQUENTIAL", "1"}};
    Names left = {"big.x", "logs"};
    if (c.moment == SignalMoment::single_cpp_stalled) {
        // A cpp that writes the first part of the text and then waits.
        fs::create_directory(dir / "bin");
        // With exec the script turns into sleep, so the stall can be seen by that name and the
        // output stays open without an end. If it is a pipe of the usual 64 KiB, head can finish
        // only after the run has taken at least 300000 - 65536 = 234464 bytes.
        write_file(dir / "bin" / "cpp", "#!/bin/sh\nhead -c 300000 big.x\nexec sleep 60\n");
        fs::permissions(dir / "bin" / "cpp", fs::perms::owner_all);
        argv = {stubwright, "-c", "-o", "out.c", "big.x"};
        // The folder with the replacement comes first, so that its cpp is found before the
        // system's. The other two are there for head and sleep.
        environment = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
        left = {"big.x", "bin", "logs"};
    }
    pid_t pid = start_in(dir.path(), argv, logs / "out", logs / "err", environment);
    // A failed start gives -1, and kill(-1, ...) further down would signal far more than this run.
    ASSERT_GT(pid, 0);
    // GCC's cpp hands the preprocessing to a process named cc1, so its presence shows that cpp is
    // at work and not just about to start.
    auto cc1_runs = [&] { return has_process_named(processes_in(dir.path()), "cc1"); };
    // The run may have its input open in the same folder, so big.x is left out; any other open
    // file there counts as an output.
    auto writes_an_output = [&] { return writes_a_file_in(pid, dir.path(), "big.x"); };
    switch (c.moment) {
    case SignalMoment::single_writing: ASSERT_TRUE(wait_until(writes_an_output)); break;
    case SignalMoment::single_cpp_stalled:
        // Both have to hold at once: the output is open, and the replacement for cpp has turned
        // into sleep. From then on no more text comes, so the signal meets a run that waits for
        // input.
        ASSERT_TRUE(wait_until([&] {
            return writes_an_output() && has_process_named(processes_in(dir.path()), "sleep");
        }));
        break;
    case SignalMoment::all_files_cpp_running: ASSERT_TRUE(wait_until(cc1_runs)); break;
    case SignalMoment::all_files_later_pass:
        // An output gets its name when it is complete, so an existing big_xdr.c means that the
        // first pass is over and the file now open belongs to a later one.
        ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "big_xdr.c") && writes_an_output(); }));
        break;
    case SignalMoment::one_after_another:
        ASSERT_TRUE(wait_until(writes_an_output));
        // EXPECT is used here so that the signal is still sent and the run still waited for when
        // no cc1 is seen within ten seconds.
        EXPECT_TRUE(wait_until(cc1_runs, std::chrono::seconds(10)));
        break;
    }
    kill(pid, c.signal);
    // The run has to end by the signal itself and not by an ordinary exit after cleaning up, so
    // that a shell or make can tell that it was interrupted.
    EXPECT_EQ(wait_for(pid), 128 + c.signal) << read_file(logs / "err");
    // Processes started by the run may outlast it by a moment, so they get up to five seconds to
    // go. Those still there are named in the message.
    EXPECT_TRUE(wait_until([&] { return processes_in(dir.path()).empty(); }, std::chrono::seconds(5)))
        << testing::PrintToString(processes_in(dir.path()));
    // The list was fixed before the start: the input, the logs and, in the stalled cases, bin. A
    // finished big_xdr.c must therefore be removed too when the signal comes during a later pass.
    EXPECT_EQ(files_in(dir), left);
}

// The writing single mode and the all-files mode with cpp running are tried with all four signals
// that start_in resets; each of the other moments gets two of them.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SignalCase{"IntSingle", SIGINT, SignalMoment::single_writing},
                                         SignalCase{"TermSingle", SIGTERM, SignalMoment::single_writing},
                                         SignalCase{"HupSingle", SIGHUP, SignalMoment::single_writing},
                                         SignalCase{"PipeSingle", SIGPIPE, SignalMoment::single_writing},
                                         SignalCase{"TermSingleCppStalled", SIGTERM,
                                                    SignalMoment::single_cpp_stalled},
                                         SignalCase{"IntSingleCppStalled", SIGINT,
                                                    SignalMoment::single_cpp_stalled},
                                         SignalCase{"IntAllFiles", SIGINT, SignalMoment::all_files_cpp_running},
                                         SignalCase{"TermAllFiles", SIGTERM, SignalMoment::all_files_cpp_running},
                                         SignalCase{"HupAllFiles", SIGHUP, SignalMoment::all_files_cpp_running},
                                         SignalCase{"PipeAllFiles", SIGPIPE, SignalMoment::all_files_cpp_running},
                                         SignalCase{"TermAllFilesLaterPass", SIGTERM,
                                                    SignalMoment::all_files_later_pass},
                                         SignalCase{"IntAllFilesLaterPass", SIGINT,
                                                    SignalMoment::all_files_later_pass},
                                         SignalCase{"TermOneAfterAnother", SIGTERM,
                                                    SignalMoment::one_after_another},
                                         SignalCase{"HupOneAfterAnother", SIGHUP,
                                                    SignalMoment::one_after_another}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that stops early ends the run by SIGPIPE: nothing is left.
TEST(EndingSignalFromAPipe, AReaderThatStopsEarlyEndsTheRun) {
    ScratchDir dir;
    write_file(dir / "big.x", large_definition());
    // The pipeline's own status would be that of head, so bash's PIPESTATUS is used to save that
    // of the run. The argument after the script becomes $0, which spares quoting the program's
    // path. A shell cannot restore a signal that was ignored when it started, so the reset in
    // start_in is needed here as well.
    pid_t pid = start_in(dir.path(),
                         {"bash", "-c", "\"$0\" -c big.x | head -1; echo \"${PIPESTATUS[0]}\" >status",
                          stubwright},
                         dir / "out", dir / "err");
    // This is the status of the final echo; that of the run is in the status file.
    EXPECT_EQ(wait_for(pid), 0);
    EXPECT_EQ(read_file(dir / "out"), "#include <stdio.h>\n");
    // SIGPIPE is 13, so the file holds 141. The output is far larger than a pipe can take, so the
    // run is still writing when head has printed its one line and gone.
    EXPECT_EQ(read_file(dir / "status"), std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(files_in(dir), (Names{"big.x", "err", "out", "status"}));
}

// ---- Outputs appear whole ---------------------------------------------------------

// While runs rewrite an output, anyone reading it finds the whole of it,
// never a part, and no file is left beside it.
TEST(WholeOutputs, AReaderNeverSeesPartOfAnOutput) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "struct s" + std::to_string(i) + " { int a; string b<>; };\n";
    write_file(dir / "spec.x", text);
    ASSERT_EQ(run_stubwright(dir, {"-c", "-o", "out.c", "spec.x"}).status, 0);
    // The runs below produce this same text again. The reader can thus demand it at any time,
    // without knowing whether it met the old file or the new one.
    const std::string expected = read_file(dir / "out.c");
    for (int round = 0; round < 5; ++round) {
        pid_t pid = start_in(dir.path(), {stubwright, "-c", "-o", "out.c", "spec.x"}, "/dev/null",
                             dir / "err");
        bool whole = true;
        int status = -1;
        // The file is read before each look at the process, so it is checked at least once even if
        // the run is very quick. With WNOHANG waitpid gives 0 as long as the run goes on.
        while (true) {
            // Once a read has failed the check, the result stays false for the rest of the round.
            whole = whole && read_file(dir / "out.c") == expected;
            if (waitpid(pid, &status, WNOHANG) == pid) break;
        }
        EXPECT_TRUE(whole);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "err");
    }
    EXPECT_EQ(files_in(dir), (Names{"err", "out.c", "spec.x"}));
}

// Not even a run killed outright, which can remove nothing, leaves part of
// its output: the file it was to replace stays as it was.
TEST(WholeOutputs, ARunKilledWhileWritingLeavesTheOldOutput) {
    ScratchDir dir;
    fs::path logs = dir / "logs";
    fs::create_directory(logs);
    write_file(dir / "big.x", large_definition());
    write_file(dir / "out.c", "old\n");
    pid_t pid = start_in(dir.path(), {stubwright, "-c", "-o", "out.c", "big.x"}, logs / "out", logs / "err");
    ASSERT_GT(pid, 0);
    // The signal has to come after the output was opened and before it is complete; earlier, the
    // test would say nothing about a half-written file.
    ASSERT_TRUE(wait_until([&] { return writes_a_file_in(pid, dir.path(), "big.x"); }));
    // SIGKILL cannot be caught, so none of the run's own cleaning up takes place. What is right
    // afterwards must have been right at every moment.
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_for(pid), 128 + SIGKILL);
    EXPECT_EQ(read_file(dir / "out.c"), "old\n");
    // No partial file is left under another name either. A file that never had a name disappears
    // with its last descriptor.
    EXPECT_EQ(files_in(dir), (Names{"big.x", "logs", "out.c"}));
}

// A new output is made as any new file is, under the caller's mask, also
// where it is written under a temporary name first.
TEST(WholeOutputs, ANewOutputHasTheModeOfANewFile) {
    // Both ways of writing are tried because they can get the mode differently: a temporary file
    // made with mkstemp, for instance, starts as 0600 whatever the mask is.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "nameless temporaries");
        ScratchDir dir;
        write_file(dir / "spec.x", "const a = 1;\n");
        RunOptions options;
        if (named) options.environment = {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"}};
        // A child inherits the mask, so it is set in the test process for the length of the run.
        // It is put back before the first ASSERT, which could otherwise leave the function with
        // the mask still changed for later tests.
        mode_t before = umask(027);
        RunResult result = run_stubwright(dir, {"-h", "-o", "out.h", "spec.x"}, options);
        umask(before);
        ASSERT_EQ(result.status, 0);
        // A new file asks for 0666, and the mask 027 takes away group write and everything for
        // others: 0666 & ~027 = 0640.
        EXPECT_EQ(fs::status(dir / "out.h").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

// ---- Outputs after an error ---------------------------------------------------

struct TargetCase {
    // One kind of thing that may already stand under the output's name. The test calls make before
    // the run and check after it, so a new kind needs no change to the test body.
    const char* name;
    std::function<void(const ScratchDir&)> make;  // makes "target" in the folder
    std::function<void(const ScratchDir&, const RunResult&)> check;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class OutputTarget : public testing::TestWithParam<TargetCase> {};

// spec.x writes some output, then has an error.
TEST_P(OutputTarget, AfterAnErrorOnlyWhatTheRunMadeIsRemoved) {
    ScratchDir dir;
    // The first line is passed through as "first", so there is output to get rid of by the time
    // the second line fails.
    write_file(dir / "spec.x", "%first\nbogus\n");
    GetParam().make(dir);
    RunResult result = run_stubwright(dir, {"-c", "-o", "target", "spec.x"});
    EXPECT_EQ(result.status, 1);
    GetParam().check(dir, result);
}

// All that -c writes for spec.x before it reaches the error: the fixed includes, the header named
// after the input, and the passed-through line.
const std::string xdr_first = "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"spec.h\"\nfirst\n";

INSTANTIATE_TEST_SUITE_P(
    Targets, OutputTarget,
    testing::Values(
        // The broken run's output never took the name: the file stays whole.
        TargetCase{"RegularFile", [](const ScratchDir& dir) { write_file(dir / "target", "old\n"); },
                   [](const ScratchDir& dir, const RunResult&) {
                       EXPECT_EQ(read_file(dir / "target"), "old\n");
                       // spec.i is in the list because an error keeps the preprocessed text; a
                       // temporary file for the output is not.
                       EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x", "target"}));
                   }},
        TargetCase{"NoFile", [](const ScratchDir&) {},
                   [](const ScratchDir& dir, const RunResult&) {
                       EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
                   }},
        // The link stays, and its target holds nothing of the broken run.
        TargetCase{"LinkToAFile",
                   [](const ScratchDir& dir) {
                       write_file(dir / "file", "old\n");
                       // The link is relative and leads to the file beside it. A run that renamed
                       // its output onto "target" would replace the link and not the file.
                       fs::create_symlink("file", dir / "target");
                   },
                   [](const ScratchDir& dir, const RunResult&) {
                       EXPECT_TRUE(fs::is_symlink(dir / "target"));
                       EXPECT_EQ(read_file(dir / "file"), "old\n");
                       EXPECT_EQ(files_in(dir), (Names{"file", "spec.i", "spec.x", "target"}));
                   }},
        // A file the run made where the link led goes again.
        TargetCase{"LinkToAMissingFile",
                   [](const ScratchDir& dir) { fs::create_symlink("made", dir / "target"); },
                   [](const ScratchDir& dir, const RunResult&) {
                       EXPECT_TRUE(fs::is_symlink(dir / "target"));
                       // "made", where the link leads, is missing from the list: the link was
                       // there before the run, but a file at its end was not.
                       EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x", "target"}));
                   }},
        // As /dev/stdout is: a link to the descriptor, here a pipe.
        TargetCase{"LinkToStandardOutput",
                   [](const ScratchDir& dir) { fs::create_symlink("/proc/self/fd/1", dir / "target"); },
                   [](const ScratchDir& dir, const RunResult& result) {
                       EXPECT_TRUE(fs::is_symlink(dir / "target"));
                       // What went into a pipe cannot be taken back, so here the incomplete output
                       // is expected to arrive.
                       EXPECT_EQ(result.out, xdr_first);
                       EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x", "target"}));
                   }},
        TargetCase{"LinkToDevNull",
                   [](const ScratchDir& dir) { fs::create_symlink("/dev/null", dir / "target"); },
                   [](const ScratchDir& dir, const RunResult&) {
                       EXPECT_TRUE(fs::is_symlink(dir / "target"));
                       // A run with root's rights could remove or replace the device itself, which
                       // would harm the whole system and not just this test.
                       EXPECT_TRUE(fs::is_character_file("/dev/null"));
                       EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x", "target"}));
                   }},
        TargetCase{"Folder", [](const ScratchDir& dir) { fs::create_directory(dir / "target"); },
                   [](const ScratchDir& dir, const RunResult& result) {
                       // The comparison is exact, so the error in spec.x is not reported as well:
                       // the run ends over the output that cannot be opened.
                       EXPECT_EQ(result.err, stubwright + ": unable to open target: Is a directory\n");
                       EXPECT_TRUE(fs::is_directory(dir / "target"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Inputs that are no regular file -------------------------------------------

// Writes the text into the named pipe from a thread, and tells whether all
// of it was taken.
struct PipeWriter {
    std::thread thread;
    // The thread sets this without a lock, so it may be read only after the join, which makes the
    // value visible to the reader.
    bool wrote_all = false;
    PipeWriter(const fs::path& fifo, const std::string& text) {
        // The thread is started in the body, after wrote_all has its first value. Path and text
        // are captured by copy because the caller's arguments may be temporaries that end with the
        // constructor; this is captured too, so the object must stay where it is.
        thread = std::thread([this, fifo, text] {
            // Opening a named pipe for writing blocks until somebody opens it for reading, which
            // is why it is done in a thread and not in the test itself.
            int fd = open(fifo.c_str(), O_WRONLY);
            std::size_t done = 0;
            while (fd >= 0 && done < text.size()) {
                // One write may take just a part of the text, so the loop goes on from where the
                // last one stopped.
                ssize_t n = write(fd, text.data() + done, text.size() - done);
                // As the test process ignores SIGPIPE, a reader that has gone shows up here as -1
                // and does not end the tests.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            wrote_all = done == text.size();
            // Closing the only writing end gives the reader its end of file.
            if (fd >= 0) close(fd);
        });
    }
    ~PipeWriter() {
        // Destroying a thread that is still joinable ends the whole program. The check is needed
        // because a test may have joined it already to read wrote_all.
        if (thread.joinable()) thread.join();
    }
};

// The header pass needs a line that the other passes must not see, so the text read once has to be
// preprocessed anew for each pass and not just reused.
const std::string pipe_definition =
    "#ifdef RPC_HDR\n%hdr\n#endif\nstruct s { int a; };\n" + a_program;

TEST(PipeInput, ANamedPipeIsReadOnceForEveryPass) {
    ScratchDir dir;
    fs::create_directory(dir / "proto");
    // The text from the pipe includes this file by its bare name, so it must be looked for in the
    // folder of the pipe and not in the one the run is made in.
    write_file(dir / "proto" / "common.x", "const common = 1;\n");
    ASSERT_EQ(mkfifo((dir / "proto" / "in.x").c_str(), 0600), 0);
    RunResult all;
    {
        PipeWriter writer(dir / "proto" / "in.x", "#include \"common.x\"\n" + pipe_definition);
        // A run that waits for a writer that has gone would never end.
        all = run_program({"timeout", "60", stubwright, "proto/in.x"}, {.directory = dir.path()});
        // The join has to come before wrote_all is read.
        writer.thread.join();
        EXPECT_TRUE(writer.wrote_all);
    }
    EXPECT_EQ(all.status, 0) << all.err;
    for (const char* name : {"in_xdr.c", "in.h", "in_clnt.c", "in_svc.c"})
        EXPECT_TRUE(fs::exists(dir / "proto" / name)) << name;
    std::string header = read_file(dir / "proto" / "in.h");
    // The first line shows that the include was found, the second that this pass ran with RPC_HDR
    // defined.
    EXPECT_TRUE(header.starts_with("#define common 1\nhdr\n")) << header;

    // A single mode, and an error named after the input as given.
    PipeWriter writer(dir / "proto" / "in.x", "const a = 1;\nbogus\n");
    RunResult single = run_program({"timeout", "60", stubwright, "-h", "proto/in.x"},
                                   {.directory = dir.path()});
    // When the time is up timeout gives 124, so 1 can be told from a run that hung.
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, "bogus\n^^^^^\nproto/in.x, line 2: definition keyword expected\n");
}

struct StandardInputCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;  // the files made, besides in.x
};
void PrintTo(const StandardInputCase& c, std::ostream* os) { *os << c.name; }

class StandardInputAsInput : public testing::TestWithParam<StandardInputCase> {};

TEST_P(StandardInputAsInput, IsReadOnceForEveryPass) {
    ScratchDir dir;
    // "self" is whichever process opens the link, so the run finds its own standard input there
    // and not that of the test.
    fs::create_symlink("/proc/self/fd/0", dir / "in.x");
    RunOptions options;
    options.input = pipe_definition;
    RunResult result = run_stubwright(dir, GetParam().arguments, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // in.x is added for each case, also the one that reads /dev/stdin, since the link is always
    // made. The names are then sorted to match the order of the listing.
    Names expected = GetParam().outputs;
    expected.push_back("in.x");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(dir), expected);
}

// In the all-files case four passes share an input that a pipe delivers just once, so a pass that
// opened it again would find nothing.
INSTANTIATE_TEST_SUITE_P(
    Pipes, StandardInputAsInput,
    testing::Values(StandardInputCase{"AllFilesThroughALink", {"in.x"},
                                      {"in.h", "in_clnt.c", "in_svc.c", "in_xdr.c"}},
                    StandardInputCase{"SingleThroughALink", {"-h", "-o", "out.h", "in.x"}, {"out.h"}},
                    StandardInputCase{"SingleAsDevStdin", {"-h", "-o", "out.h", "/dev/stdin"}, {"out.h"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names --------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string input;   // relative to the folder the run is made in
    std::string folder;  // where the run is made, below the scratch folder
    std::string header;  // the header's name as derived, and as included
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DerivedNames : public testing::TestWithParam<NameCase> {};

TEST_P(DerivedNames, ComeFromTheLastPathComponent) {
    const NameCase& c = GetParam();
    ScratchDir dir;
    fs::create_directories(dir / "proj.v2" / "sub");
    // An empty folder name leaves the scratch folder itself.
    fs::path run_in = dir / c.folder;
    write_file(run_in / c.input, "struct s { int a; };\n" + a_program);
    RunOptions options;
    options.directory = run_in;
    RunResult result = run_program({stubwright, c.input}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // Cuts the ".h" off: "proj.v2/a.b.h" gives the stem "proj.v2/a.b", so the outputs include
    // proj.v2/a.b_xdr.c.
    std::string stem = c.header.substr(0, c.header.size() - 2);
    for (const char* suffix : {".h", "_xdr.c", "_clnt.c", "_svc.c"})
        EXPECT_TRUE(fs::exists(run_in / (stem + suffix))) << stem + suffix;
    // The include names the header with the folder as it was given, not just its last component.
    EXPECT_NE(read_file(run_in / (stem + "_xdr.c")).find("#include \"" + c.header + "\"\n"),
              std::string::npos);
    // Nothing else came about anywhere.
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        count += entry.is_regular_file();
    // The input and four outputs. The count covers the whole scratch folder, so a file written to
    // a wrong place is found as well.
    EXPECT_EQ(count, 5u);

    // The same input now fails, which shows that the kept text takes its name from the same stem.
    write_file(run_in / c.input, "bogus\n");
    EXPECT_EQ(run_program({stubwright, c.input}, options).status, 1);
    EXPECT_TRUE(fs::exists(run_in / (stem + ".i"))) << stem + ".i";
}

// Each input has a dot that must not be taken for the start of an extension. Cutting
// "proj.v2/spec" at its last dot would give "proj", and "../spec" would lose nearly everything.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DerivedNames,
    testing::Values(NameCase{"DotInAFolderName", "proj.v2/spec", "", "proj.v2/spec.h"},
                    NameCase{"DotInAFolderNameAndTheFile", "proj.v2/spec.x", "", "proj.v2/spec.h"},
                    NameCase{"CurrentFolder", "./spec", "", "./spec.h"},
                    NameCase{"ParentFolder", "../spec", "proj.v2/sub", "../spec.h"},
                    NameCase{"TwoDotsInTheFile", "proj.v2/a.b.x", "", "proj.v2/a.b.h"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Line markers ---------------------------------------------------------------

// Deep build trees give long absolute paths in cpp's line markers.
TEST(LineMarkers, AMarkerOfThousandsOfCharactersIsReadWhole) {
    ScratchDir dir;
    fs::path folder = dir.path();
    // Ten names of 200 characters with their slashes add 2010 to the path. Each stays below the
    // usual limit of 255 for one name, and the whole below the 4096 Linux allows for a path.
    for (int i = 0; i < 10; ++i) folder /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(folder);
    write_file(folder / "common.x", "const a = 1;\nbogus\n");
    write_file(dir / "spec.x", "#include \"common.x\"\n");
    std::string marker = "#line 1 \"" + (folder / "common.x").string() + "\"";
    // Makes sure that the marker really is as long as the test claims, should the folders above be
    // changed.
    ASSERT_GT(marker.size(), 2000u);
    RunResult result = run_stubwright(dir, {"-h", "-I", folder.string(), "spec.x"});
    EXPECT_EQ(result.status, 1);
    // The place named is in the included file, whose name reaches the report by way of the marker.
    // A marker cut short would show here as a shortened path.
    EXPECT_EQ(result.err, "bogus\n^^^^^\n" + (folder / "common.x").string() +
                              ", line 2: definition keyword expected\n");
    EXPECT_NE(read_file(dir / "spec.i").find(marker + "\n"), std::string::npos);
}

// cpp writes a backslash and a double quote in a name with a backslash
// before them; the report shows the name itself.
TEST(LineMarkers, ANameWithAQuoteAndABackslashIsShownAsItIs) {
    ScratchDir dir;
    // The name on disk is q"uote\back.x; in a marker it stands as "q\"uote\\back.x". Leaving out
    // the unescaping would show the two extra backslashes in the report.
    const std::string name = "q\"uote\\back.x";
    write_file(dir / name, "bogus\n");
    RunResult result = run_stubwright(dir, {"-h", name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "bogus\n^^^^^\n" + name + ", line 1: definition keyword expected\n");
}

// ---- Small ones ---------------------------------------------------------------

TEST(DriverMessages, AnOutputThatIsStandardInputIsRefused) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    RunOptions options;
    options.directory = dir.path();
    RunResult result =
        run_program({"sh", "-c", "\"$0\" -h -o spec.x <spec.x", stubwright}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, stubwright + ": output would overwrite <stdin>\n");
    // Opening the output with truncation before the check would have emptied the input.
    EXPECT_EQ(read_file(dir / "spec.x"), "const a = 1;\n");
}

TEST(DriverMessages, ACppThatWritesNothingIsReportedAsSuch) {
    ScratchDir dir;
    fs::create_directory(dir / "bin");
    // This cpp reports success, so its status alone does not reveal that there is no text to
    // compile.
    write_file(dir / "bin" / "cpp", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "bin" / "cpp", fs::perms::owner_all);
    write_file(dir / "spec.x", "const a = 1;\n");
    RunOptions options;
    // PATH holds nothing but the replacement. It needs nothing more, as its interpreter is given
    // by a full path and exit is built into the shell.
    options.environment = {{"PATH", (dir / "bin").string()}};
    RunResult result = run_stubwright(dir, {"spec.x"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, stubwright + ": preprocessing spec.x produced no output\n");
    // Neither an output nor a spec.i is made when there was no text.
    EXPECT_EQ(files_in(dir), (Names{"bin", "spec.x"}));
}

}  // namespace

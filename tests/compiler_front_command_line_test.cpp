// Which command lines stubwright accepts, what it writes for them and which
// files each leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "compiler_front_support.h"

namespace {

// The last include is the header named after the input, so both preambles fit an input called
// spec.x only. A run on standard input has no such name and leaves that line out, as
// StandardInputWhenNoInputFileIsNamed spells out.
const std::string xdr_preamble = "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"spec.h\"\n";
const std::string stub_preamble =
    "#include <stdio.h>\n#include <rpc/rpc.h>\n#include <rpc/pmap_cln.h>\n#include \"spec.h\"\n";

struct RefusedCase {
    std::vector<std::string> arguments;
};

// GoogleTest finds a PrintTo by the namespace of its argument, so it reaches the overloads for the
// two case structs, and those call this one. Without them a failing case would be shown as raw
// bytes rather than as its command line.
void PrintTo(const std::vector<std::string>& arguments, std::ostream* os) {
    for (const std::string& argument : arguments) *os << " " << argument;
}
void PrintTo(const RefusedCase& c, std::ostream* os) { PrintTo(c.arguments, os); }

class RefusedCommandLine : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, WritesOnlyTheUsageTextAndCreatesNoFile) {
    ScratchDir dir;
    // spec.x exists and is valid input, so a refusal can come only from the arguments and not from
    // a file that could not be read.
    write_file(dir / "spec.x", "%pass\n");
    RunResult result = run_stubwright(dir, GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    // The whole of standard error is compared, so a refusal that also printed a message of its own
    // would fail here.
    EXPECT_EQ(result.err, usage_text());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"spec.x"});
}

// The first case is a run with no arguments at all. Several others differ from an accepted form in
// one point: -s and -o refuse a value joined to them, though -I and -D take one (-Ifirst), and a
// mode may not be repeated (-c -c), though -s udp -s udp may. Order counts too: -x before --help
// is refused, while --help before -x prints the help.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedCommandLine,
    testing::Values(RefusedCase{{}}, RefusedCase{{"-c", "-h", "spec.x"}},
                    RefusedCase{{"-ch", "spec.x"}}, RefusedCase{{"-s", "udp", "-m", "spec.x"}},
                    RefusedCase{{"-c", "-c", "spec.x"}}, RefusedCase{{"-cc", "spec.x"}},
                    RefusedCase{{"-s", "udp", "-c", "spec.x"}}, RefusedCase{{"spec.x", "-s"}},
                    RefusedCase{{"spec.x", "-o"}}, RefusedCase{{"-s", "UDP", "spec.x"}},
                    RefusedCase{{"-s", "ip", "spec.x"}}, RefusedCase{{"-sudp", "spec.x"}},
                    RefusedCase{{"-cs", "udp", "spec.x"}}, RefusedCase{{"-co", "out.c", "spec.x"}},
                    RefusedCase{{"-oout.c", "-c", "spec.x"}}, RefusedCase{{"spec.x", "other.x"}},
                    RefusedCase{{"-c", "-o", "a.c", "-o", "b.c", "spec.x"}},
                    RefusedCase{{"-o", "out.c", "spec.x"}}, RefusedCase{{"-C", "spec.x"}},
                    RefusedCase{{"-x", "spec.x"}}, RefusedCase{{"-"}}, RefusedCase{{"-c", "-l"}},
                    RefusedCase{{"spec.x", "-I"}}, RefusedCase{{"-c", "spec.x", "-D"}},
                    RefusedCase{{"-I", "", "spec.x"}}, RefusedCase{{"-D", "", "-c", "spec.x"}},
                    RefusedCase{{"-cIinc", "spec.x"}}, RefusedCase{{"--helps", "spec.x"}},
                    RefusedCase{{"--", "spec.x"}}, RefusedCase{{"-x", "--help"}},
                    // --modern is no mode: it neither stands for one nor makes two acceptable.
                    RefusedCase{{"--modern"}}, RefusedCase{{"--modern", "-c", "-h", "spec.x"}},
                    RefusedCase{{"--modern", "-o", "out.c", "spec.x"}}, RefusedCase{{"--Modern", "spec.x"}},
                    RefusedCase{{"--modern=yes", "spec.x"}}));

struct AcceptedCase {
    std::vector<std::string> arguments;
    std::string input;                // standard input
    std::string out;                  // standard output
    std::vector<std::string> files;   // left in the directory, sorted
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { PrintTo(c.arguments, os); }

class AcceptedCommandLine : public testing::TestWithParam<AcceptedCase> {};

// spec.x holds a pass-through line and no definition, so no generator runs
// in the XDR and header passes and their output is exactly known.
TEST_P(AcceptedCommandLine, RunsItsPassesAndLeavesTheirOutputs) {
    const AcceptedCase& c = GetParam();
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    RunOptions options;
    // The input is set even where the case names a file and leaves it empty; only the case that
    // names no file reads its text from here.
    options.input = c.input;
    RunResult result = run_stubwright(dir, c.arguments, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    // The list includes spec.x itself, so it also shows that the input is still there and that
    // nothing temporary stays behind.
    EXPECT_EQ(files_in(dir), c.files);
}

// Without a mode the results go to files and standard output stays empty; with one mode the result
// goes to standard output unless -o names a file. In the -o -x case the word after -o is its value
// although it begins with a dash, so -x is created as a file instead of being refused as an
// option.
INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedCommandLine,
    testing::Values(
        AcceptedCase{{"spec.x"}, "", "", {"spec.h", "spec.x", "spec_xdr.c"}},
        AcceptedCase{{"-", "spec.x"}, "", "", {"spec.h", "spec.x", "spec_xdr.c"}},
        AcceptedCase{{"-c", "spec.x"}, "", xdr_preamble + "pass\n", {"spec.x"}},
        AcceptedCase{{"spec.x", "-h"}, "", "pass\n", {"spec.x"}},
        AcceptedCase{{"-h", "-o", "spec.h"}, "%in\n", "", {"spec.h", "spec.x"}},
        AcceptedCase{{"-o", "-x", "-c", "spec.x"}, "", "", {"-x", "spec.x"}},
        AcceptedCase{{"-c", "-o", "spec.i", "spec.x"}, "", "", {"spec.i", "spec.x"}},
        AcceptedCase{{"-c", "-o", "./spec.i", "spec.x"}, "", "", {"spec.i", "spec.x"}},
        AcceptedCase{{"-l", "-o", "c.c", "spec.x"}, "", "", {"c.c", "spec.x"}},
        AcceptedCase{{"-s", "tcp", "-s", "udp", "-o", "s.c", "spec.x"}, "", "", {"s.c", "spec.x"}},
        AcceptedCase{{"-s", "udp", "-s", "udp", "-o", "s.c", "spec.x"}, "", "", {"s.c", "spec.x"}},
        AcceptedCase{{"-m", "-o", "m.c", "spec.x"}, "", "", {"m.c", "spec.x"}}));

// The table above checks that these files exist but not what is in them, so their content is
// compared here.
TEST(CommandLine, OutputNamedAfterDashOIsWrittenWhateverItLooksLike) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    ASSERT_EQ(run_stubwright(dir, {"-o", "-x", "-c", "spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "-x"), xdr_preamble + "pass\n");
    ASSERT_EQ(run_stubwright(dir, {"-c", "-o", "spec.i", "spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "spec.i"), xdr_preamble + "pass\n");
}

TEST(CommandLine, SingleOutputModesWriteTheirPreambles) {
    ScratchDir dir;
    // A constant is a definition but not a program, so the stub modes have no procedure to write
    // for. Only the start of the output is compared, which leaves open what follows the preamble.
    write_file(dir / "spec.x", "const a = 1;\n");
    for (const char* mode : {"-l", "-m"}) {
        RunResult result = run_stubwright(dir, {mode, "spec.x"});
        EXPECT_EQ(result.status, 0) << mode;
        EXPECT_TRUE(result.out.starts_with(stub_preamble)) << mode << ": " << result.out;
    }
    // -s needs a transport after it, so it does not fit the loop over single-word modes.
    RunResult server = run_stubwright(dir, {"-s", "tcp", "-s", "udp", "spec.x"});
    EXPECT_EQ(server.status, 0);
    EXPECT_TRUE(server.out.starts_with(stub_preamble)) << server.out;
}

TEST(CommandLine, StandardInputWhenNoInputFileIsNamed) {
    ScratchDir dir;
    RunOptions options;
    options.input = "%hi\n";
    RunResult xdr = run_stubwright(dir, {"-c"}, options);
    EXPECT_EQ(xdr.status, 0);
    EXPECT_EQ(xdr.out, "#include <stdio.h>\n#include <rpc/rpc.h>\nhi\n");
    RunResult client = run_stubwright(dir, {"-l"}, options);
    EXPECT_TRUE(client.out.starts_with(
        "#include <stdio.h>\n#include <rpc/rpc.h>\n#include <rpc/pmap_cln.h>\nhi\n"))
        << client.out;
    // This has to be checked before the failing run below, because that run leaves a file in the
    // same directory.
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});

    options.input = "bogus\n";
    RunResult error = run_stubwright(dir, {"-h"}, options);
    EXPECT_EQ(error.status, 1);
    // The offending line is repeated with one caret under each of the five letters of the word,
    // and the input is called <stdin> in place of a file name.
    EXPECT_EQ(error.err, "bogus\n^^^^^\n<stdin>, line 1: definition keyword expected\n");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{".i"});
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    ScratchDir dir;
    // No spec.x is written in this directory, so the last form succeeds only if --help is answered
    // without opening the named input.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-c", "--help", "-x"}, {"spec.x", "--help"}}) {
        RunResult help = run_stubwright(dir, arguments);
        EXPECT_EQ(help.status, 0);
        // The usage text of a refusal is also how the help begins; the search for the --version
        // line then shows that a list of options follows it.
        EXPECT_TRUE(help.out.starts_with(usage_text())) << help.out;
        EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
    RunResult version = run_stubwright(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "stubwright 2.21\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});

    RunOptions options;
    options.directory = dir.path();
    // The redirection needs a shell, and sh -c passes the word after the script as $0, so the
    // program path needs no quoting inside the script. Writing to /dev/full fails with "No space
    // left on device", so a version line that cannot be delivered must end in status 1.
    RunResult full = run_program({"sh", "-c", "\"$0\" --version >/dev/full", stubwright}, options);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, stubwright + ": unable to write <stdout>: No space left on device\n");
}

// A cpp on the PATH ahead of the real one that notes its arguments, one a
// line, in cpp.args, and then runs the real cpp.
void install_recording_cpp(const ScratchDir& dir) {
    std::filesystem::create_directory(dir / "bin");
    // The real cpp is started by its full path, because a plain cpp would find this script again
    // through the PATH. The log is appended to, so one compiler run that starts several cpps
    // leaves all their arguments in it, and the quoted "$@" keeps an argument with a space, such
    // as -DVALUE=a b, on one line.
    write_file(dir / "bin" / "cpp",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >>cpp.args\nexec /usr/bin/cpp \"$@\"\n");
    // The script needs its execute permission to be started through the PATH.
    std::filesystem::permissions(dir / "bin" / "cpp", std::filesystem::perms::owner_all);
}

RunOptions with_recording_cpp(const ScratchDir& dir) {
    RunOptions options;
    options.environment = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    return options;
}

TEST(PreprocessorOptions, GoToCppInEveryPassInTheirOrderBeforeTheInput) {
    ScratchDir dir;
    install_recording_cpp(dir);
    std::filesystem::create_directories(dir / "first");
    std::filesystem::create_directories(dir / "second");
    // Both directories hold an inc.h with different text, so the output tells which was searched
    // first: "first" appears only if -Ifirst stays ahead of -I second.
    write_file(dir / "first" / "inc.h", "%first\n");
    write_file(dir / "second" / "inc.h", "%second\n");
    write_file(dir / "spec.x", "#include \"inc.h\"\n#ifdef WANTED\n%VALUE\n#endif\n");
    RunResult result = run_stubwright(
        dir, {"-D", "WANTED", "-Ifirst", "spec.x", "-I", "second", "-DVALUE=a b"},
        with_recording_cpp(dir));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "spec.h"), "first\na b\n");
    EXPECT_EQ(read_file(dir / "spec_xdr.c"), xdr_preamble + "first\na b\n");
    // The all-files mode may run cpp for a pass more than once (a run
    // started ahead is dropped when the input includes a file), but every
    // run has the same arguments but the define.
    std::string args = read_file(dir / "cpp.args");
    std::set<std::string> defines;
    const std::string fixed = "-traditional-cpp\n-C\n-undef\n-ffreestanding\n";
    const std::string given = "\n-DWANTED\n-Ifirst\n-Isecond\n-DVALUE=a b\nspec.x\n";
    // Each turn cuts one cpp run off the log. A run is the fixed options, one define and the given
    // arguments, and given starts with the newline that ends the define's line, so what remains
    // after fixed is, say, exactly -DRPC_HDR. An extra argument in between would become part of
    // that string and fail the comparison of the set below.
    for (std::size_t at = 0; at < args.size();) {
        std::size_t end = args.find(given, at);
        ASSERT_NE(end, std::string::npos) << args.substr(at);
        std::string run = args.substr(at, end - at);
        ASSERT_TRUE(run.starts_with(fixed)) << run;
        defines.insert(run.substr(fixed.size()));
        at = end + given.size();
    }
    EXPECT_EQ(defines, (std::set<std::string>{"-DRPC_XDR", "-DRPC_HDR", "-DRPC_CLNT", "-DRPC_SVC"}));
}

// The value of "-I" or "-D" is no transport, output or input, whatever it
// looks like.
TEST(PreprocessorOptions, TheirValuesAreNeverTakenForOtherArguments) {
    ScratchDir dir;
    install_recording_cpp(dir);
    // The input has a program, so the server output names its transports. If the value udp of -D
    // were taken for one, IPPROTO_UDP would appear.
    write_file(dir / "spec.x", "program P { version V { void PING(void) = 0; } = 1; } = 1;\n");
    RunResult result = run_stubwright(dir, {"-s", "tcp", "-I", "-s", "-D", "udp", "spec.x"},
                                      with_recording_cpp(dir));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("IPPROTO_TCP"), std::string::npos);
    EXPECT_EQ(result.out.find("IPPROTO_UDP"), std::string::npos);
    // The whole log is compared, so a single mode must run cpp exactly once, with each value
    // joined to its option.
    EXPECT_EQ(read_file(dir / "cpp.args"),
              "-traditional-cpp\n-C\n-undef\n-ffreestanding\n-DRPC_SVC\n-I-s\n-Dudp\nspec.x\n");
}

// Every cpp gets the compiler's copy of an input read once (here a pipe
// behind spec.x) on its standard input and the pipe it writes into on its
// standard output, and neither once more on another descriptor: the
// stand-in notes any such one, and the copies of the input the compiler
// holds while it runs. Each copy is closed once its cpp has it, so no run sees more than
// one (or none, when the compiler closed it first).
TEST(PreprocessorOptions, EachCppGetsOnlyItsOwnDescriptors) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    // ls -l puts the descriptor in field 9 and the first word of its target in field 11, so the
    // suffix " (deleted)" is cut from the input's target before awk compares them. The loop then
    // looks through the parent's descriptors for deleted files that begin with the six characters
    // %given. Complaints are logged only when something is found, while "run" is logged each time.
    write_file(dir / "bin" / "cpp",
               "#!/bin/sh\n"
               "given=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) fds=$(ls -l /proc/$$/fd)\n"
               "printf '%s\\n' \"$fds\" | awk -v a=\"${given%% *}\" -v b=\"$out\" \\\n"
               "  '$9 > 2 && ($11 == a || $11 == b) { print \"again\", $9 }' >>fds.log\n"
               "copies=0\n"
               "for fd in /proc/$PPID/fd/*; do\n"
               "  case \"$(readlink \"$fd\")\" in\n"
               "    *'(deleted)') [ \"$(head -c 6 \"$fd\")\" = '%given' ] && copies=$((copies+1)) ;;\n"
               "  esac\n"
               "done\n"
               "[ $copies -le 1 ] || echo \"copies $copies\" >>fds.log\n"
               "echo run >>fds.log\n"
               "exec /usr/bin/cpp \"$@\"\n");
    std::filesystem::permissions(dir / "bin" / "cpp", std::filesystem::perms::owner_all);
    // Through this link spec.x is the standard input of the compiler, which can be read only once
    // although four passes need its text.
    std::filesystem::create_symlink("/dev/stdin", dir / "spec.x");
    RunOptions options = with_recording_cpp(dir);
    options.input = "%given\n" + std::string("program P { version V { void PING(void) = 0; } = 1; } = 1;\n");
    RunResult result = run_stubwright(dir, {"spec.x"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // Four passes give four runs, and any line between them would be a descriptor passed on twice
    // or more than one copy held.
    EXPECT_EQ(read_file(dir / "fds.log"), "run\nrun\nrun\nrun\n");
}

}  // namespace

// What the passes leave on disk: outputs kept or removed, the intermediate
// file, and the driver's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "compiler_front_support.h"

namespace {

using Names = std::vector<std::string>;

// Must match the start of an XDR output byte for byte. The last line follows from the input's
// name, so it fits inputs called spec.x in the working directory and no others.
const std::string xdr_preamble = "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"spec.h\"\n";
// Shared by the client and the server output, which differ from the XDR one in the added
// pmap_cln.h line.
const std::string stub_preamble =
    "#include <stdio.h>\n#include <rpc/rpc.h>\n#include <rpc/pmap_cln.h>\n#include \"spec.h\"\n";
// Ends in a newline, so a test can set it between preprocessor lines. PING takes and returns void,
// so the program needs no XDR routine.
const std::string a_program =
    "program P { version V { void PING(void) = 0; } = 1; } = 0x20000001;\n";

TEST(AllFilesMode, RemovesEveryOutputOfAnInputWithoutDefinitions) {
    ScratchDir dir;
    write_file(dir / "spec.x", "/* nothing here */\n\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The comparison covers the whole listing in order, so it also shows that spec.i is gone.
    // Expected names have to be given alphabetically.
    EXPECT_EQ(files_in(dir), Names{"spec.x"});
}

// The outputs an input without a program drops are no failure where they
// could not have been written: here the client stubs and the server name
// /dev/full, which takes nothing.
TEST(AllFilesMode, OutputsItDropsFailNothingWhereTheyCouldNotBeWritten) {
    ScratchDir dir;
    write_file(dir / "spec.x", "struct s { int a; };\n");
    std::filesystem::create_symlink("/dev/full", dir / "spec_clnt.c");
    std::filesystem::create_symlink("/dev/full", dir / "spec_svc.c");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The struct keeps spec.h and spec_xdr.c. Both links stay listed, because dropping an output
    // does not unlink a name that leads to a device.
    EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.x", "spec_clnt.c", "spec_svc.c", "spec_xdr.c"}));
}

TEST(AllFilesMode, PassThroughTextKeepsTheXdrAndHeaderOutputsOnly) {
    ScratchDir dir;
    // The tab, the double space and the trailing space show that the text after % is copied byte
    // for byte.
    write_file(dir / "spec.x", "%\tpass  through \n");
    ASSERT_EQ(run_stubwright(dir, {"spec.x"}).status, 0);
    EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.x", "spec_xdr.c"}));
    EXPECT_EQ(read_file(dir / "spec_xdr.c"), xdr_preamble + "\tpass  through \n");
    EXPECT_EQ(read_file(dir / "spec.h"), "\tpass  through \n");
}

TEST(AllFilesMode, AProgramKeepsTheClientAndServerOutputs) {
    ScratchDir dir;
    write_file(dir / "spec.x", a_program);
    ASSERT_EQ(run_stubwright(dir, {"spec.x"}).status, 0);
    // With no type or constant in the input, the XDR pass has nothing to keep, so its output goes
    // although the run succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir / "spec_xdr.c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "spec.i"));
    EXPECT_TRUE(read_file(dir / "spec_clnt.c").starts_with(stub_preamble));
    EXPECT_TRUE(read_file(dir / "spec_svc.c").starts_with(stub_preamble));
}

TEST(AllFilesMode, EachPassPreprocessesWithItsOwnDefine) {
    ScratchDir dir;
    // Each pass should see its own part alone. The header pass, for example, defines RPC_HDR and
    // gets %hdr but not the program, so spec.h is exactly "hdr\n".
    write_file(dir / "spec.x",
               "#ifdef RPC_XDR\n%xdr\n#endif\n#ifdef RPC_HDR\n%hdr\n#endif\n"
               "#if defined(RPC_CLNT) || defined(RPC_SVC)\n" + a_program + "#endif\n");
    ASSERT_EQ(run_stubwright(dir, {"spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "spec_xdr.c"), xdr_preamble + "xdr\n");
    EXPECT_EQ(read_file(dir / "spec.h"), "hdr\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "spec_clnt.c"));
    EXPECT_TRUE(std::filesystem::exists(dir / "spec_svc.c"));
}

TEST(AllFilesMode, AnErrorInTheThirdPassRemovesEveryOutputAndKeepsTheIntermediateFile) {
    ScratchDir dir;
    // %keep reaches every pass, so the XDR and header passes finish with text worth keeping before
    // the client pass, which defines RPC_CLNT, meets bogus. Their outputs must go all the same.
    write_file(dir / "spec.x", "%keep\n#ifdef RPC_CLNT\nbogus\n#endif\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "bogus\n^^^^^\nspec.x, line 3: definition keyword expected\n");
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
    // cpp's line markers arrive as "#line" directives.
    std::string intermediate = read_file(dir / "spec.i");
    // cpp leaves an empty line in place of the #ifdef, which keeps bogus on the third line after
    // the marker.
    EXPECT_NE(intermediate.find("#line 1 \"spec.x\"\n%keep\n\nbogus\n"), std::string::npos)
        << intermediate;
    EXPECT_EQ(intermediate.find("\n# "), std::string::npos) << intermediate;
}

TEST(AllFilesMode, AnInputNamedLikeTheHeaderStopsAtTheHeaderPass) {
    ScratchDir dir;
    // The header's name is derived from the input's by replacing the extension, and for spec.h
    // that gives spec.h again. The XDR pass comes first and writes spec_xdr.c, so the listing
    // below also shows that this earlier output is removed.
    write_file(dir / "spec.h", "%pass\n");
    RunResult result = run_stubwright(dir, {"spec.h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, stubwright + ": output would overwrite spec.h\n");
    EXPECT_EQ(files_in(dir), (Names{"spec.h", "spec.i"}));
    EXPECT_EQ(read_file(dir / "spec.h"), "%pass\n");
}

// The input is recognised however the output names it: also as a second
// (hard) link to it.
TEST(OutputFiles, AnOutputNamedLikeTheInputIsRefusedBeforeItIsOpened) {
    // Comparing names as text would catch the first spelling alone. The others reach the same file
    // through a path prefix, a symbolic link and a hard link.
    for (std::string output : {"spec.x", "./spec.x", "link.x", "hard.x"}) {
        // A new directory for each round, since a failing run leaves spec.i behind.
        ScratchDir dir;
        write_file(dir / "spec.x", "const a = 1;\n");
        std::filesystem::create_symlink("spec.x", dir / "link.x");
        std::filesystem::create_hard_link(dir / "spec.x", dir / "hard.x");
        RunResult result = run_stubwright(dir, {"-c", "-o", output, "spec.x"});
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(result.err, stubwright + ": output would overwrite spec.x\n");
        EXPECT_EQ(files_in(dir), (Names{"hard.x", "link.x", "spec.i", "spec.x"}));
        // The contents matter as well as the message: opening the output with truncation before
        // the check would already have emptied the input.
        EXPECT_EQ(read_file(dir / "spec.x"), "const a = 1;\n");
        EXPECT_EQ(read_file(dir / "hard.x"), "const a = 1;\n");
    }
}

// An empty name is shown as "", so that the report still names it. A name
// too long for the file system is refused at the opening, before any text
// is written.
TEST(OutputFiles, AnOutputThatCannotBeOpenedIsReported) {
    // What is passed to -o, how the message spells it, and the system's text for the error. The
    // first two differ for the empty name.
    struct Case {
        std::string output;
        std::string shown;
        std::string reason;
    };
    // Common file systems allow 255 bytes in a name; with ".c" this one has 302.
    const std::string too_long(300, 'n');
    const Case cases[] = {
        {"nodir/out.c", "nodir/out.c", "No such file or directory"},
        {"", "\"\"", "No such file or directory"},
        {too_long + ".c", too_long + ".c", "File name too long"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir / "spec.x", "const a = 1;\n");
        RunResult result = run_stubwright(dir, {"-c", "-o", c.output, "spec.x"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, stubwright + ": unable to open " + c.shown + ": " + c.reason + "\n");
        // The output is opened after preprocessing, so spec.i already exists and is kept, as after
        // other failures.
        EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
    }
}

// Every new file gets the rights the umask leaves of 0666, whether it is
// made without a name or first under a hidden one: an output, the rule file
// of -MD and the text kept of a failing pass.
TEST(OutputFiles, NewFilesGetTheRightsTheUmaskLeaves) {
    for (const char* named : {"", "1"}) {
        // Octal values: 022 must give 0644, 077 must give 0600, and 00 leaves the full 0666.
        for (mode_t mask : {00, 022, 077}) {
            ScratchDir dir;
            write_file(dir / "good.x", "const a = 1;\n");
            write_file(dir / "bad.x", "const a = 1;\nbogus\n");
            RunOptions options;
            options.directory = dir.path();
            options.environment = {{"STUBWRIGHT_NAMED_TEMPORARIES", named}};
            char umask[16];
            std::snprintf(umask, sizeof umask, "umask %03o", static_cast<unsigned>(mask));
            // The umask is set in a child shell, so the test process keeps its own. sh takes the
            // argument after the script as $0, which passes the program's path without quoting it
            // into the script. The "!" turns the expected failure on bad.x into success, so status
            // 0 means that good.x passed and bad.x failed.
            RunResult result = run_program(
                {"sh", "-c", std::string(umask) + " && \"$0\" -MD -h -o out.h good.x && ! \"$0\" -c -o bad.c bad.x",
                 stubwright},
                options);
            ASSERT_EQ(result.status, 0) << result.err;
            for (const char* name : {"out.h", "out.d", "bad.i"}) {
                struct stat info {};
                ASSERT_EQ(stat((dir / name).c_str(), &info), 0) << name;
                // 07777 cuts off the file type bits that st_mode also carries.
                EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << name << ", umask " << umask << ", named '" << named << "'";
            }
        }
    }
}

TEST(OutputFiles, AnInputErrorRemovesTheNamedOutput) {
    ScratchDir dir;
    // Two good lines come before the error, so out.c already has content to write when the run
    // fails.
    write_file(dir / "spec.x", "%first\nconst a = 1;\nbogus\n");
    RunResult result = run_stubwright(dir, {"-c", "-o", "out.c", "spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
}

TEST(OutputFiles, ASingleOutputModeKeepsItsOutputHoweverEmpty) {
    ScratchDir dir;
    write_file(dir / "spec.x", "");
    // The all-files mode would drop this output; a file asked for by name stays, even with no
    // bytes in it.
    ASSERT_EQ(run_stubwright(dir, {"-h", "-o", "h.h", "spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "h.h"), "");
    ASSERT_EQ(run_stubwright(dir, {"-l", "-o", "c.c", "spec.x"}).status, 0);
    EXPECT_TRUE(read_file(dir / "c.c").starts_with(stub_preamble));
    EXPECT_EQ(files_in(dir), (Names{"c.c", "h.h", "spec.x"}));
}

TEST(OutputFiles, TheIncludeLineNamesTheInputsHeaderWhateverDashOSays) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "dir");
    write_file(dir / "dir" / "spec.x", "%pass\n");
    // The expected include is the input's path with its extension replaced, directory included:
    // dir/spec.x gives dir/spec.h, and out.c plays no part.
    ASSERT_EQ(run_stubwright(dir, {"-o", "out.c", "-c", "dir/spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.c"),
              "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"dir/spec.h\"\npass\n");
    EXPECT_EQ(files_in(dir), (Names{"dir", "out.c"}));
}

// The output of the larger input fills the stream's buffer many times, so
// the first failed write comes long before the end of the pass.
TEST(OutputFiles, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    std::string many_definitions;
    for (int i = 0; i < 20000; ++i) many_definitions += "const c" + std::to_string(i) + " = 1;\n";
    // The short text stays in the buffer until the stream is flushed at the end, so the two inputs
    // fail at different moments and must give the same single message.
    for (const std::string& text : {std::string("%pass\n"), many_definitions}) {
        ScratchDir dir;
        write_file(dir / "spec.x", text);
        RunOptions options;
        options.directory = dir.path();
        RunResult result =
            run_program({"sh", "-c", "\"$0\" -h spec.x >/dev/full", stubwright}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, stubwright + ": unable to write <stdout>: No space left on device\n");
        // Unlike an error in the input, a failed write leaves no spec.i.
        EXPECT_EQ(files_in(dir), Names{"spec.x"});
    }
}

// Only a regular file read as standard input is refused as an output: a
// device may be both, as /dev/null is here.
TEST(OutputFiles, ADeviceThatIsAlsoStandardInputIsWritten) {
    ScratchDir dir;
    RunOptions options;
    options.directory = dir.path();
    RunResult result = run_program({"sh", "-c", "\"$0\" -h -o /dev/null </dev/null", stubwright}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_in(dir), Names{});
}

// Removing what an aborted run opened must never remove a device or a pipe.
TEST(OutputFiles, AnAbortLeavesAnOutputThatIsNoRegularFile) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%first\nbogus\n");
    std::filesystem::path fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits until a reader has it open, so the reader must run beside
    // the program. It reads until the program's end is closed.
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        close(fd);
    });
    RunResult result = run_stubwright(dir, {"-c", "-o", "out.fifo", "spec.x"});
    // Joined before received is looked at, as the thread writes to it. No ASSERT may stand between
    // the start and the join: its early return would destroy a running thread, which ends the
    // process.
    reader.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // Text produced before the error still reaches the reader; the abort does not take it back.
    EXPECT_EQ(received, xdr_preamble + "first\n");
}

TEST(IntermediateFile, NeverTakesTheNameOfTheInput) {
    ScratchDir dir;
    // The derived intermediate name would be spec.i, the input itself. Removing it after a
    // successful run would then delete the input.
    write_file(dir / "spec.i", "%pass\n");
    RunResult result = run_stubwright(dir, {"-h", "spec.i"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "pass\n");
    EXPECT_EQ(files_in(dir), Names{"spec.i"});
    EXPECT_EQ(read_file(dir / "spec.i"), "%pass\n");

    // A failing run keeps its intermediate file and so reveals the name used instead, spec.i.i.
    write_file(dir / "spec.i", "bogus\n");
    EXPECT_EQ(run_stubwright(dir, {"-h", "spec.i"}).status, 1);
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.i.i"}));
    EXPECT_EQ(read_file(dir / "spec.i"), "bogus\n");
}

TEST(Preprocessor, ACppThatCannotBeStartedIsReported) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    RunOptions options;
    // PATH names a directory that does not exist, so the search for cpp finds nothing.
    options.environment = {{"PATH", (dir / "nowhere").string()}};
    RunResult result = run_stubwright(dir, {"spec.x"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "spawnlp: No such file or directory\n");
    EXPECT_EQ(files_in(dir), Names{"spec.x"});
}

// cpp stops at a missing include; the definitions after it must not be lost
// silently, so the run ends after cpp's own message.
TEST(Preprocessor, ACppFailureEndsTheRunAndRemovesTheOutputs) {
    ScratchDir dir;
    // The include is seen by the header pass alone, so the XDR pass has already succeeded and its
    // output must be removed too.
    write_file(dir / "spec.x",
               "%keep\n#ifdef RPC_HDR\n#include \"missing.h\"\n#endif\nconst a = 1;\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("missing.h"), std::string::npos) << result.err;
    // cpp's own message comes first and its wording varies, so only the end is compared exactly.
    EXPECT_TRUE(result.err.ends_with(stubwright + ": preprocessing spec.x failed\n")) << result.err;
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));

    // The same rule for a single named output, with a valid definition ahead of the failure.
    write_file(dir / "spec.x", "const a = 1;\n#error stop here\n");
    result = run_stubwright(dir, {"-c", "-o", "out.c", "spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.ends_with(stubwright + ": preprocessing spec.x failed\n")) << result.err;
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
}

// The name serves both as the program's argument and as the label googletest prints.
struct UnreadableCase {
    const char* name;
    std::string reason;
};
// googletest finds this by argument lookup; without it a failing case would be shown as raw bytes.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableInput : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, IsReportedWithTheRealReasonAndLeavesNoFile) {
    ScratchDir dir;
    // Made for all cases: it is the input of one, the existing parent of a missing file in
    // another, and the one entry that may remain.
    std::filesystem::create_directory(dir / "dir.x");
    RunResult result = run_stubwright(dir, {GetParam().name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, stubwright + ": " + GetParam().name + ": " + GetParam().reason + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(files_in(dir), Names{"dir.x"});
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInput,
                         testing::Values(UnreadableCase{"missing.x", "No such file or directory"},
                                         UnreadableCase{"dir.x", "Is a directory"},
                                         UnreadableCase{"dir.x/spec.x",
                                                        "No such file or directory"}));

// Root reads every file; it runs the program without that power: first
// without the capabilities that override file permissions, else as an
// unprivileged user. Gives the first way that starts and is refused the
// file (nothing to put first for others), or none when no way works.
std::optional<std::vector<std::string>> without_override_of_permissions(
    const ScratchDir& dir, const std::string& unreadable) {
    // An empty prefix means that the command can run as it is, which differs from nullopt, where
    // the test has to be skipped.
    if (geteuid() != 0) return std::vector<std::string>{};
    const std::vector<std::vector<std::string>> ways = {
        {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
         "--bounding-set=-dac_override,-dac_read_search"},
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}};
    RunOptions in_dir;
    in_dir.directory = dir.path();
    for (const std::vector<std::string>& way : ways) {
        // Two probes for each way. "true" must succeed, which shows that setpriv works here; "cat"
        // must then fail. Without the first, a setpriv that cannot start would pass for a refused
        // read.
        std::vector<std::string> starts = way, reads = way;
        starts.push_back("true");
        reads.insert(reads.end(), {"cat", unreadable});
        if (run_program(starts, in_dir).status == 0 && run_program(reads, in_dir).status != 0)
            return way;
    }
    return std::nullopt;
}

TEST(Preprocessor, AnInputWithoutReadPermissionIsReported) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    // Mode 0000 refuses the owner too, so an ordinary user needs no prefix.
    std::filesystem::permissions(dir / "spec.x", std::filesystem::perms::none);
    std::optional<std::vector<std::string>> prefix = without_override_of_permissions(dir, "spec.x");
    if (!prefix) GTEST_SKIP() << "root reads every file, and setpriv cannot take that away here";
    std::vector<std::string> argv = *prefix;
    // The prefix goes first, so setpriv, when used, starts the program with its rights already
    // reduced.
    argv.insert(argv.end(), {stubwright, "-h", "spec.x"});
    RunOptions options;
    options.directory = dir.path();
    RunResult result = run_program(argv, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, stubwright + ": spec.x: Permission denied\n");
    EXPECT_EQ(files_in(dir), Names{"spec.x"});
}

TEST(Preprocessor, ManyDefinitionsGoThrough) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "const c" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    text += "bogus\n";
    write_file(dir / "spec.x", text);
    RunResult result = run_stubwright(dir, {"-h", "spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "bogus\n^^^^^\nspec.x, line 200001: definition keyword expected\n");
}

}  // namespace

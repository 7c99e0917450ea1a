// The options for everyday builds: the help text, make rules of the files
// a run reads (-M, -MD, -MF, -MT, -MP), the header the C files include
// (--header) and outputs left alone when unchanged (--keep-unchanged),
// each through the real program, the real cpp, make, ninja and cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "compiler_front_support.h"

namespace {

namespace fs = std::filesystem;

const std::string with_program =
    "struct pair { int a; int b; };\n"
    "program P { version V { int ADD(pair) = 1; } = 1; } = 0x20000099;\n";

struct FileStamp {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const FileStamp& other) const {
        return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp stamp_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

std::vector<std::string> files_in_folder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the file's time stamp a minute back, so that a rewrite shows.
void age(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(1));
}

TEST(Help, ListsEveryOptionOnALineOfItsOwnAfterTheUsageText) {
    ScratchDir dir;
    RunResult help = run_stubwright(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    ASSERT_TRUE(help.out.starts_with(usage_text())) << help.out;
    for (const char* option : {"-c", "-h", "-l", "-m", "-s udp|tcp", "-o outfile", "-I dir", "-D name[=value]",
                               "--modern", "--header NAME", "--keep-unchanged", "-M ", "-MD", "-MF file",
                               "-MT target", "-MP", "--help", "--version"})
        EXPECT_NE(help.out.find("\n  " + std::string(option)), std::string::npos) << option;
    std::size_t start = 0;
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        if (start >= usage_text().size()) {
            EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
        }
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
}

// The rule the run's cpp would write itself, for the names it read: the
// form and quoting stubwright's rule must have.
std::string cpp_rule(const ScratchDir& dir, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"cpp", "-M", "-traditional-cpp", "-undef", "-ffreestanding"};
    argv.insert(argv.end(), options.begin(), options.end());
    RunOptions in_dir;
    in_dir.directory = dir.path();
    RunResult result = run_program(argv, in_dir);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// Included files with blanks, "$" and "#" in their names, one only for
// the header pass, one under a folder given by -I, and enough of them to
// wrap the rule.
void write_including_input(const ScratchDir& dir) {
    fs::create_directories(dir / "with space");
    fs::create_directories(dir / "inc");
    write_file(dir / "with space" / "cost$1.h", "%cost\n");
    write_file(dir / "hash#tag.h", "%hash\n");
    write_file(dir / "inc" / "header_only_definitions_with_a_rather_long_name.h", "%header only\n");
    write_file(dir / "inc" / "tab\there.h", "%tab\n");
    // A backslash before a blank is doubled; names of these lengths end a
    // line of the rule between 72 and 80 columns.
    write_file(dir / "back\\ slash.h", "%back\n");
    write_file(dir / "inc" / "seventeen_chars.h", "%17\n");
    write_file(dir / "inc" / "a_name_of_twenty_six_xx.h", "%26\n");
    write_file(dir / "inc" / "ab.h", "%ab\n");
    write_file(dir / "spec.x",
               "#include \"with space/cost$1.h\"\n#include \"hash#tag.h\"\n#include \"tab\there.h\"\n"
               "#include \"back\\ slash.h\"\n#include \"seventeen_chars.h\"\n#include \"a_name_of_twenty_six_xx.h\"\n"
               "#include \"ab.h\"\n"
               "#ifdef RPC_HDR\n#include \"header_only_definitions_with_a_rather_long_name.h\"\n#endif\n" +
                   with_program);
}

TEST(DependencyRule, IsTheRuleCppWritesForTheFilesItReadQuotedAndWrappedAlike) {
    ScratchDir dir;
    write_including_input(dir);
    RunResult header = run_stubwright(dir, {"-M", "-MP", "-Iinc", "-MT", "gen/spec.h", "-h", "spec.x"});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out, cpp_rule(dir, {"-MP", "-MT", "gen/spec.h", "-DRPC_HDR", "-Iinc", "spec.x"}));
    EXPECT_NE(header.out.find("header_only"), std::string::npos);

    // Output names are quoted as cpp quotes the names it read; the client
    // pass reads no header-only file.
    RunResult client = run_stubwright(dir, {"-l", "-Iinc", "-o", "my client#1.c", "-M", "spec.x"});
    EXPECT_EQ(client.status, 0) << client.err;
    EXPECT_EQ(client.out, cpp_rule(dir, {"-MQ", "my client#1.c", "-DRPC_CLNT", "-Iinc", "spec.x"}));
    // -M writes no output.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"back\\ slash.h", "hash#tag.h", "inc", "spec.x", "with space"}));
}

TEST(DependencyRule, MdWritesTheRuleBesideTheOutputsNamingWhatTheRunWroteAndEveryPassRead) {
    ScratchDir dir;
    write_including_input(dir);
    RunResult all = run_stubwright(dir, {"-MD", "-Iinc", "spec.x"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "");
    std::string rule = read_file(dir / "spec.d");
    EXPECT_TRUE(rule.starts_with("spec_xdr.c spec.h spec_clnt.c spec_svc.c: spec.x with\\ space/cost$$1.h")) << rule;
    for (const char* file : {"hash\\#tag.h", "inc/tab\\\there.h", "inc/header_only_definitions_with_a_rather_long_name.h"})
        EXPECT_NE(rule.find(file), std::string::npos) << file << " in " << rule;
    EXPECT_EQ(rule.find("spec.x:"), std::string::npos) << rule;

    // Outputs the all-files mode removes again are no targets.
    write_file(dir / "types.x", "#include \"hash#tag.h\"\nconst A = 1;\n");
    ASSERT_EQ(run_stubwright(dir, {"-MD", "-MP", "types.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "types.d"), "types_xdr.c types.h: types.x hash\\#tag.h\nhash\\#tag.h:\n");
    EXPECT_FALSE(fs::exists(dir / "types_clnt.c"));

    // One output: the rule is named after it; one named .d gets .d added.
    fs::create_directories(dir / "gen");
    ASSERT_EQ(run_stubwright(dir, {"-c", "-o", "gen/types_xdr.c", "-MD", "types.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "gen" / "types_xdr.d"), "gen/types_xdr.c: types.x hash\\#tag.h\n");
    ASSERT_EQ(run_stubwright(dir, {"-h", "-MD", "-o", "gen/odd.d", "types.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "gen" / "odd.d.d"), "gen/odd.d: types.x hash\\#tag.h\n");

    // -MF and -MT, with standard output as the output.
    RunOptions piped;
    piped.input = "%from stdin\n";
    RunResult from_stdin = run_stubwright(dir, {"-h", "-MD", "-MF", "gen/stdin.d", "-MT", "all"}, piped);
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, "from stdin\n");
    EXPECT_EQ(read_file(dir / "gen" / "stdin.d"), "all:\n");

    // A rule file named through a symbolic link replaces the file it leads
    // to, as an output does, and leaves nothing else behind.
    fs::create_symlink("stdin.d", dir / "gen" / "linked.d");
    ASSERT_EQ(run_stubwright(dir, {"-M", "-MF", "gen/linked.d", "-MT", "linked", "types.x"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "gen" / "linked.d"));
    EXPECT_EQ(read_file(dir / "gen" / "stdin.d"), "linked: types.x hash\\#tag.h\n");
    EXPECT_EQ(files_in_folder(dir / "gen"), (std::vector<std::string>{"linked.d", "odd.d", "odd.d.d", "stdin.d",
                                                                      "types_xdr.c", "types_xdr.d"}));
}

TEST(DependencyRule, AFailingRunLeavesNoRuleAndNoOutput) {
    ScratchDir dir;
    write_file(dir / "spec.x", "#include \"missing.h\"\nconst A = 1;\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-MD", "spec.x"}, {"-M", "-MF", "spec.d", "spec.x"}, {"-M", "spec.x"}}) {
        RunResult result = run_stubwright(dir, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("missing.h"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        std::vector<std::string> left = files_in(dir);
        std::erase(left, "spec.i");  // the failing pass's text, as ever
        EXPECT_EQ(left, std::vector<std::string>{"spec.x"});
    }
    // Nor does an input error after the first pass.
    write_file(dir / "spec.x", "const A = 1;\n#ifdef RPC_HDR\nbogus\n#endif\n");
    EXPECT_EQ(run_stubwright(dir, {"-MD", "spec.x"}).status, 1);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"spec.i", "spec.x"}));
    // A rule file that would be the input is refused before anything is
    // written, beside outputs or alone.
    std::string input_text = read_file(dir / "spec.x");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-c", "-o", "a.c", "-MD", "-MF", "./spec.x", "spec.x"},
          {"-M", "-MF", "./spec.x", "spec.x"}}) {
        RunResult over_input = run_stubwright(dir, arguments);
        EXPECT_EQ(over_input.status, 1) << arguments[0];
        EXPECT_EQ(over_input.err, stubwright + ": output would overwrite spec.x\n");
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"spec.i", "spec.x"}));
        EXPECT_EQ(read_file(dir / "spec.x"), input_text);
    }
}

TEST(DependencyRule, RefusedWhereItHasNoTargetOrNoPlace) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-MF", "spec.d", "spec.x"}, {"-MT", "t", "spec.x"}, {"-MP", "spec.x"}, {"-M", "-MD", "spec.x"},
             {"-M", "-c", "spec.x"}, {"-MD", "-h", "-MT", "t", "spec.x"}, {"-MM", "spec.x"}, {"-MDx", "spec.x"},
             {"-M", "-MF", "a.d", "-MF", "b.d", "spec.x"}, {"-M", "spec.x", "-MT"}, {"-M", "-MT", "", "spec.x"},
             {"--header", "spec.x"}, {"-c", "--header", "", "spec.x"}, {"-c", "spec.x", "--header"},
             {"-c", "--header=", "spec.x"}, {"-c", "--header", "a.h", "--header", "b.h", "spec.x"},
             {"--keep-unchanged"}, {"--keep-unchanged", "-o", "a.c", "spec.x"}}) {
        RunResult result = run_stubwright(dir, arguments);
        EXPECT_EQ(result.status, 1) << arguments.front();
        EXPECT_EQ(result.err, usage_text());
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"spec.x"});
    }
}

// A hand-written Makefile that includes the rules: a changed included
// file rebuilds the outputs and the objects, and one no longer included,
// and removed, breaks nothing.
TEST(DependencyRule, DrivesMakeThroughIncludedFilesThatChangeAndGo) {
    ScratchDir dir;
    write_file(dir / "types.h", "%/* one */\n");
    write_file(dir / "spec.x", "#include \"types.h\"\n" + with_program);
    write_file(dir / "Makefile",
               "spec_xdr.c spec.h spec_clnt.c spec_svc.c &: spec.x\n"
               "\t" + stubwright + " -MD -MP spec.x\n"
               "spec_xdr.o: spec_xdr.c spec.h\n"
               "\tcc -w -I/usr/include/tirpc -c spec_xdr.c\n"
               "-include spec.d\n");
    RunOptions in_dir;
    in_dir.directory = dir.path();
    RunResult first = run_program({"make", "spec_xdr.o"}, in_dir);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    RunResult again = run_program({"make", "spec_xdr.o"}, in_dir);
    EXPECT_NE(again.out.find("is up to date"), std::string::npos) << again.out;

    for (const fs::path& file : {dir / "spec.x", dir / "spec_xdr.c", dir / "spec.h", dir / "spec_clnt.c",
                                 dir / "spec_svc.c", dir / "spec.d", dir / "spec_xdr.o"})
        age(file);
    write_file(dir / "types.h", "%/* two */\n");
    RunResult changed = run_program({"make", "spec_xdr.o"}, in_dir);
    ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_NE(changed.out.find("cc "), std::string::npos) << changed.out;
    EXPECT_NE(read_file(dir / "spec.h").find("two"), std::string::npos);

    write_file(dir / "spec.x", with_program);
    fs::remove(dir / "types.h");
    RunResult removed = run_program({"make", "spec_xdr.o"}, in_dir);
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(read_file(dir / "spec.d"), "spec_xdr.c spec.h spec_clnt.c spec_svc.c: spec.x\n");
}

TEST(Header, NamesTheHeaderTheCFilesIncludeInBothDialects) {
    ScratchDir dir;
    write_file(dir / "spec.x", with_program);
    const std::string include = "#include \"api/spec.h\"\n";
    for (const char* mode : {"-c", "-l", "-m"}) {
        for (bool modern : {false, true}) {
            std::vector<std::string> arguments = {mode, "--header", "api/spec.h", "spec.x"};
            if (modern) arguments.push_back("--modern");
            RunResult result = run_stubwright(dir, arguments);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(result.out.find(include), std::string::npos) << mode << modern;
            EXPECT_EQ(result.out.find("\"spec.h\""), std::string::npos) << mode << modern;
        }
    }
    RunOptions piped;
    piped.input = with_program;
    RunResult from_stdin = run_stubwright(dir, {"-s", "tcp", "--header=api/spec.h"}, piped);
    EXPECT_NE(from_stdin.out.find("#include <rpc/pmap_cln.h>\n" + include), std::string::npos) << from_stdin.out;
    RunResult modern_header = run_stubwright(dir, {"-h", "--modern", "--header", "api/spec.h", "spec.x"});
    EXPECT_TRUE(modern_header.out.starts_with("#ifndef SPEC_H\n")) << modern_header.out;
    // A guard is a macro name, which cannot start with a digit.
    RunResult digit_header = run_stubwright(dir, {"-h", "--modern", "--header", "api/3d-spec.h", "spec.x"});
    EXPECT_TRUE(digit_header.out.starts_with("#ifndef RPC_3D_SPEC_H\n#define RPC_3D_SPEC_H\n")) << digit_header.out;
}

// Outputs written into another folder than the input's, from standard
// input, build there with the header they name.
TEST(Header, GeneratedFilesBuildInAFolderOfTheirOwn) {
    ScratchDir dir;
    fs::create_directories(dir / "out");
    RunOptions piped;
    piped.input = with_program;
    for (bool modern : {false, true}) {
        std::vector<std::string> extra = modern ? std::vector<std::string>{"--modern"} : std::vector<std::string>{};
        for (const auto& [mode, output] : {std::pair{"-h", "out/api.h"}, {"-c", "out/api_xdr.c"},
                                          {"-l", "out/api_clnt.c"}}) {
            std::vector<std::string> arguments = {mode, "--header", "api.h", "-o", output};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            RunResult result = run_stubwright(dir, arguments, piped);
            ASSERT_EQ(result.status, 0) << result.err;
        }
        RunOptions in_out;
        in_out.directory = dir / "out";
        RunResult built = run_program({"cc", "-w", "-std=gnu17", "-I/usr/include/tirpc", "-c", "api_xdr.c"}, in_out);
        EXPECT_EQ(built.status, 0) << built.err;
    }
}

TEST(KeepUnchanged, LeavesEqualOutputsAloneAndReplacesChangedOnes) {
    ScratchDir dir;
    write_file(dir / "spec.x", with_program);
    const std::vector<std::string> outputs = {"spec_xdr.c", "spec.h", "spec_clnt.c", "spec_svc.c", "spec.d"};
    ASSERT_EQ(run_stubwright(dir, {"--keep-unchanged", "-MD", "spec.x"}).status, 0);
    std::map<std::string, FileStamp> before;
    for (const std::string& output : outputs) {
        age(dir / output);
        before[output] = stamp_of(dir / output);
    }
    // Also where new files are made under hidden names first.
    RunOptions named;
    named.environment = {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"}};
    for (const RunOptions& options : {RunOptions{}, named}) {
        RunResult same = run_stubwright(dir, {"--keep-unchanged", "-MD", "spec.x"}, options);
        EXPECT_EQ(same.status, 0) << same.err;
        for (const std::string& output : outputs) EXPECT_EQ(stamp_of(dir / output), before[output]) << output;
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"spec.d", "spec.h", "spec.x", "spec_clnt.c",
                                                           "spec_svc.c", "spec_xdr.c"}));
    }

    // A changed procedure changes the stubs, the server and the header,
    // not the XDR routines.
    write_file(dir / "spec.x", "struct pair { int a; int b; };\n"
                               "program P { version V { int SUM(pair) = 1; } = 1; } = 0x20000099;\n");
    std::string old_header = read_file(dir / "spec.h");
    ASSERT_EQ(run_stubwright(dir, {"--keep-unchanged", "-MD", "spec.x"}).status, 0);
    EXPECT_EQ(stamp_of(dir / "spec_xdr.c"), before["spec_xdr.c"]);
    EXPECT_EQ(stamp_of(dir / "spec.d"), before["spec.d"]);
    for (const char* changed : {"spec.h", "spec_clnt.c", "spec_svc.c"})
        EXPECT_FALSE(stamp_of(dir / changed) == before[changed]) << changed;
    EXPECT_NE(read_file(dir / "spec.h"), old_header);

    // A different output of the same size, or one that holds the new text
    // and more, is replaced, too; and an output through a symbolic link
    // leaves the link and the file alone.
    write_file(dir / "one.c", "%A\n");
    write_file(dir / "other.x", "%B\n");
    age(dir / "one.c");
    ASSERT_EQ(run_stubwright(dir, {"--keep-unchanged", "-h", "-o", "one.c", "other.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "one.c"), "B\n");
    write_file(dir / "longer.c", "B\nmore\n");
    age(dir / "longer.c");
    ASSERT_EQ(run_stubwright(dir, {"--keep-unchanged", "-h", "-o", "longer.c", "other.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "longer.c"), "B\n");
    fs::create_symlink("one.c", dir / "link.c");
    FileStamp linked = stamp_of(dir / "one.c");
    ASSERT_EQ(run_stubwright(dir, {"--keep-unchanged", "-h", "-o", "link.c", "other.x"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.c"));
    EXPECT_EQ(stamp_of(dir / "one.c"), linked);
}

// The unchanged file left in place counts as the run's output, also where
// the new one was written under a hidden name first (and dropped).
TEST(KeepUnchanged, AnAbortStillRemovesTheOutputsOfTheRun) {
    RunOptions named;
    named.environment = {{"STUBWRIGHT_NAMED_TEMPORARIES", "1"}};
    for (const RunOptions& options : {RunOptions{}, named}) {
        ScratchDir dir;
        write_file(dir / "spec.x", "struct s { int a; };\n");
        ASSERT_EQ(run_stubwright(dir, {"spec.x"}).status, 0);
        ASSERT_TRUE(fs::exists(dir / "spec_xdr.c"));
        write_file(dir / "spec.x", "struct s { int a; };\n#ifdef RPC_HDR\nbogus\n#endif\n");
        RunResult failed = run_stubwright(dir, {"--keep-unchanged", "spec.x"}, options);
        EXPECT_EQ(failed.status, 1);
        EXPECT_FALSE(fs::exists(dir / "spec_xdr.c"));
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"spec.h", "spec.i", "spec.x"})) << failed.err;
    }
}

// make and ninja (restat = 1) skip what includes an output the run left
// unchanged.
TEST(KeepUnchanged, MakeAndNinjaSkipRebuildingWhatIncludesAnUnchangedHeader) {
    ScratchDir dir;
    write_file(dir / "spec.x", with_program);
    write_file(dir / "user.c", "#include <rpc/rpc.h>\n#include \"spec.h\"\nint main(void) { return 0; }\n");
    write_file(dir / "Makefile", "user.o: user.c spec.h\n\tcc -w -I/usr/include/tirpc -c user.c\n"
                                 "spec.h: spec.x\n\t" + stubwright + " --keep-unchanged -h -o spec.h spec.x\n");
    write_file(dir / "build.ninja", "rule stubwright\n  command = " + stubwright +
                                        " --keep-unchanged -h -o $out $in\n  restat = 1\n"
                                        "rule cc\n  command = cc -w -I/usr/include/tirpc -c $in -o $out\n"
                                        "build spec.h: stubwright spec.x\nbuild user.n.o: cc user.c | spec.h\n");
    RunOptions in_dir;
    in_dir.directory = dir.path();
    ASSERT_EQ(run_program({"make", "user.o"}, in_dir).status, 0);
    ASSERT_EQ(run_program({"ninja"}, in_dir).status, 0);
    for (const char* file : {"spec.x", "spec.h", "user.c", "user.o", "user.n.o"}) age(dir / file);
    FileStamp make_object = stamp_of(dir / "user.o");
    FileStamp ninja_object = stamp_of(dir / "user.n.o");
    // A comment changes the definition file, not the header.
    write_file(dir / "spec.x", "/* reworded */\n" + with_program);

    RunResult made = run_program({"make", "user.o"}, in_dir);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("--keep-unchanged"), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("cc "), std::string::npos) << made.out;
    EXPECT_EQ(stamp_of(dir / "user.o"), make_object);
    RunResult ninja = run_program({"ninja", "-v"}, in_dir);
    EXPECT_EQ(ninja.status, 0) << ninja.out;
    EXPECT_EQ(ninja.out.find("cc -w"), std::string::npos) << ninja.out;
    EXPECT_EQ(stamp_of(dir / "user.n.o"), ninja_object);
    EXPECT_NE(run_program({"ninja", "-n"}, in_dir).out.find("no work to do"), std::string::npos);
}

}  // namespace

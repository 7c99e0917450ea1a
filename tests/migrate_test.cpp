// stubwright-migrate on real files: a kit-style server that the modern
// header refuses with "conflicting types" builds once migrated; the dry run
// shows the change and writes nothing; refusals leave files as they were.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path runtime_dir = MIGRATE_RUNTIME_DIR;

// Runs the program inside dir, so tests pass bare file names and can expect the same bare names in
// its messages.
RunResult migrate(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> argv = {MIGRATE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {.directory = dir});
}

// Compiles and links the server from the modern files in dir.
RunResult build_modern_server(const fs::path& dir) {
    // -Werror makes a migrated server that still draws a warning fail too. The generated header is
    // found through -I., so the build has to run in dir.
    std::vector<std::string> argv = {MIGRATE_C_COMPILER, "-std=c17", "-Wall", "-Wextra", "-Werror", "-I."};
    // Splits the flags at white space, one argument each; an empty text adds none.
    std::istringstream flags(MIGRATE_TIRPC_CFLAGS);
    for (std::string flag; flags >> flag;) argv.push_back(flag);
    // The library stands last because a linker may take from it only what the files before it have
    // asked for.
    argv.insert(argv.end(), {"-o", "server", "everything_server.c", "everything_svc.c", "everything_xdr.c", "-ltirpc"});
    return run_program(argv, {.directory = dir});
}

TEST(Migrate, KitServerBuildsAgainstTheModernHeaderOnceMigrated) {
    ScratchDir dir;
    fs::copy_file(runtime_dir / "everything.x", dir / "everything.x");
    fs::copy_file(runtime_dir / "everything_server.c", dir / "everything_server.c");
    ASSERT_EQ(run_program({STUBWRIGHT_PATH, "--modern", "everything.x"}, {.directory = dir.path()}).status, 0);

    // The build must fail first, and for the expected reason, or the success after migrating would
    // prove nothing.
    RunResult before = build_modern_server(dir.path());
    EXPECT_NE(before.status, 0);
    EXPECT_NE(before.err.find("conflicting types for"), std::string::npos) << before.err;

    // Kept for two uses: to show that the dry run leaves the file alone, and as the old side of
    // the diff below.
    const std::string original = read_file(dir / "everything_server.c");
    RunResult dry = migrate({"--dry-run", "everything_server.c"}, dir.path());
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(read_file(dir / "everything_server.c"), original);

    // Set before migrating, and unlike the usual mode of a new file, so that a replacement which
    // loses the mode is noticed.
    fs::permissions(dir / "everything_server.c", fs::perms(0640));
    RunResult done = migrate({"everything_server.c"}, dir.path());
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("everything_server.c:13: echo_record_1 -> echo_record_1_svc\n"), std::string::npos)
        << done.out;
    EXPECT_EQ(fs::status(dir / "everything_server.c").permissions(), fs::perms(0640));
    RunResult after = build_modern_server(dir.path());
    EXPECT_EQ(after.status, 0) << after.err;

    // The dry run's diff is what diff -u says of the two.
    write_file(dir / "original.c", original);
    // Labels take the place of the file names and times in diff's header lines, which could not
    // match otherwise. diff's status is not checked, since it is 1 whenever the files differ.
    RunResult diff = run_program({"diff", "-u", "--label", "everything_server.c", "--label", "everything_server.c",
                                  "original.c", "everything_server.c"},
                                 {.directory = dir.path()});
    EXPECT_EQ(dry.out, diff.out);
    EXPECT_FALSE(dry.out.empty());

    // Nothing but the outputs of the build and the copy above is left.
    std::vector<std::string> names;
    // Looks for names that start with a dot, in which a leftover working file would show.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{});

    // A second run finds only names that already end in _svc, so it has nothing to do and still
    // succeeds.
    RunResult again = migrate({"everything_server.c"}, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "everything_server.c: no server procedure to rename\n");
}

TEST(Migrate, RefusesWhatItCannotReplaceAndGoesOnWithTheRest) {
    ScratchDir dir;
    const std::string kit = "int *print_1(char **m, struct svc_req *r);\n";
    write_file(dir / "a.c", kit);
    write_file(dir / "b.c", kit);
    fs::create_symlink("a.c", dir / "link.c");
    fs::create_directory(dir / "folder");

    // The three refused files come before b.c, so its renaming shows that the run goes on after
    // them; the status is 1 all the same.
    RunResult run = migrate({"link.c", "missing.c", "folder", "b.c"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "stubwright-migrate: link.c: is a symbolic link; name the file it leads to\n"
              "stubwright-migrate: missing.c: No such file or directory\n"
              "stubwright-migrate: folder: is not a regular file\n");
    EXPECT_EQ(run.out, "b.c:1: print_1 -> print_1_svc\n");
    // The link leads to a.c, so an unchanged a.c shows that it was not followed. The next check
    // shows that the link was not replaced by a regular file.
    EXPECT_EQ(read_file(dir / "a.c"), kit);
    EXPECT_TRUE(fs::is_symlink(dir / "link.c"));
    EXPECT_EQ(read_file(dir / "b.c"), "int *print_1_svc(char **m, struct svc_req *r);\n");

    // Permission bits do not hold root back, so the refusal could not be brought about as root.
    if (geteuid() != 0) {
        // A folder where no new file can be made: the file stays as it was.
        fs::create_directory(dir / "locked");
        write_file(dir / "locked/c.c", kit);
        // Only after c.c is written, since nothing can be added to the folder from here on.
        fs::permissions(dir / "locked", fs::perms(0555));
        RunResult locked = migrate({"locked/c.c"}, dir.path());
        // Given back before the checks, so that the folder can be emptied again whatever they
        // find.
        fs::permissions(dir / "locked", fs::perms(0755));
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.err, "stubwright-migrate: locked/c.c: cannot make a new file beside it: Permission denied\n");
        EXPECT_EQ(read_file(dir / "locked/c.c"), kit);
    }
}

TEST(Migrate, CommandLine) {
    ScratchDir dir;
    RunResult help = migrate({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: stubwright-migrate [--dry-run] file...\n")) << help.out;
    RunResult version = migrate({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("stubwright-migrate 2.")) << version.out;
    // No arguments, an option without a file, and an unknown option. The first element spells out
    // its type because the bare braces after it give the compiler none to deduce.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"--dry-run"}, {"-x", "a.c"}}) {
        RunResult run = migrate(bad, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The same usage text as --help, but as an error: on the error stream, with status 1 and
        // nothing on standard output.
        EXPECT_EQ(run.err, help.out);
    }
}

}  // namespace

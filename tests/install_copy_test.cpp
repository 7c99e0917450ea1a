// What the built installer copies: the tree with its contents and times,
// every per-file failure on the screen and in the debug log, and nothing
// outside the destination whatever programs.dat says.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One group with the default answer no. The tests that use it answer y to the skip question or end
// before that question, so the group is never offered, but the list has to exist because a run
// without question.dat stops early.
const std::string question_dat = "Everything\t0001 n\n";

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 and byte 256 is 1, where
// i * 7919 alone would give 0 for both. A copy that drops, repeats or swaps a 256-byte block
// therefore compares unequal.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return text;
}

// Runs the installer with the skip answer into D:\KIT, swapping in the
// wanted disks as they are asked for; the screen and the status.
struct Outcome {
    // What finish() returned. The tests expect 1 as soon as one file could not be copied, even
    // when the others were, and 0 when nothing failed.
    int status;
    std::string screen;
};
Outcome install_all(const Kit& kit, const std::vector<char>& disks, SessionOptions options,
                    const std::vector<std::string>& arguments = {}) {
    // The lines answer, in order, the destination, the source drive (empty takes A), the creation
    // of the directory (empty takes yes) and the skip question. One line too many or too few would
    // shift the later answers, so a test that wants KIT to exist beforehand must create it before
    // calling this.
    Session session(arguments, options);
    // No creation question when the destination is there already.
    session.send(fs::exists(kit.hd() / "KIT") ? "D:\\KIT\n\ny\n" : "D:\\KIT\n\n\ny\n");
    // The disk goes in before the key is sent, because the key makes the installer look at the
    // drive; in the other order it could still find the previous disk. A prompt that does not come
    // ends the loop, so a test may list disks the run will not ask for.
    for (char disk : disks) {
        if (!session.wait_for(insert_prompt(disk))) break;
        kit.insert(std::string("KIT ") + disk);
        session.send("k");
    }
    // Waiting for the end first means the transcript also holds the last lines printed, such as
    // Done.
    int status = session.finish();
    return {status, session.transcript()};
}

// Each entry of programs.dat gives a path, flags and a disk number. The installer takes turns for
// disks 1 to 7, so the NEVER.TXT entries marked 8, 0 and X get no turn. The blank line before them
// does not end the list: the two DOC entries after it are still copied.
TEST(InstallCopy, TheTreeKeepsContentsAndModificationTimes) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    // Copies of floppies made on Unix often hold lower-case names.
    kit.put("KIT 1", "programs.dat",
            "kit\n"
            "lib\\BIG.LIB\t0000 1\n"
            "EMPTY.TXT\t0000 1\n"
            "\\INC\\RPC.H\t0000 1\n"
            "DOC/GUIDE.TXT\t0000 1\n"
            "\n"
            "NEVER.TXT\t0000 8\n"
            "NEVER.TXT\t0000 0\n"
            "NEVER.TXT\t0000 X\n"
            "DOC\\GUIDE.TXT\t0000 2\n"
            "DOC/NOTES.TXT\t0000 2\n");
    kit.put("KIT 1", "lib/big.lib", pattern(25000));
    kit.put("KIT 1", "empty.txt", "");
    kit.put("KIT 1", "INC/RPC.H", "header\n");
    // Source names match whatever their case, so DOC/GUIDE.TXT is found on disk 1. It fails at the
    // destination instead: with no backslash in the entry, no DOC directory is made for it.
    kit.put("KIT 1", "Doc/Guide.txt", "first\n");
    kit.put("KIT 1", "NEVER.TXT", "");
    // The disk 2 entry is spelled DOC\GUIDE.TXT, and its backslash does get DOC made.
    // DOC/NOTES.TXT comes after it and can be written because the directory is there by then, so
    // the order of these two entries matters.
    kit.put("KIT 2", "DOC/GUIDE.TXT", "second\n");
    kit.put("KIT 2", "DOC/NOTES.TXT", "notes\n");
    // The part below a second is set as well, so a copy that kept whole seconds only would fail
    // the comparison further down.
    set_mtime(kit.disks() / "KIT 1/lib/big.lib", 981173106, 123456789);
    set_mtime(kit.disks() / "KIT 1/empty.txt", 315532800, 0);
    set_mtime(kit.disks() / "KIT 2/DOC/GUIDE.TXT", 700000000, 5);
    kit.insert("KIT 1");
    Outcome run = install_all(kit, {'1', '2'}, kit.options());
    EXPECT_EQ(run.status, 1) << run.screen;  // DOC/GUIDE.TXT could not be written
    // One unbroken stretch of screen is matched, which also fixes the order: disk 1 entries as
    // listed, then the prompt for disk 2. A file that cannot be opened for writing gets its
    // message in place of the Copying line, not after it.
    EXPECT_NE(run.screen.find(insert_prompt('1') +
                              "\nCopying lib\\BIG.LIB...done.\nCopying EMPTY.TXT...done.\n"
                              "Copying \\INC\\RPC.H...done.\n"
                              // Only backslashes divide the directory chain.
                              "Couldn't\a write D:\\KIT\\DOC/GUIDE.TXT: No such file or directory\n" +
                              insert_prompt('2') +
                              "\nCopying DOC\\GUIDE.TXT...done.\nCopying DOC/NOTES.TXT...done.\nDone\n"),
              std::string::npos)
        << run.screen;
    auto kit_dir = kit.hd() / "KIT";
    // Installed names take their spelling from programs.dat, so lib/big.lib arrives as
    // lib/BIG.LIB. Comparing the whole list also shows that NEVER.TXT was not created, although
    // disk 1 holds it.
    EXPECT_EQ(files_below(kit_dir),
              (std::vector<std::string>{"DOC/GUIDE.TXT", "DOC/NOTES.TXT", "EMPTY.TXT", "INC/RPC.H", "lib/BIG.LIB"}));
    EXPECT_EQ(read_file(kit_dir / "lib/BIG.LIB"), pattern(25000));
    EXPECT_EQ(read_file(kit_dir / "EMPTY.TXT"), "");
    EXPECT_EQ(read_file(kit_dir / "DOC/GUIDE.TXT"), "second\n");
    EXPECT_EQ(mtime_of(kit_dir / "lib/BIG.LIB"), (Mtime{981173106, 123456789}));
    EXPECT_EQ(mtime_of(kit_dir / "EMPTY.TXT"), (Mtime{315532800, 0}));
    EXPECT_EQ(mtime_of(kit_dir / "DOC/GUIDE.TXT"), (Mtime{700000000, 5}));
    // This file was given no stamp of its own, so its time is compared with whatever the source on
    // the disk has.
    EXPECT_EQ(mtime_of(kit_dir / "INC/RPC.H"), mtime_of(kit.disks() / "KIT 1/INC/RPC.H"));
    struct stat status;
    ASSERT_EQ(stat((kit_dir / "EMPTY.TXT").c_str(), &status), 0);
    // The installed file must stay writable by its owner, or a later install over it would be
    // refused like RO.TXT in the next test.
    EXPECT_TRUE(status.st_mode & S_IWUSR);
}

// Five entries take five ways: missing, unreadable, destination read-only, a directory in place of
// a file, and a good one last to show that the walk goes on after each failure.
TEST(InstallCopy, FilesThatCannotBeReadOrWrittenAreReportedAndSkipped) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat",
            "KIT\n"
            "GONE.TXT\t0000 1\n"
            "SECRET.TXT\t0000 1\n"
            "RO.TXT\t0000 1\n"
            "FOLDER\t0000 1\n"
            "OK.TXT\t0000 1\n");
    // Putting a file inside is what makes FOLDER a directory on the disk. It can be opened but not
    // read as a file, so the failure comes after the Copying line has started.
    kit.put("KIT 1", "FOLDER/x", "");
    kit.put("KIT 1", "SECRET.TXT", "secret\n");
    kit.put("KIT 1", "RO.TXT", "new\n");
    kit.put("KIT 1", "OK.TXT", "ok\n");
    fs::permissions(kit.disks() / "KIT 1/SECRET.TXT", fs::perms::none);
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.hd() / "KIT/RO.TXT", "old\n");
    fs::permissions(kit.hd() / "KIT/RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    kit.insert("KIT 1");
    auto options = kit.options();
    // Root passes over permission bits, so without this both Permission denied cases would succeed
    // when the tests run as root.
    options.unprivileged = true;
    Outcome run = install_all(kit, {'1'}, options, {"-d"});
    EXPECT_EQ(run.status, 1) << run.screen;
    // Debug mode mixes trace lines into the screen, and without_trace takes them out so that the
    // messages stand next to each other. The word done still follows the failed read of FOLDER.
    EXPECT_NE(without_trace(run.screen).find(insert_prompt('1') +
                              "\nCan't\a copy file A:GONE.TXT: No such file or directory\n"
                              "Couldn't\a read A:SECRET.TXT: Permission denied\n"
                              "Couldn't\a write D:\\KIT\\RO.TXT: Permission denied\n"
                              "Copying FOLDER...failed on read.\n\tIs a directory\ndone.\n"
                              "Copying OK.TXT...done.\nDone\n"),
              std::string::npos)
        << run.screen;
    // The log has the same failure messages without the bell character, and neither the successful
    // copy of OK.TXT nor the closing done of FOLDER is in it.
    EXPECT_EQ(read_file(kit.hd() / "KIT/INSTALL.ERR"),
              "Can't copy file A:GONE.TXT: No such file or directory\n"
              "Couldn't read A:SECRET.TXT: Permission denied\n"
              "Couldn't write D:\\KIT\\RO.TXT: Permission denied\n"
              "Copying FOLDER...failed on read.\n\tIs a directory\n");
    EXPECT_EQ(read_file(kit.hd() / "KIT/RO.TXT"), "old\n");
    EXPECT_EQ(read_file(kit.disks() / "KIT 1/RO.TXT"), "new\n");
    // FOLDER is absent: a copy that failed on read leaves nothing behind under its name.
    EXPECT_EQ(files_below(kit.hd() / "KIT"), (std::vector<std::string>{"INSTALL.ERR", "OK.TXT", "RO.TXT"}));
}

// With A: as both source and destination, LIB\A.LIB would be copied onto itself. Opening it for
// writing in the usual way would empty it before it was read, so the installer has to notice that
// both paths lead to one file.
TEST(InstallCopy, InstallingOntoTheDistributionDiskLeavesItsFilesWhole) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nLIB\\A.LIB\t0000 1\n");
    kit.put("KIT 1", "LIB/A.LIB", "library\n");
    kit.insert("KIT 1");
    Session session({"-d"}, kit.options());
    // The destination, the default source drive A, and y to skip the questions. The drive is there
    // already, so no creation question comes between them.
    session.send("A:\n\ny\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1'))) << session.transcript();
    session.send("k");
    EXPECT_EQ(session.finish(), 1);
    // Screen and log share this ending, but the screen has a bell inside the word before it, so
    // each expectation adds its own beginning.
    const std::string reason = "A:\\LIB\\A.LIB: it is the source file itself\n";
    EXPECT_TRUE(without_trace(session.transcript())
                    .ends_with(insert_prompt('1') + "\nCouldn't\a write " + reason + "Done\n"))
        << session.transcript();
    EXPECT_EQ(read_file(kit.disks() / "KIT 1/LIB/A.LIB"), "library\n");
    EXPECT_EQ(read_file(kit.disks() / "KIT 1/INSTALL.ERR"), "Couldn't write " + reason);
}

TEST(InstallCopy, AFileOfAnotherUserIsReplacedByTheCopyWithItsStamp) {
    // Only root may hand a file to another user. The installer itself still runs without
    // privileges, through the option set below.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the destination file another owner";
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nTHEIRS.TXT\t0000 1\n");
    kit.put("KIT 1", "THEIRS.TXT", "mine\n");
    set_mtime(kit.disks() / "KIT 1/THEIRS.TXT", 700000000, 0);
    fs::create_directories(kit.hd() / "KIT");
    // Writable by anyone, but only its owner may set its times: the copy
    // is a new file of the installer's own, which takes the stamp and then
    // the owner and mode of the file it replaces.
    auto theirs = kit.hd() / "KIT/THEIRS.TXT";
    write_file(theirs, "theirs\n");
    ASSERT_EQ(chown(theirs.c_str(), 4321, 4321), 0);
    fs::permissions(theirs, fs::perms::all);
    kit.insert("KIT 1");
    auto options = kit.options();
    options.unprivileged = true;
    Outcome run = install_all(kit, {'1'}, options, {"-d"});
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(without_trace(run.screen).ends_with("Copying THEIRS.TXT...done.\nDone\n")) << run.screen;
    EXPECT_EQ(read_file(theirs), "mine\n");
    EXPECT_EQ(mtime_of(theirs), (Mtime{700000000, 0}));
    // The copy keeps the replaced file's owner and mode.
    struct stat status;
    ASSERT_EQ(stat(theirs.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4321u);
    EXPECT_EQ(status.st_mode & 07777, 0777u);
    // The new file is made beside the old one or elsewhere, but no temporary name may remain in
    // the directory once it has taken the place of THEIRS.TXT.
    EXPECT_EQ(files_below(kit.hd() / "KIT"), (std::vector<std::string>{"INSTALL.ERR", "THEIRS.TXT"}));
}

// A folder the installer may not write to, and a log that is a link,
// which is never written through.
TEST(InstallCopy, ALogThatCannotBeCreatedEndsTheRunBeforeAnyCopy) {
    // Both variants must end alike, and only the reason in the error text differs: a link gives
    // the error for too many symbolic links, a directory without write permission gives Permission
    // denied.
    for (bool link : {false, true}) {
        Kit kit;
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\nOK.TXT\t0000 1\n");
        kit.put("KIT 1", "OK.TXT", "ok\n");
        fs::create_directories(kit.hd() / "KIT");
        // The link target lies outside the hard disk's tree. It is written in both variants, so
        // the final check that it is unchanged holds for both.
        write_file(kit.root / "victim", "victim\n");
        if (link) fs::create_symlink(kit.root / "victim", kit.hd() / "KIT/INSTALL.ERR");
        else fs::permissions(kit.hd() / "KIT", fs::perms::owner_read | fs::perms::owner_exec);
        kit.insert("KIT 1");
        auto options = kit.options();
        options.unprivileged = true;
        Session session({"-d"}, options);
        // Just the destination and the source drive are answered. The log is opened before the
        // skip question, so the run ends without reading more.
        session.send("D:\\KIT\n\n");
        EXPECT_EQ(session.finish(), 1);
        EXPECT_TRUE(session.transcript().ends_with("one moment please...\n")) << session.transcript();
        EXPECT_EQ(session.errors(), std::string("D:\\KIT\\INSTALL.ERR: ") +
                                        (link ? "Too many levels of symbolic links\n" : "Permission denied\n"));
        EXPECT_EQ(read_file(kit.root / "victim"), "victim\n");
    }
}

TEST(InstallCopy, APlainFileInTheWayOfADirectory) {
    struct Case {
        // Lines put between the kit name and the LATER.TXT entry of disk 2.
        std::string entries;
        // What must appear between the prompt for disk 1 and the prompt for disk 2, or Done when
        // disk 2 is not asked for.
        std::string screen;
        // False where disk 1 ends on a directory that could not be made: the walk stops there and
        // LATER.TXT is not reached.
        bool next_disk_asked;
    };
    const std::vector<Case> cases = {
        // The last level cannot be made: one message for the run of files.
        {"DEV\\LIB\\A.LIB\t0000 1\nDEV\\LIB\\B.LIB\t0000 1\n",
         "Couldn't create directory D:\\KIT\\DEV\\LIB: Not a directory\n", false},
        // An upper level fails: each file tries again and says so again.
        {"DEV\\LIB\\SUB\\A.LIB\t0000 1\nDEV\\LIB\\SUB\\B.LIB\t0000 1\n",
         "Couldn't create directory D:\\KIT\\DEV\\LIB: Not a directory\n"
         "Couldn't create directory D:\\KIT\\DEV\\LIB: Not a directory\n",
         false},
        // A later success on the same disk lets the walk go on.
        {"DEV\\LIB\\A.LIB\t0000 1\nOK.TXT\t0000 1\n",
         "Couldn't create directory D:\\KIT\\DEV\\LIB: Not a directory\nCopying OK.TXT...done.\n", true},
    };
    for (const auto& c : cases) {
        Kit kit;
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\n" + c.entries + "LATER.TXT\t0000 2\n");
        // The disk holds the files of all three cases each time, so a failure cannot come from a
        // missing source.
        for (const char* name : {"DEV/LIB/A.LIB", "DEV/LIB/B.LIB", "DEV/LIB/SUB/A.LIB", "DEV/LIB/SUB/B.LIB", "OK.TXT"})
            kit.put("KIT 1", name, "x");
        kit.put("KIT 2", "LATER.TXT", "later");
        fs::create_directories(kit.hd() / "KIT");
        write_file(kit.hd() / "KIT/DEV", "in the way");
        kit.insert("KIT 1");
        // Both disks are offered in each case. Where disk 2 is not asked for, install_all gives up
        // waiting for its prompt and collects the result.
        Outcome run = install_all(kit, {'1', '2'}, kit.options());
        EXPECT_EQ(run.status, 1);
        std::string after = c.next_disk_asked ? insert_prompt('2') + "\nCopying LATER.TXT...done.\nDone\n" : "Done\n";
        EXPECT_TRUE(run.screen.ends_with(insert_prompt('1') + "\n" + c.screen + after)) << run.screen;
        EXPECT_EQ(read_file(kit.hd() / "KIT/DEV"), "in the way");
    }
}

// A level of the path that ends in a colon is taken for a drive, never made
// as a directory: the file that needs it is not written.
TEST(InstallCopy, ALevelEndingInAColonIsNeverMade) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nSUB\\X:\\F.TXT\t0000 1\n");
    // The source does exist under a directory named X:, which leaves the destination as the one
    // place where the copy can fail.
    kit.put("KIT 1", "SUB/X:/F.TXT", "x");
    kit.insert("KIT 1");
    Outcome run = install_all(kit, {'1'}, kit.options());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.screen.ends_with(insert_prompt('1') +
                                     "\nCouldn't\a write D:\\KIT\\SUB\\X:\\F.TXT: No such file or directory\nDone\n"))
        << run.screen;
    // SUB was made before the walk along the path came to X:, so it stays behind, empty.
    EXPECT_TRUE(fs::is_empty(kit.hd() / "KIT/SUB"));
}

TEST(InstallCopy, AFileSizeLimitLosesOnlyThePartlyWrittenCopy) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nBIG.LIB\t0000 1\nNEW.LIB\t0000 1\nSMALL.LIB\t0000 1\n");
    kit.put("KIT 1", "BIG.LIB", pattern(30000));
    kit.put("KIT 1", "NEW.LIB", pattern(20000));
    kit.put("KIT 1", "SMALL.LIB", "small");
    // A re-install over an earlier one: the installed BIG.LIB stays whole.
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.hd() / "KIT/BIG.LIB", "installed before\n");
    // An old stamp on the installed file shows whether it was touched: rewriting it, even with the
    // same bytes, would change the time.
    set_mtime(kit.hd() / "KIT/BIG.LIB", 600000000, 0);
    kit.insert("KIT 1");
    auto options = kit.options();
    // The limit of 15000 lies below BIG.LIB at 30000 and NEW.LIB at 20000 but far above SMALL.LIB,
    // so the first two fail part way and the third fits.
    options.file_size_limit = 15000;  // SIGXFSZ left at its default, which ends a program
    Outcome run = install_all(kit, {'1'}, options);
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(insert_prompt('1') +
                                     "\nCopying BIG.LIB...failed on write.\n\tFile too large\ndone.\n"
                                     "Copying NEW.LIB...failed on write.\n\tFile too large\ndone.\n"
                                     "Copying SMALL.LIB...done.\nDone\n"))
        << run.screen;
    // Without debug mode there is no log, whatever fails.
    EXPECT_EQ(files_below(kit.hd()), (std::vector<std::string>{"KIT/BIG.LIB", "KIT/SMALL.LIB"}));
    EXPECT_EQ(read_file(kit.hd() / "KIT/BIG.LIB"), "installed before\n");
    EXPECT_EQ(mtime_of(kit.hd() / "KIT/BIG.LIB"), (Mtime{600000000, 0}));
}

TEST(InstallCopy, NothingIsWrittenOutsideTheDestination) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat",
            "KIT\n"
            "..\\ESCAPE.TXT\t0000 1\n"
            "LIB\\..\\..\\ESCAPE.TXT\t0000 1\n"
            "/../ESCAPE.TXT\t0000 1\n"
            "D:\\ESCAPE.TXT\t0000 1\n"
            "c:ESCAPE.TXT\t0000 1\n"
            "e:\t0000 1\n"
            // Any ".." part is refused, even one that would stay inside.
            "LIB\\..\\INSIDE.TXT\t0000 1\n"
            "..LIB\\DOTS.TXT\t0000 1\n");
    // The sources are present on the disk, so a refusal cannot be mistaken for a file that was not
    // found.
    kit.put("KIT 1", "ESCAPE.TXT", "escape");
    kit.put("KIT 1", "LIB/x", "");
    kit.put("KIT 1", "INSIDE.TXT", "inside");
    // A name that merely begins with two dots is not a parent reference, so this one is copied.
    kit.put("KIT 1", "..LIB/DOTS.TXT", "dots");
    kit.insert("KIT 1");
    // Taken over the whole root, disks and hard disk together, and before the run, so that a file
    // created anywhere below it shows up as added.
    auto before = files_below(kit.root);
    Outcome run = install_all(kit, {'1'}, kit.options(), {"-d"});
    EXPECT_EQ(run.status, 1) << run.screen;
    const std::string reason = ": the path leads outside the destination directory\n";
    std::string refused;
    // Refused entries appear in list order with slashes turned into backslashes: /../ESCAPE.TXT is
    // reported as A:\..\ESCAPE.TXT.
    for (const char* path : {"A:..\\ESCAPE.TXT", "A:LIB\\..\\..\\ESCAPE.TXT", "A:\\..\\ESCAPE.TXT", "A:D:\\ESCAPE.TXT",
                             "A:c:ESCAPE.TXT", "A:e:", "A:LIB\\..\\INSIDE.TXT"})
        refused += std::string("Can't\a copy file ") + path + reason;
    EXPECT_NE(without_trace(run.screen).find(insert_prompt('1') + "\n" + refused), std::string::npos) << run.screen;
    std::string log = read_file(kit.hd() / "KIT/INSTALL.ERR");
    EXPECT_NE(log.find("Can't copy file A:..\\ESCAPE.TXT" + reason), std::string::npos) << log;
    auto after = files_below(kit.root);
    std::vector<std::string> added;
    // set_difference needs both lists sorted the same way. It compares names, so it finds new
    // files but not changed contents.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    EXPECT_EQ(added, (std::vector<std::string>{"hd/KIT/..LIB/DOTS.TXT", "hd/KIT/INSTALL.ERR"}));
}

TEST(InstallCopy, LongListsAndLongPathsAreTakenWhole) {
    Kit kit;
    std::string questions;
    // All sixty groups carry the same flag 0001, so the yes to the last one alone selects the
    // entries marked 0001.
    for (int i = 1; i <= 60; ++i) questions += "Group " + std::to_string(i) + "\t0001 n\n";
    kit.put("KIT 1", "question.dat", questions);
    std::string deep(30, 'D');
    // Three names of 30 characters, one of 40, the extension and three backslashes make 137
    // characters before the destination is put in front.
    std::string long_path = deep + "\\" + deep + "\\" + deep + "\\" + std::string(40, 'F') + ".TXT";
    std::string entries = "KIT\n" + long_path + "\t0000 1\n";
    for (int i = 1; i <= 700; ++i) {
        if (i % 100 == 0) {
            // A commented-out entry is never copied.
            entries += "# comment\n#OLD\\" + std::to_string(i) + ".TXT\t0001 1\n";
            // The file exists under the name with the leading #, so an installer that took the
            // comment line for an entry would find it and create #OLD.
            kit.put("KIT 1", "#OLD/" + std::to_string(i) + ".TXT", "old");
        }
        entries += "F\\" + std::to_string(i) + ".TXT\t0001 1\n";
        kit.put("KIT 1", "F/" + std::to_string(i) + ".TXT", std::to_string(i));
    }
    kit.put("KIT 1", "programs.dat", entries);
    kit.put("KIT 1", deep + "/" + deep + "/" + deep + "/" + std::string(40, 'F') + ".TXT", "long");
    kit.insert("KIT 1");
    Session session({}, kit.options());
    // Destination, source drive, creation and no to skipping; then 59 times no and one yes, and at
    // last no to making changes.
    std::string answers = "D:\\KIT\n\n\nn\n";
    for (int i = 1; i <= 60; ++i) answers += i == 60 ? "y\n" : "n\n";
    session.send(answers + "n\n");
    ASSERT_TRUE(session.wait_for("Do you want the Group 60 [n]? "));
    // The summary line ends right after the name, while the question has a default behind it, so
    // this text cannot match the question.
    ASSERT_TRUE(session.wait_for(" Group 60\n"));
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    session.send("k");
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(files_below(kit.hd() / "KIT/F").size(), 700U);
    EXPECT_FALSE(fs::exists(kit.hd() / "KIT/#OLD"));
    EXPECT_EQ(read_file(kit.hd() / "KIT/F/700.TXT"), "700");
    EXPECT_EQ(read_file(kit.hd() / "KIT" / deep / deep / deep / (std::string(40, 'F') + ".TXT")), "long");
}

}  // namespace

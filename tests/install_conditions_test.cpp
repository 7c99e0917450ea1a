// The built installer under hostile conditions: named pipes and devices
// where files should be, input that never ends a line, a standard output
// that cannot be written, a log with other names, the leftovers of runs
// killed before they could clean up, and a run by an ordinary user.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string question_dat = "Everything\t0001 n\n";

struct Ran {
    int status;
    std::string screen;
    std::string errors;
};

// Runs the installer with the skip answer into D:\KIT (made beforehand),
// with disk 1 in the drive.
Ran install_from_disk_1(SessionOptions options, const std::vector<std::string>& arguments = {"-d"}) {
    Session session(arguments, options);
    session.send("D:\\KIT\n\ny\n");
    if (session.wait_for(insert_prompt('1'))) session.send("k");
    int status = session.finish();
    return {status, without_trace(session.transcript()), session.errors()};
}

void make_fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path; }

// The kernel's endless source of zero bytes, as a device node of our own.
void make_zero_device(const fs::path& path) { ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); }

TEST(InstallConditions, OnlyRegularFilesAreReadOrWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
    // In the file list: each is refused by name, and the run goes on.
    {
        Kit kit;
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\nPIPE.LIB\t0000 1\nZERO.LIB\t0000 1\nOUT.LIB\t0000 1\nOK.TXT\t0000 1\n");
        kit.put("KIT 1", "OK.TXT", "ok\n");
        kit.put("KIT 1", "OUT.LIB", "new\n");
        make_fifo(kit.disks() / "KIT 1/PIPE.LIB");
        make_zero_device(kit.disks() / "KIT 1/ZERO.LIB");
        fs::create_directories(kit.hd() / "KIT");
        make_fifo(kit.hd() / "KIT/OUT.LIB");  // in the destination
        kit.insert("KIT 1");
        Ran ran = install_from_disk_1(kit.options());
        EXPECT_EQ(ran.status, 1);
        const std::string refusals = "Couldn't\a read A:PIPE.LIB: it is not a regular file\n"
                                     "Couldn't\a read A:ZERO.LIB: it is not a regular file\n"
                                     "Couldn't\a write D:\\KIT\\OUT.LIB: it is not a regular file\n";
        EXPECT_TRUE(ran.screen.ends_with(insert_prompt('1') + "\n" + refusals + "Copying OK.TXT...done.\nDone\n"))
            << ran.screen;
        EXPECT_EQ(read_file(kit.hd() / "KIT/INSTALL.ERR"),
                  "Couldn't read A:PIPE.LIB: it is not a regular file\n"
                  "Couldn't read A:ZERO.LIB: it is not a regular file\n"
                  "Couldn't write D:\\KIT\\OUT.LIB: it is not a regular file\n");
        EXPECT_TRUE(fs::is_fifo(kit.hd() / "KIT/OUT.LIB"));
    }
    // As a data file of the first disk, or as the log with a reader
    // waiting on it: the run ends, naming the file.
    // The log is made before question.dat is read.
    struct Case {
        const char* what;
        std::string errors;
        std::vector<std::string> left;
    };
    const std::vector<std::string> nothing;
    for (const Case& c : {Case{"programs.dat pipe", "A:programs.dat: it is not a regular file\n", nothing},
                          Case{"programs.dat device", "A:programs.dat: it is not a regular file\n", nothing},
                          Case{"question.dat pipe", "A:question.dat: it is not a regular file\n", {"KIT/INSTALL.ERR"}},
                          Case{"log pipe", "D:\\KIT\\INSTALL.ERR: it is not a regular file\n", nothing},
                          Case{"log device", "D:\\KIT\\INSTALL.ERR: it is not a regular file\n", nothing}}) {
        SCOPED_TRACE(c.what);
        std::string what = c.what;
        Kit kit;
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\nOK.TXT\t0000 1\n");
        kit.put("KIT 1", "OK.TXT", "ok\n");
        fs::create_directories(kit.hd() / "KIT");
        fs::path odd = what.starts_with("log") ? kit.hd() / "KIT/INSTALL.ERR"
                                                : kit.disks() / "KIT 1" / what.substr(0, what.find(' '));
        fs::remove(odd);
        if (what.ends_with("pipe")) make_fifo(odd);
        else make_zero_device(odd);
        int reader = what == "log pipe" ? open(odd.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        kit.insert("KIT 1");
        Session session({"-d"}, kit.options());
        session.send("D:\\KIT\n\n");
        EXPECT_EQ(session.finish(), 1);
        EXPECT_EQ(session.errors(), c.errors);
        if (reader >= 0) {
            char byte;
            EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written into it
            close(reader);
        }
        EXPECT_EQ(files_below(kit.hd()), c.left);
    }
}

TEST(InstallConditions, AnAnswerThatNeverEndsEndsTheRun) {
    // As from /dev/zero, one endless line, or a line longer than any
    // answer before its end.
    for (const std::string& typed : {std::string(70000, '\0'), std::string(70000, 'x'), std::string(65537, 'y') + "\n"}) {
        Kit kit;
        Session session({}, kit.options());
        session.send(typed);
        EXPECT_TRUE(session.wait_for(destination_prompt + "Answer longer than 65536 characters!\n\tAborting.\n"))
            << session.transcript();
        EXPECT_EQ(session.finish(), 1);
    }
}

// A full disk, or a file sealed against writes, as the screen.
TEST(InstallConditions, AScreenThatCannotBeWrittenFailsTheRun) {
    int sealed = memfd_create("screen", MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
    const std::string sealed_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(sealed);
    for (const auto& [screen, reason] : {std::pair<std::string, std::string>{"/dev/full", "No space left on device"},
                                         {sealed_path, "Operation not permitted"}}) {
        RunResult shown = run_program({"/bin/sh", "-c", "\"$0\" -version >>\"$1\"", installer_path(), screen});
        EXPECT_EQ(shown.status, 1) << screen;
        EXPECT_EQ(shown.err, "Couldn't write standard output: " + reason + "\n");
    }
    close(sealed);
}

// INSTALL.ERR with another name elsewhere: that file keeps what it held,
// the log is a file of its own.
TEST(InstallConditions, ALogWithOtherNamesIsReplacedNotEmptied) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nGONE.TXT\t0000 1\n");
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.root / "elsewhere", "keep me\n");
    fs::create_hard_link(kit.root / "elsewhere", kit.hd() / "KIT/INSTALL.ERR");
    fs::permissions(kit.root / "elsewhere", fs::perms(0640));
    kit.insert("KIT 1");
    Ran ran = install_from_disk_1(kit.options());
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(read_file(kit.root / "elsewhere"), "keep me\n");
    EXPECT_EQ(read_file(kit.hd() / "KIT/INSTALL.ERR"), "Can't copy file A:GONE.TXT: No such file or directory\n");
    struct stat log;
    ASSERT_EQ(stat((kit.hd() / "KIT/INSTALL.ERR").c_str(), &log), 0);
    EXPECT_EQ(log.st_nlink, 1u);
    EXPECT_EQ(log.st_mode & 07777, 0640u);
    EXPECT_EQ(files_below(kit.hd()), std::vector<std::string>{"KIT/INSTALL.ERR"});

    // A log of one name is emptied in place, as it always was.
    write_file(kit.hd() / "KIT/INSTALL.ERR", std::string(5000, 'o'));
    struct stat before;
    ASSERT_EQ(stat((kit.hd() / "KIT/INSTALL.ERR").c_str(), &before), 0);
    kit.insert("KIT 1");
    EXPECT_EQ(install_from_disk_1(kit.options()).status, 1);
    EXPECT_EQ(read_file(kit.hd() / "KIT/INSTALL.ERR"), "Can't copy file A:GONE.TXT: No such file or directory\n");
    ASSERT_EQ(stat((kit.hd() / "KIT/INSTALL.ERR").c_str(), &log), 0);
    EXPECT_EQ(log.st_ino, before.st_ino);
}

std::string start_time_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) at = stat.find(' ', at) + 1;
    return stat.substr(at, stat.find(' ', at) - at);
}

std::string boot_tag() { return read_file("/proc/sys/kernel/random/boot_id").substr(0, 8); }

// Copies left by runs that died before they could remove them go with the
// next run that writes into their folder; a live run's copies, names of
// other forms, and anything under a dead run's name that is no regular file
// (a link, a pipe, a folder) stay.
TEST(InstallConditions, ALaterRunClearsDeadRunsCopies) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string me = std::to_string(getpid()) + "-" + start_time_of(getpid());
    const std::string dead = ".install-" + std::to_string(gone) + "-12345-" + boot_tag() + "-1";
    const std::string earlier_boot = ".install-" + me + "-" + (boot_tag() == "00000000" ? "11111111" : "00000000") + "-2";
    const std::string reused = ".install-" + std::to_string(getpid()) + "-1-" + boot_tag() + "-3";
    const std::string live = ".install-" + me + "-" + boot_tag() + "-4";
    const std::string other = ".install-notes";
    const std::string short_boot = ".install-" + std::to_string(gone) + "-12345-abc-8";
    const std::string odd_boot = ".install-" + std::to_string(gone) + "-12345-zzzzzzzz-9";
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nLIB\\A.LIB\t0000 1\n");
    kit.put("KIT 1", "LIB/A.LIB", "a\n");
    fs::create_directories(kit.hd() / "KIT/LIB");
    for (const auto& name : {dead, earlier_boot, reused, live, other, short_boot, odd_boot})
        write_file(kit.hd() / "KIT/LIB" / name, "x");
    const fs::path folder = kit.hd() / "KIT/LIB";
    const std::string dead_run = ".install-" + std::to_string(gone) + "-12345-" + boot_tag() + "-";
    fs::create_symlink(kit.root / "elsewhere", folder / (dead_run + "5"));
    make_fifo(folder / (dead_run + "6"));
    fs::create_directory(folder / (dead_run + "7"));
    kit.insert("KIT 1");
    Ran ran = install_from_disk_1(kit.options(), {});
    EXPECT_EQ(ran.status, 0) << ran.screen;
    std::vector<std::string> expected = {"KIT/LIB/" + other, "KIT/LIB/" + live, "KIT/LIB/" + short_boot,
                                         "KIT/LIB/" + odd_boot, "KIT/LIB/A.LIB"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(kit.hd()), expected);
    EXPECT_TRUE(fs::is_symlink(folder / (dead_run + "5")));
    EXPECT_TRUE(fs::is_fifo(folder / (dead_run + "6")));
    EXPECT_TRUE(fs::is_directory(folder / (dead_run + "7")));
}

// Run by the user nobody, where root's rights would hide what goes wrong:
// a read-only file is refused, a replaced file keeps its mode, a link
// that leads nowhere is replaced by the file, creating nothing where it led,
// and another's file in a sticky folder, writable but not to be replaced,
// is kept with no copy left beside it.
// Whether every folder above the path lets anyone through.
bool others_may_reach(const fs::path& path) {
    for (fs::path folder = path.parent_path(); folder != folder.root_path(); folder = folder.parent_path())
        if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
    return true;
}

TEST(InstallConditions, AsAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    Kit kit;
    if (!others_may_reach(kit.root)) GTEST_SKIP() << "nobody cannot reach " << kit.root;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nRO.TXT\t0000 1\nMINE.TXT\t0000 1\nLINK.TXT\t0000 1\nSTICKY\\ROOTS.TXT\t0000 1\n");
    kit.put("KIT 1", "STICKY/ROOTS.TXT", "new\n");
    for (const char* name : {"RO.TXT", "MINE.TXT", "LINK.TXT"}) kit.put("KIT 1", name, std::string(name) + " new\n");
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.hd() / "KIT/RO.TXT", "old\n");
    write_file(kit.hd() / "KIT/MINE.TXT", "old\n");
    fs::create_symlink(kit.root / "nowhere", kit.hd() / "KIT/LINK.TXT");
    fs::create_directories(kit.hd() / "KIT/STICKY");
    fs::permissions(kit.hd() / "KIT/STICKY", fs::perms(01777));
    write_file(kit.hd() / "KIT/STICKY/ROOTS.TXT", "root's\n");
    fs::permissions(kit.hd() / "KIT/STICKY/ROOTS.TXT", fs::perms(0666));
    passwd* nobody = getpwnam("nobody");
    group* nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
    fs::permissions(kit.root, fs::perms(0755));
    for (const auto& path : {kit.hd(), kit.hd() / "KIT", kit.hd() / "KIT/RO.TXT", kit.hd() / "KIT/MINE.TXT"})
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
    fs::permissions(kit.hd() / "KIT/RO.TXT", fs::perms(0444));
    fs::permissions(kit.hd() / "KIT/MINE.TXT", fs::perms(0640));
    kit.insert("KIT 1");
    auto options = kit.options();
    options.as_nobody = true;
    Ran ran = install_from_disk_1(options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.screen.ends_with(insert_prompt('1') + "\nCouldn't\a write D:\\KIT\\RO.TXT: Permission denied\n" +
                                     "Copying MINE.TXT...done.\nCopying LINK.TXT...done.\n" +
                                     "Copying STICKY\\ROOTS.TXT...failed on write.\n\tOperation not permitted\ndone.\n" +
                                     "Done\n"))
        << ran.screen;
    EXPECT_EQ(read_file(kit.hd() / "KIT/RO.TXT"), "old\n");
    EXPECT_EQ(read_file(kit.hd() / "KIT/MINE.TXT"), "MINE.TXT new\n");
    EXPECT_EQ(fs::status(kit.hd() / "KIT/MINE.TXT").permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::is_symlink(kit.hd() / "KIT/LINK.TXT"));
    EXPECT_EQ(read_file(kit.hd() / "KIT/LINK.TXT"), "LINK.TXT new\n");
    EXPECT_FALSE(fs::exists(kit.root / "nowhere"));
    EXPECT_EQ(files_below(kit.hd() / "KIT/STICKY"), std::vector<std::string>{"ROOTS.TXT"});
    EXPECT_EQ(read_file(kit.hd() / "KIT/STICKY/ROOTS.TXT"), "root's\n");
}

// A destination drive whose folder an ordinary user may not list: no file
// is written there, as none can be matched to the names in it. Once it may
// be listed, it is listed anew, even with its stamp at the epoch, so a file
// of the second disk replaces the one whose name differs only in case.
TEST(InstallConditions, AFolderThatBecomesReadableIsListedAnew) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    Kit kit;
    if (!others_may_reach(kit.root)) GTEST_SKIP() << "nobody cannot reach " << kit.root;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nFIRST.TXT\t0000 1\nOTHER.TXT\t0000 2\n");
    kit.put("KIT 1", "FIRST.TXT", "first\n");
    kit.put("KIT 2", "OTHER.TXT", "new\n");
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.hd() / "KIT/Other.txt", "old\n");
    passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody != nullptr);
    ASSERT_EQ(chown((kit.hd() / "KIT/Other.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::permissions(kit.hd() / "KIT", fs::perms(0333));
    set_mtime(kit.hd() / "KIT", 0, 0);
    fs::permissions(kit.root, fs::perms(0755));
    kit.insert("KIT 1");
    auto options = kit.options();
    options.as_nobody = true;
    options.environment.emplace_back("QUILLNET_DRIVE_E", (kit.hd() / "KIT").string());
    Session session({}, options);
    session.send("E:\n\ny\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    session.send("k");
    ASSERT_TRUE(session.wait_for(insert_prompt('2')));
    fs::permissions(kit.hd() / "KIT", fs::perms(0777));
    kit.insert("KIT 2");
    session.send("k");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with(insert_prompt('1') + "\nCouldn't\a write E:\\FIRST.TXT: Permission denied\n" +
                                               insert_prompt('2') + "\nCopying OTHER.TXT...done.\nDone\n"))
        << session.transcript();
    EXPECT_EQ(files_below(kit.hd()), std::vector<std::string>{"KIT/Other.txt"});
    EXPECT_EQ(read_file(kit.hd() / "KIT/Other.txt"), "new\n");
}

// A log of two names that may be written but, in a sticky folder, not
// replaced by an ordinary user: the run is refused, the new file it made
// for the log goes, and both names keep what they held.
TEST(InstallConditions, ALogThatCannotBeReplacedRefusesTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    Kit kit;
    if (!others_may_reach(kit.root)) GTEST_SKIP() << "nobody cannot reach " << kit.root;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat", "KIT\nREADME.TXT\t0000 1\n");
    kit.put("KIT 1", "README.TXT", "read me\n");
    fs::create_directories(kit.hd() / "KIT");
    fs::permissions(kit.hd() / "KIT", fs::perms(01777));
    write_file(kit.root / "elsewhere", "keep me\n");
    fs::permissions(kit.root / "elsewhere", fs::perms(0666));
    fs::create_hard_link(kit.root / "elsewhere", kit.hd() / "KIT/INSTALL.ERR");
    fs::permissions(kit.root, fs::perms(0755));
    kit.insert("KIT 1");
    auto options = kit.options();
    options.as_nobody = true;
    Ran ran = install_from_disk_1(options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.screen.ends_with("\none moment please...\n")) << ran.screen;
    EXPECT_EQ(ran.errors, "D:\\KIT\\INSTALL.ERR: Operation not permitted\n");
    EXPECT_EQ(read_file(kit.root / "elsewhere"), "keep me\n");
    EXPECT_EQ(files_below(kit.hd()), std::vector<std::string>{"KIT/INSTALL.ERR"});
}

}  // namespace

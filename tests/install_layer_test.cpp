// The DOS-services layer on real directories, and the installer's pure
// routines (flag words, data lines, destination joining).
#include "console.h"
#include "installer.h"
#include "interrupts.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Drives for one test: D: is a scratch directory; the test process's own
// environment and working directory are changed (each test runs alone), and
// the services read the environment anew when the test says so.
struct Drives {
    ScratchDir scratch;
    Services services;
    dos::Disks& disks = services.disks;
    Drives() {
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            unsetenv((std::string("QUILLNET_DRIVE_") + letter).c_str());
        setenv("QUILLNET_DRIVE_D", scratch.path().c_str(), 1);
        fs::current_path(scratch.path());
        reread();
    }
    ~Drives() { fs::current_path("/"); }
    void reread() { dos::set_drives_from(disks, environ); }
    fs::path operator/(const std::string& name) const { return scratch / name; }
};

bool exists(dos::Disks& disks, const std::string& path) { return bool(dos::path_status(disks, path)); }

TEST(DosLayer, DrivesComeFromTheEnvironment) {
    Drives drives;
    EXPECT_EQ(dos::current_drive(drives.disks), 3);
    EXPECT_EQ(dos::logical_drive_count(drives.disks), 4);
    setenv("QUILLNET_DRIVE_K", "/nowhere", 1);
    EXPECT_EQ(dos::logical_drive_count(drives.disks), 4);  // read once, at start
    drives.reread();
    EXPECT_EQ(dos::logical_drive_count(drives.disks), 11);
    // A name with more than a letter names no drive; of two drives that
    // lead to the working directory, the first letter is the current one.
    setenv("QUILLNET_DRIVE_MX", "/", 1);
    setenv("QUILLNET_DRIVE_E", drives.scratch.path().c_str(), 1);
    drives.reread();
    EXPECT_EQ(dos::logical_drive_count(drives.disks), 11);
    EXPECT_EQ(dos::current_drive(drives.disks), 3);
    unsetenv("QUILLNET_DRIVE_MX");
    unsetenv("QUILLNET_DRIVE_E");
    unsetenv("QUILLNET_DRIVE_K");
    unsetenv("QUILLNET_DRIVE_D");
    drives.reread();
    EXPECT_EQ(dos::logical_drive_count(drives.disks), 3);
    EXPECT_EQ(dos::current_drive(drives.disks), 2);  // C: is "/" and holds everything
    auto status = dos::path_status(drives.disks, "B:\\X");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().file, "B:\\X");
    EXPECT_EQ(status.error().reason, "No such device");
    // A: is a drive like the others: the working directory on it makes it
    // the current one.
    setenv("QUILLNET_DRIVE_A", drives.scratch.path().c_str(), 1);
    drives.reread();
    EXPECT_EQ(dos::current_drive(drives.disks), 0);
    unsetenv("QUILLNET_DRIVE_A");
}

TEST(DosLayer, PathsResolveLikeDos) {
    Drives drives;
    fs::create_directories(drives / "Lib/sub");
    fs::create_directories(drives / "work");
    write_file(drives / "Lib/sub/file.txt", "x");
    fs::current_path(drives / "work");
    struct Case {
        std::string path;
        bool exists;
    };
    for (const Case& c : std::vector<Case>{{"D:\\LIB\\SUB\\FILE.TXT", true},
                                           {"d:/lib/Sub/File.Txt", true},
                                           {"\\lib\\sub\\file.txt", true},
                                           {"..\\LIB\\SUB\\FILE.TXT", true},
                                           {"..\\..\\..\\LIB\\SUB\\FILE.TXT", true},
                                           {".\\..\\LIB\\.\\SUB\\\\FILE.TXT", true},
                                           {"LIB\\SUB\\FILE.TXT", false},
                                           {"D:LIB\\SUB\\FILE.TXT", false},
                                           {"D:..\\LIB", true},
                                           {"C:" + std::string(drives.scratch.path()) + "/LIB", true}})
        EXPECT_EQ(exists(drives.disks, c.path), c.exists) << c.path;

    // Another drive's current directory is its root.
    setenv("QUILLNET_DRIVE_E", (drives / "Lib").c_str(), 1);
    drives.reread();
    EXPECT_TRUE(exists(drives.disks, "E:SUB\\FILE.TXT"));
    EXPECT_EQ(dos::current_drive(drives.disks), 3);
}

// The links of the destination's own path were named by the user and are
// followed; beside that path, a link of the same drive is not.
TEST(DosLayer, OnlyTheDestinationsOwnPathLeadsThroughLinks) {
    Drives drives;
    fs::create_directories(drives / "real/SUB");
    fs::create_directories(drives / "real/OTHER");
    write_file(drives / "real/SUB/X.TXT", "x");
    fs::create_directory_symlink(drives / "real", drives / "LINKED");
    dos::set_destination(drives.disks, "D:\\LINKED\\SUB");
    EXPECT_TRUE(exists(drives.disks, "D:\\LINKED\\SUB\\X.TXT"));
    EXPECT_FALSE(exists(drives.disks, "D:\\LINKED\\OTHER"));
}

TEST(DosLayer, CaseBlindMatchesMustBeUnique) {
    Drives drives;
    fs::create_directories(drives / "ab");
    fs::create_directories(drives / "AB");
    fs::create_directories(drives / "Cd");
    dos::Disks& disks = drives.disks;
    EXPECT_TRUE(exists(disks, "D:\\ab"));
    EXPECT_FALSE(exists(disks, "D:\\Ab"));
    EXPECT_TRUE(dos::make_directory(disks, "D:\\cD\\NEW"));
    EXPECT_TRUE(fs::is_directory(drives / "Cd/NEW"));
    auto again = dos::make_directory(disks, "D:\\cD\\NEW");
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().missing);
    EXPECT_EQ(again.error().reason, "File exists");
    auto no_parent = dos::make_directory(disks, "D:\\MISSING\\NEW");
    ASSERT_FALSE(no_parent);
    EXPECT_TRUE(no_parent.error().missing);
    EXPECT_EQ(no_parent.error().file, "D:\\MISSING\\NEW");
    write_file(drives / "plain", "");
    auto under_file = dos::make_directory(disks, "D:\\PLAIN\\NEW");
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(under_file.error().missing);
    EXPECT_EQ(under_file.error().reason, "Not a directory");
    EXPECT_EQ(dos::path_status(disks, "D:\\plain")->is_directory, false);
    EXPECT_EQ(dos::path_status(disks, "D:\\cd")->is_directory, true);
    EXPECT_FALSE(exists(disks, "D:\\none"));
}

TEST(DosLayer, TheLabelIsTheNameOfTheFolderTheDriveLeadsTo) {
    Drives drives;
    fs::create_directories(drives / "DEVKIT 2");
    fs::create_directories(drives / "A.LONG.LABEL.NAME");
    auto link = drives / "floppy";
    setenv("QUILLNET_DRIVE_A", link.c_str(), 1);
    drives.reread();
    dos::Disks& disks = drives.disks;
    EXPECT_EQ(dos::volume_label(disks, 'A'), std::nullopt);
    auto status = dos::path_status(disks, "A:\\");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ENOMEDIUM);
    fs::create_directory_symlink(drives / "DEVKIT 2", link);
    EXPECT_EQ(dos::volume_label(disks, 'A'), "DEVKIT 2");
    fs::remove(link);
    fs::create_directory_symlink(drives / "A.LONG.LABEL.NAME", link);
    EXPECT_EQ(read_volume_label(drives.services, 'A'), "ALONGLABE");
    EXPECT_EQ(dos::volume_label(disks, 'Q'), std::nullopt);
}

TEST(DosLayer, TextFilesReadWholeWithDosLineEnds) {
    Drives drives;
    write_file(drives / "T.DAT", "one\r\ntwo\r\rthree");
    auto content = dos::read_text_file(drives.disks, "D:\\t.dat");
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "one\ntwo\r\rthree");
    auto none = dos::read_text_file(drives.disks, "D:\\none.dat");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().file, "D:\\none.dat");
    EXPECT_EQ(none.error().reason, "No such file or directory");
}

// A copy being written when a signal comes, in a child process that
// installs the program's handlers: an ending signal removes the copy, named
// or nameless, leaves the file it was to replace as it was, and ends the
// child by itself; a signal ignored at start stays ignored, and the copy
// goes on to replace the file.
TEST(FolderCopies, AnEndingSignalRemovesTheCopyBeingWritten) {
    struct Case {
        int signal_number;
        bool ignored_at_start;
    };
    const std::vector<Case> cases = {{SIGINT, false},  {SIGTERM, false},      {SIGHUP, false},
                                     {SIGUSR1, false}, {SIGUSR2, false},      {SIGALRM, false},
                                     {SIGPIPE, false}, {SIGVTALRM, false},    {SIGRTMIN + 3, false},
                                     {SIGHUP, true},   {SIGUSR1, true}};
    for (bool named : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("signal " + std::to_string(c.signal_number) + (named ? " named" : " nameless") +
                         (c.ignored_at_start ? " ignored" : ""));
            Drives drives;
            write_file(drives / "SOURCE.LIB", "new\n");
            write_file(drives / "BIG.LIB", "installed before\n");
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (c.ignored_at_start) signal(c.signal_number, SIG_IGN);
                interrupts::install_handlers();
                if (named) drives.disks.folder.use_named_copies();
                auto source = dos::open_source(drives.disks, "D:\\SOURCE.LIB");
                auto copy = dos::create_replacement(drives.disks, "D:\\BIG.LIB", *source);
                if (!source || !copy) _exit(10);
                dos::copy_contents(drives.disks, *source, *copy);
                kill(getpid(), c.signal_number);
                _exit(dos::commit_replacement(*copy) ? 0 : 11);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(drives.scratch.path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"BIG.LIB", "SOURCE.LIB"}));
            if (c.ignored_at_start) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(read_file(drives / "BIG.LIB"), "new\n");
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
                EXPECT_EQ(read_file(drives / "BIG.LIB"), "installed before\n");
            }
        }
    }
}

// The name this process gives its n-th named copy:
// ".install-PID-START-BOOT-N", START the 22nd field of its stat line.
std::string own_copy_name(int n) {
    std::string stat = read_file("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string start;
    for (int field = 3; field <= 22; ++field) fields >> start;
    std::string boot = read_file("/proc/sys/kernel/random/boot_id").substr(0, 8);
    return ".install-" + std::to_string(getpid()) + "-" + start + "-" + boot + "-" + std::to_string(n);
}

// Links planted under the names a named copy would take (they can be
// guessed): the copy takes a name of its own and never writes through them.
TEST(FolderCopies, ANamedCopyNeverWritesThroughALinkInItsWay) {
    Drives drives;
    write_file(drives / "SOURCE.LIB", "new\n");
    write_file(drives / "BIG.LIB", "installed before\n");
    write_file(drives / "ELSEWHERE", "not to be touched\n");
    for (int n = 1; n <= 3; ++n) fs::create_symlink(drives / "ELSEWHERE", drives / own_copy_name(n));
    drives.disks.folder.use_named_copies();
    auto source = dos::open_source(drives.disks, "D:\\SOURCE.LIB");
    ASSERT_TRUE(source);
    auto copy = dos::create_replacement(drives.disks, "D:\\BIG.LIB", *source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(dos::copy_contents(drives.disks, *source, *copy).end, dos::Moved::End::all);
    // The copy has the first free name while it is being written.
    EXPECT_EQ(fs::symlink_status(drives / own_copy_name(4)).type(), fs::file_type::regular);
    EXPECT_EQ(read_file(drives / own_copy_name(4)), "new\n");
    EXPECT_TRUE(dos::commit_replacement(*copy));
    dos::close_file(*source);
    EXPECT_FALSE(fs::exists(fs::symlink_status(drives / own_copy_name(4))));
    EXPECT_EQ(read_file(drives / "BIG.LIB"), "new\n");
    EXPECT_EQ(read_file(drives / "ELSEWHERE"), "not to be touched\n");
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::is_symlink(drives / own_copy_name(n)));
}

// A file system that refuses time stamps, played by a filter on the
// system call that sets them: the copy's stamp fails with its reason, for
// the run to report, and is not taken for done.
TEST(FolderCopies, AStampTheFileSystemRefusesIsAnError) {
    Drives drives;
    write_file(drives / "SOURCE.LIB", "new\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_utimensat, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(10);
        auto source = dos::open_source(drives.disks, "D:\\SOURCE.LIB");
        auto copy = dos::create_replacement(drives.disks, "D:\\NEW.LIB", *source);
        if (!source || !copy) _exit(11);
        auto stamp = dos::get_file_stamp(*source);
        dos::Outcome set = dos::set_file_stamp(*copy, *stamp);
        _exit(!set && set.error().reason == "Operation not permitted" ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Runs `work` in a child process in which each system call `number` whose
// argument `argument` has any of the bits `bits` waits for a thread of the
// child to `answer` it: 0 lets the call go on, else it fails with that
// error number. Gives what `work` gave.
std::string with_calls_answered(int number, int argument, unsigned bits, const std::function<int()>& answer,
                                const std::function<std::string()>& work) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(report[0]);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument)),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(10);
        int listener = static_cast<int>(
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (listener < 0) _exit(11);
        std::atomic<bool> done = false;
        std::thread watcher([&] {
            while (!done) {
                pollfd waiting{listener, POLLIN, 0};
                seccomp_notif call{};
                if (poll(&waiting, 1, 20) != 1 || ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;
                seccomp_notif_resp response{};
                response.id = call.id;
                response.error = -answer();
                if (response.error == 0) response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
            }
        });
        std::string result = work();
        done = true;
        watcher.join();
        _exit(write(report[1], result.data(), result.size()) == static_cast<ssize_t>(result.size()) ? 0 : 12);
    }
    close(report[1]);
    std::string result;
    char block[256];
    for (ssize_t count; (count = read(report[0], block, sizeof block)) > 0;) result.append(block, count);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child ended " + std::to_string(status);
}

// Runs `change` in the moment between the log's checks by name and its
// opening, its first open that may create a file. Gives the reason the log
// was refused for, or "made".
std::string log_made_while(Drives& drives, const std::function<void()>& change) {
    bool changed = false;
    return with_calls_answered(
        __NR_openat, 2, O_CREAT,
        [&] {
            if (!std::exchange(changed, true)) change();
            return 0;
        },
        [&] {
            auto log = dos::create_log(drives.disks, "D:\\INSTALL.ERR");
            return log ? "made"s : log.error().reason;
        });
}

// A log that turns into a pipe, or gains another name, after it was looked
// at and before it is opened is refused as no file of its own, and a file
// with another name keeps what it held.
TEST(FolderCopies, ALogChangedWhileItIsOpenedIsRefused) {
    {
        Drives drives;
        write_file(drives / "INSTALL.ERR", "kept\n");
        EXPECT_EQ(log_made_while(drives, [&] { fs::create_hard_link(drives / "INSTALL.ERR", drives / "OTHER"); }),
                  "it is not a regular file");
        EXPECT_EQ(read_file(drives / "OTHER"), "kept\n");
    }
    {
        Drives drives;
        write_file(drives / "INSTALL.ERR", "old\n");
        ASSERT_EQ(mkfifo((drives / "PIPE").c_str(), 0666), 0);
        int reader = open((drives / "PIPE").c_str(), O_RDONLY | O_NONBLOCK);  // so that opening it to write goes through
        ASSERT_GE(reader, 0);
        EXPECT_EQ(log_made_while(drives, [&] { fs::rename(drives / "PIPE", drives / "INSTALL.ERR"); }),
                  "it is not a regular file");
        char byte;
        EXPECT_EQ(read(reader, &byte, 1), 0);
        close(reader);
    }
    {
        Drives drives;  // unchanged, the log is made
        EXPECT_EQ(log_made_while(drives, [] {}), "made");
        EXPECT_TRUE(fs::is_regular_file(drives / "INSTALL.ERR"));
    }
}

// The calls that are retried when a signal interrupts them leave errno at
// EINTR: a copy begun so still ends, whole.
TEST(FolderCopies, ACopyEndsWhatAnEarlierCallLeftInErrno) {
    Drives drives;
    const std::string content = std::string(100000, 'c');
    write_file(drives / "SOURCE.LIB", content);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // a copy that goes on for ever ends here
        auto source = dos::open_source(drives.disks, "D:\\SOURCE.LIB");
        auto copy = dos::create_replacement(drives.disks, "D:\\COPY.LIB", *source);
        if (!source || !copy) _exit(10);
        errno = EINTR;
        dos::Moved moved = dos::copy_contents(drives.disks, *source, *copy);
        _exit(moved.end == dos::Moved::End::all && dos::commit_replacement(*copy) ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(drives / "COPY.LIB") == content);
}

// Where the kernel lets only the privileged give a nameless copy a name by
// its descriptor, the copy is named through /proc, and the descriptor is
// not tried again for the copies after it.
TEST(FolderCopies, ALinkByDescriptorRefusedOnceIsNotTriedAgain) {
    Drives drives;
    write_file(drives / "SOURCE.LIB", "new\n");
    std::atomic<int> tries = 0;
    std::string outcome = with_calls_answered(
        __NR_linkat, 4, AT_EMPTY_PATH,
        [&] {
            ++tries;
            return EPERM;
        },
        [&] {
            std::string copied;
            for (const char* target : {"D:\\A.LIB", "D:\\B.LIB", "D:\\C.LIB"}) {
                auto source = dos::open_source(drives.disks, "D:\\SOURCE.LIB");
                auto copy = dos::create_replacement(drives.disks, target, *source);
                if (!source || !copy) return "not opened"s;
                dos::copy_contents(drives.disks, *source, *copy);
                copied += dos::commit_replacement(*copy) ? "copied " : "failed ";
                dos::close_file(*source);
            }
            return copied + std::to_string(tries.load()) + " tries";
        });
    EXPECT_EQ(outcome, "copied copied copied 1 tries");
    for (const char* name : {"A.LIB", "B.LIB", "C.LIB"}) EXPECT_EQ(read_file(drives / name), "new\n");
}

TEST(InstallerRoutines, WidenedFlagsAndSelection) {
    EXPECT_EQ(widened_flags(0x0021), 0x00000021U);
    EXPECT_EQ(widened_flags(0x8001), 0xFFFF8001U);
    EXPECT_TRUE(is_selected(0x0000C001, 0));
    EXPECT_TRUE(is_selected(0x0000C001, 0x4001));
    EXPECT_FALSE(is_selected(0x0000C001, 0x8001));
    EXPECT_TRUE(touches_selection(0x0000C001, 0x8000));
    EXPECT_FALSE(touches_selection(0x0000C001, 0));
    EXPECT_TRUE(is_selected(0xFFFFC001, 0x8001));
}

TEST(InstallerRoutines, DataLines) {
    struct Case {
        std::string line, text;
        std::uint16_t flags;
        char mark;
    };
    for (const Case& c : std::vector<Case>{
             {"LIB\\X.LIB\t0021 3\n", "LIB\\X.LIB", 0x21, '3'},
             {"Two words\t  8000\t y\n", "Two words", 0x8000, 'y'},
             {"no tab at all\n", "no tab at all\n", 0, '\0'},
             {"\n", "\n", 0, '\0'},
             {"\t0021 3\n", "", 0, '\0'},
             {"X\tzz 3\n", "X", 0, '\0'},
             {"X\t0x1F\n", "X", 0x1F, '\0'},
             {"X\t123456789 2", "X", 0x6789, '2'},
         }) {
        DataLine parsed = parse_data_line(c.line);
        EXPECT_EQ(parsed.text, c.text) << c.line;
        EXPECT_EQ(parsed.flags, c.flags) << c.line;
        EXPECT_EQ(parsed.mark, c.mark) << c.line;
    }
    EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a\n", "\n", "b"}));
}

TEST(InstallerRoutines, QuestionsEndAtTheFirstEmptyLine) {
    for (const std::string& ending : {"\n"s, "\r\n"s, "\0hidden\t0004 n\n"s, "x\0\t0004 n\n"s}) {
        Drives drives;
        write_file(drives / "QUESTION.DAT", "Small model\t0001 n\nLarge model\t0002 n\n" + ending +
                                                "Never asked\t0008 n\n");
        Installation run;
        run.source_drive = 'D';
        ASSERT_EQ(read_questions(drives.services, run), Stage::go_on);
        ASSERT_EQ(run.question_table.size(), 2u) << ending;
        EXPECT_EQ(run.question_table[1].text, "Large model");
        EXPECT_EQ(run.question_table[1].flags, 0x0002);
    }
}

TEST(InstallerRoutines, JoinDestination) {
    struct Case {
        std::string directory, path, joined;
    };
    for (const Case& c : std::vector<Case>{{"C:\\DEV", "LIB\\X.LIB", "C:\\DEV\\LIB\\X.LIB"},
                                           {"C:\\DEV", "\\LIB\\X.LIB", "C:\\DEV\\LIB\\X.LIB"},
                                           {"C:\\", "\\LIB\\X.LIB", "C:\\LIB\\X.LIB"},
                                           {"C:\\", "LIB\\X.LIB", "C:\\LIB\\X.LIB"},
                                           {"C:", "LIB\\X.LIB", "C:\\LIB\\X.LIB"},
                                           {"C:\\DEV", "LIB/X.LIB", "C:\\DEV\\LIB/X.LIB"}}) {
        EXPECT_EQ(join_destination(c.directory, c.path), c.joined);
    }
}

// A key wait on a terminal begun with errno left at EINTR by an earlier
// call still ends at the first key. It waits in a child whose standard
// input is a pseudo-terminal; a child still waiting after two seconds is
// ended, so that a faulty wait fails the test instead of hanging it.
TEST(InstallConsole, AKeyWaitEndsAtTheFirstKeyWhateverErrnoHeld) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(terminal, STDIN_FILENO);
        Console console = standard_console();
        errno = EINTR;
        _exit(console.wait_for_key() ? 0 : 1);
    }
    usleep(100000);
    ASSERT_EQ(write(master, "k", 1), 1);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_NE(ended, 0) << "the wait did not end at the key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(terminal);
    ::close(master);
}

}  // namespace

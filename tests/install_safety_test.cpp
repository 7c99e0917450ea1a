// The built installer where a careless installer loses or leaks: links in
// the destination and on a folder disk, a working directory that is gone,
// a signal at a key wait, bytes typed ahead of a
// prompt, and a long install under a small limit of open files.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <csignal>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string question_dat = "Everything\t0001 n\n";

// Every file, folder and link below a directory with what it holds: a
// file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) result[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) result[name] = read_file(it->path());
        else result[name] = "folder";
    }
    return result;
}

// Links that lead out of where the installer was asked to write or read:
// nothing outside the destination changes, nothing outside the disk is
// read, and each such file is reported.
TEST(InstallSafety, LinksLeadNowhereOutside) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    kit.put("KIT 1", "programs.dat",
            "KIT\n"
            "README.TXT\t0000 1\n"   // the destination has a case variant that is a link
            "NOTES.TXT\t0000 1\n"    // the destination's NOTES.TXT is a link
            "LIB\\X.LIB\t0000 1\n"   // the destination's LIB is a link to a folder outside
            "KEY.TXT\t0000 1\n"      // on the disk, a link to a file outside
            "DOC\\SECRET.TXT\t0000 1\n"  // on the disk, DOC is a link to the disk's parent
            "OK.TXT\t0000 1\n");
    kit.put("KIT 1", "README.TXT", "readme\n");
    kit.put("KIT 1", "NOTES.TXT", "notes\n");
    kit.put("KIT 1", "LIB/X.LIB", "library\n");
    kit.put("KIT 1", "OK.TXT", "ok\n");
    write_file(kit.root / "private.key", "private key\n");
    write_file(kit.disks() / "SECRET.TXT", "secret\n");
    fs::create_symlink(kit.root / "private.key", kit.disks() / "KIT 1/KEY.TXT");
    fs::create_directory_symlink("..", kit.disks() / "KIT 1/DOC");
    fs::create_directories(kit.hd() / "KIT");
    fs::create_directories(kit.root / "elsewhere");
    write_file(kit.hd() / "KIT/victim.txt", "victim\n");
    write_file(kit.root / "victim3.txt", "victim 3\n");
    fs::create_symlink("victim.txt", kit.hd() / "KIT/readme.txt");
    fs::create_symlink(kit.root / "victim3.txt", kit.hd() / "KIT/NOTES.TXT");
    fs::create_directory_symlink(kit.root / "elsewhere", kit.hd() / "KIT/LIB");
    kit.insert("KIT 1");
    auto outside = [&] {
        auto all = snapshot(kit.root);
        std::erase_if(all, [](const auto& item) { return item.first.starts_with("hd/KIT/"); });
        return all;
    };
    auto before = outside();

    Session session({"-d"}, kit.options());
    session.send("D:\\KIT\n\ny\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    session.send("k");
    EXPECT_EQ(session.finish(), 1);
    const std::string loop = "Too many levels of symbolic links";
    EXPECT_TRUE(without_trace(session.transcript())
                    .ends_with(insert_prompt('1') +
                               "\nCopying README.TXT...done.\nCopying NOTES.TXT...done.\n"
                               "Couldn't\a write D:\\KIT\\LIB\\X.LIB: " + loop + "\n"
                               "Couldn't\a read A:KEY.TXT: " + loop + "\n"
                               "Couldn't\a read A:DOC\\SECRET.TXT: " + loop + "\n"
                               "Copying OK.TXT...done.\nDone\n"))
        << session.transcript();
    EXPECT_EQ(outside(), before);
    // The links in the destination were replaced by the copies, not
    // written through.
    auto kit_dir = snapshot(kit.hd() / "KIT");
    EXPECT_EQ(kit_dir["readme.txt"], "readme\n");
    EXPECT_EQ(kit_dir["NOTES.TXT"], "notes\n");
    EXPECT_EQ(kit_dir["victim.txt"], "victim\n");
    EXPECT_EQ(kit_dir["LIB"], "-> " + (kit.root / "elsewhere").string());
    EXPECT_EQ(kit_dir.count("README.TXT"), 0u);
    for (const auto& [name, content] : kit_dir) {
        EXPECT_EQ(content.find("private key"), std::string::npos) << name;
        EXPECT_EQ(content.find("secret"), std::string::npos) << name;
    }
}

// With the working directory gone, "." and other relative destinations
// cannot be found; they must not become the root of the drive.
TEST(InstallSafety, ARelativeDestinationInARemovedWorkingDirectoryIsRefused) {
    for (const char* typed : {"", "KIT", "C:"}) {
        Kit kit;
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\nOK.TXT\t0000 1\n");
        kit.put("KIT 1", "OK.TXT", "ok\n");
        kit.insert("KIT 1");
        fs::create_directories(kit.root / "c/work");
        auto options = kit.options();
        options.directory = kit.root / "c/work";
        options.environment.push_back({"QUILLNET_DRIVE_C", (kit.root / "c").string()});
        Session session({}, options);
        ASSERT_TRUE(session.wait_for("Destination directory drive [and path]: "));
        fs::remove(kit.root / "c/work");
        session.send(std::string(typed) + "\n\ny\nk");
        EXPECT_EQ(session.finish(), 1) << typed;
        std::string shown = *typed == '\0' ? "." : typed;
        EXPECT_TRUE(session.transcript().ends_with("\nThe current directory no longer exists, so " + shown +
                                                   " cannot be found.\n"))
            << session.transcript();
        EXPECT_TRUE(fs::is_empty(kit.root / "c")) << typed;
    }
}

// A kit of two disks with a small file on each, on a terminal.
struct TwoDiskKit {
    Kit kit;
    TwoDiskKit() {
        kit.put("KIT 1", "question.dat", question_dat);
        kit.put("KIT 1", "programs.dat", "KIT\nONE.TXT\t0000 1\nTWO.TXT\t0000 2\n");
        kit.put("KIT 1", "ONE.TXT", "one\n");
        kit.put("KIT 2", "TWO.TXT", "two\n");
        kit.insert("KIT 1");
    }
    // Starts a run up to the wait for disk 1's key.
    std::unique_ptr<Session> start_at_first_key(const std::vector<int>& ignored_signals = {}) {
        SessionOptions options = kit.options(true);
        options.ignored_signals = ignored_signals;
        auto session = std::make_unique<Session>(std::vector<std::string>{}, options);
        session->send("D:\\KIT\n\n\ny\n");
        EXPECT_TRUE(session->wait_for(insert_prompt('1')));
        EXPECT_TRUE(session->wait_for_key_mode());
        return session;
    }
};

bool terminal_is_restored(int terminal) {
    termios settings;
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
}

TEST(InstallSafety, ASignalAtTheKeyWaitGivesBackTheTerminal) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 1}) {
        TwoDiskKit two;
        auto session = two.start_at_first_key();
        session->send_signal(signal_number);
        EXPECT_EQ(session->finish(), 128 + signal_number);
        EXPECT_TRUE(terminal_is_restored(session->terminal_fd())) << signal_number;
    }
}

// Signals ignored by whoever started the installer (nohup, a background
// job of a script) stay ignored: the key wait goes on, and so does the run.
TEST(InstallSafety, SignalsIgnoredAtStartStayIgnored) {
    TwoDiskKit two;
    auto session = two.start_at_first_key({SIGHUP, SIGUSR1, SIGTERM});
    for (int signal_number : {SIGHUP, SIGUSR1, SIGTERM}) session->send_signal(signal_number);
    usleep(100000);
    ASSERT_TRUE(session->wait_for_key_mode());
    session->send("k");
    ASSERT_TRUE(session->wait_for(insert_prompt('2'))) << session->transcript();
    two.kit.insert("KIT 2");
    ASSERT_TRUE(session->wait_for_key_mode());
    session->send("k");
    EXPECT_EQ(session->finish(), 0);
    EXPECT_EQ(files_below(two.kit.hd() / "KIT"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
}

// A stop and a continue (fg after Ctrl-Z) while the terminal was changed
// behind the program's back: the key wait takes single keys again.
TEST(InstallSafety, AfterAStopTheKeyWaitTakesSingleKeysAgain) {
    TwoDiskKit two;
    auto session = two.start_at_first_key();
    session->send_signal(SIGSTOP);
    usleep(50000);
    termios settings;
    ASSERT_EQ(tcgetattr(session->terminal_fd(), &settings), 0);
    settings.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(session->terminal_fd(), TCSANOW, &settings), 0);
    session->send_signal(SIGCONT);
    ASSERT_TRUE(session->wait_for_key_mode());
    session->send("k");
    ASSERT_TRUE(session->wait_for("Copying ONE.TXT...done.\n")) << session->transcript();
}

// The Enter after a key and the rest of an arrow key come in with the key;
// they must not answer the next disk prompt, while disk 1 is still in.
TEST(InstallSafety, BytesTypedWithAKeyDoNotAnswerTheNextPrompt) {
    TwoDiskKit two;
    auto session = two.start_at_first_key();
    session->send("k\n\x1b[A");
    ASSERT_TRUE(session->wait_for(insert_prompt('2')));
    ASSERT_TRUE(session->wait_for_key_mode());
    usleep(200000);
    two.kit.insert("KIT 2");
    session->send("k");
    EXPECT_EQ(session->finish(), 0);
    EXPECT_EQ(session->transcript().find("which is not"), std::string::npos) << session->transcript();
    EXPECT_EQ(files_below(two.kit.hd() / "KIT"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
}

// Every file opened for a copy is closed again, also one whose folder
// cannot be made: a thousand files pass under a limit of 64 open files,
// after a hundred kept out by a plain file in the way of their folder.
TEST(InstallSafety, ALongInstallKeepsFewFilesOpen) {
    Kit kit;
    kit.put("KIT 1", "question.dat", question_dat);
    std::string entries = "KIT\n";
    for (int i = 0; i < 100; ++i) {
        std::string name = "B" + std::to_string(i) + ".DAT";
        entries += "BLOCKED\\SUB\\" + name + "\t0000 1\n";
        kit.put("KIT 1", "BLOCKED/SUB/" + name, name);
    }
    fs::create_directories(kit.hd() / "KIT");
    write_file(kit.hd() / "KIT/BLOCKED", "in the way");
    for (int i = 0; i < 1000; ++i) {
        std::string name = "F" + std::to_string(i) + ".DAT";
        entries += "LIB\\" + name + "\t0000 1\n";
        kit.put("KIT 1", "LIB/" + name, name);
    }
    kit.put("KIT 1", "programs.dat", entries);
    kit.insert("KIT 1");
    auto options = kit.options();
    options.open_file_limit = 64;
    Session session({"-d"}, options);
    session.send("D:\\KIT\n\ny\nk");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(without_trace(session.transcript()).ends_with("Copying LIB\\F999.DAT...done.\nDone\n"));
    EXPECT_EQ(files_below(kit.hd() / "KIT/LIB").size(), 1000u);
    std::string log = read_file(kit.hd() / "KIT/INSTALL.ERR");
    EXPECT_NE(log.find("Copying BLOCKED\\SUB\\B99.DAT...Couldn't create directory D:\\KIT\\BLOCKED\\SUB"), std::string::npos);
    EXPECT_EQ(log.find("LIB"), std::string::npos) << log;
}

}  // namespace

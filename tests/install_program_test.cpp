// The built installer end to end, the safety net under the in-process
// dialogues: on a pseudo-terminal (keys without echo, Ctrl-C), and over
// pipes where the working directory and the drives of the environment
// matter; disks swapped by re-pointing the A: symlink when the program asks
// for the next one.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace fs = std::filesystem;

namespace {

// Two disks of a made-up kit with a small, a network and a second-compiler
// library besides an always-copied file.
void put_kit(const Kit& kit) {
    kit.put("DEVKIT 1", "question.dat",
            "Small model libraries\t0001 n\r\n"
            "Network library\t0020 n\r\n"
            "Microsoft compiler\t4000 n\r\n"
            "Borland compiler\t8000 n\r\n");
    kit.put("DEVKIT 1", "programs.dat",
            "devkit\r\n"
            "# the always-copied notes first\r\n"
            "README.TXT\t0000 1\r\n"
            "LIB\\SMALL.LIB\t4001 1\r\n"
            "LIB\\NET.LIB\t0021 2\r\n"
            "BOR\\SMALL.LIB\t8001 2\r\n");
    kit.put("DEVKIT 1", "README.TXT", "read me\n");
    kit.put("DEVKIT 1", "LIB/SMALL.LIB", "small\n");
    kit.put("DEVKIT 2", "LIB/NET.LIB", "net\n");
    kit.put("DEVKIT 2", "BOR/SMALL.LIB", "borland small\n");
    kit.insert("DEVKIT 1");
}

// Answers the disk prompts of a run: for each wanted disk, waits for the
// prompt, puts the disk in and presses a key.
void feed_disks(Session& session, const Kit& kit, const std::vector<char>& disks) {
    for (char disk : disks) {
        ASSERT_TRUE(session.wait_for(insert_prompt(disk))) << session.transcript();
        kit.insert(std::string("DEVKIT ") + disk);
        session.send("k");
    }
}

TEST(InstallProgram, TerminalRunReadsKeysWithoutEcho) {
    Kit kit;
    put_kit(kit);
    Session session({}, kit.options(true));
    ASSERT_TRUE(session.wait_for(destination_prompt));
    session.send("d:/kit/\n");
    ASSERT_TRUE(session.wait_for(drive_prompt));
    session.send("a\n");
    ASSERT_TRUE(session.wait_for("want to create it [y]? "));
    session.send("yes\n");
    ASSERT_TRUE(session.wait_for(skip_question));
    session.send("Y\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("q");
    ASSERT_TRUE(session.wait_for("Copying LIB\\SMALL.LIB...done.\n"));
    ASSERT_TRUE(session.wait_for(insert_prompt('2')));
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("w");
    ASSERT_TRUE(session.wait_for(wrong_disk("DEVKIT", '1', '2')));
    kit.insert("DEVKIT 2");
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("e");
    EXPECT_EQ(session.finish(), 0);
    std::string screen = session.transcript();
    // Typed lines are echoed by the terminal, the keys are not.
    EXPECT_NE(screen.find(destination_prompt + "d:/kit/\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("installed from A: to d:\\kit\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find(insert_prompt('1') + "\nCopying README.TXT"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press any key when ready\n\nCopying LIB\\NET.LIB...done.\n"), std::string::npos) << screen;
    EXPECT_TRUE(screen.ends_with("Copying BOR\\SMALL.LIB...done.\nDone\n")) << screen;
    EXPECT_EQ(files_below(kit.hd()).size(), 4U);
    // The terminal is as it was before the run.
    termios settings;
    ASSERT_EQ(tcgetattr(session.terminal_fd(), &settings), 0);
    EXPECT_TRUE(settings.c_lflag & ECHO);
    EXPECT_TRUE(settings.c_lflag & ICANON);
}

TEST(InstallProgram, ControlCAtAKeyEndsTheRunAndGivesBackTheTerminal) {
    Kit kit;
    put_kit(kit);
    Session session({}, kit.options(true));
    session.send("D:\\KIT\n\n\ny\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    ASSERT_TRUE(session.wait_for_key_mode());
    session.interrupt();
    EXPECT_EQ(session.finish(), 128 + SIGINT);
    termios settings;
    ASSERT_EQ(tcgetattr(session.terminal_fd(), &settings), 0);
    EXPECT_TRUE(settings.c_lflag & ECHO);
    EXPECT_TRUE(settings.c_lflag & ICANON);
    EXPECT_TRUE(fs::is_directory(kit.hd() / "KIT"));
    EXPECT_TRUE(files_below(kit.hd()).empty());
}

TEST(InstallProgram, DefaultDriveIsTheCurrentOneWhenItIsAOrB) {
    Kit kit;
    put_kit(kit);
    kit.insert("DEVKIT 2");
    auto options = kit.options();
    options.environment.push_back({"QUILLNET_DRIVE_B", kit.disks().string()});
    options.directory = kit.disks() / "DEVKIT 1";
    Session session({}, options);
    // With B: current and its current directory on disk 1, programs.dat is
    // found there; the relative destination lies there too.
    session.send("\n\n");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with(
        "Which drive is the Quillnet Dev Kit distribution in [B:]? " + installed_line(".", 'B') + introduction +
        skip_question + end_of_file))
        << session.transcript();
}

TEST(InstallProgram, TheDestinationIsMadeWithoutAShell) {
    Kit kit;
    Session session({}, kit.options());
    session.send("D:\\K;touch HACKED $(touch HACKED2)\\N `touch HACKED3`\n\n\n");
    EXPECT_EQ(session.finish(), 1);  // no programs.dat: nothing inserted
    EXPECT_TRUE(fs::is_directory(kit.hd() / "K;touch HACKED $(touch HACKED2)/N `touch HACKED3`"));
    EXPECT_EQ(files_below(kit.hd()), std::vector<std::string>{});
    EXPECT_EQ(files_below(kit.root), std::vector<std::string>{});
}

// A destination without a path that appears while its creation is asked
// about: the run ends, naming it.
TEST(InstallProgram, ADestinationWithoutAPathIsRefusedByName) {
    Kit kit;
    auto options = kit.options();
    options.directory = kit.hd();
    Session session({}, options);
    session.send("DEV\n\n");
    ASSERT_TRUE(session.wait_for("Target directory DEV doesn't exist, want to create it [y]? "))
        << session.transcript();
    fs::create_directory(kit.hd() / "DEV");
    session.send("y\n");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with("want to create it [y]? No path entered\n")) << session.transcript();
    EXPECT_EQ(session.errors(), "DEV: File exists\n");
}

TEST(InstallProgram, EmptyDestinationMeansTheCurrentDirectory) {
    Kit kit;
    put_kit(kit);
    fs::create_directories(kit.hd() / "work");
    auto options = kit.options();
    options.directory = kit.hd() / "work";
    Session session({}, options);
    session.send("\n\ny\n");
    feed_disks(session, kit, {'1', '2'});
    EXPECT_EQ(session.finish(), 0);
    EXPECT_NE(session.transcript().find(installed_line(".")), std::string::npos);
    EXPECT_EQ(files_below(kit.hd()),
              (std::vector<std::string>{"work/BOR/SMALL.LIB", "work/LIB/NET.LIB", "work/LIB/SMALL.LIB",
                                        "work/README.TXT"}));
}

TEST(InstallProgram, TheSampleDistributionInstalls) {
    Kit kit;
    const fs::path sample = SAMPLE_DISTRIBUTION;
    for (const char* disk : {"DEVKIT 1", "DEVKIT 2", "DEVKIT 3"})
        fs::create_directory_symlink(sample / disk, kit.disks() / disk);
    kit.insert("DEVKIT 1");
    Session session({}, kit.options(true));
    ASSERT_TRUE(session.wait_for(destination_prompt));
    session.send("D:\\KIT\n\n\ny\n");
    for (char disk : {'1', '2', '3'}) {
        ASSERT_TRUE(session.wait_for(insert_prompt(disk))) << session.transcript();
        kit.insert(std::string("DEVKIT ") + disk);
        ASSERT_TRUE(session.wait_for_key_mode());
        session.send(" ");
    }
    EXPECT_EQ(session.finish(), 0);
    EXPECT_TRUE(session.transcript().ends_with("Copying LIB\\NETS.LIB...done.\nDone\n")) << session.transcript();
    EXPECT_EQ(files_below(kit.hd() / "KIT"),
              (std::vector<std::string>{"BIN/STUBWRIT.EXE", "INCLUDE/RPC.H", "LIB/BRPCL.LIB", "LIB/BRPCS.LIB",
                                        "LIB/NETS.LIB", "LIB/RPCL.LIB", "LIB/RPCS.LIB", "README.TXT"}));
    EXPECT_EQ(read_file(kit.hd() / "KIT/LIB/NETS.LIB"), read_file(sample / "DEVKIT 3/LIB/NETS.LIB"));
}

}  // namespace

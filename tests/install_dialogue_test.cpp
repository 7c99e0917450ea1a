// Whole dialogues of the built installer, the safety net under the
// in-process dialogues: scripted answers over pipes and a pseudo-terminal,
// disks swapped by re-pointing the A: symlink when the program asks for the
// next one.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace fs = std::filesystem;

namespace {

const std::string banner =
    "Quillnet Dev Kit INSTALL Utility Version 2.21\n"
    "Copyright (C) Quillnet. All rights reserved.\n";
const std::string destination_prompt = "Destination directory drive [and path]: ";
const std::string drive_prompt = "Which drive is the Quillnet Dev Kit distribution in [A:]? ";
const std::string introduction =
    "\nQuillnet install will ask you a series of questions about which files you\n"
    "require for your development work. You can choose which memory model\n"
    "libraries to copy to your PC, so if you only wish to build small memory\n"
    "model programs, you can save disk space.\n\n"
    "You can go back later and install other files you might want, if you decide\n"
    "that you need them.\n"
    "\nYou can abort the whole thing by typing CONTROL C (press the letter C while\n"
    "holding the control key) while the program is waiting for an answer.\n\n";
const std::string skip_question = "Do you want to skip the questions and just copy all the files [n]? ";
const std::string end_of_file = "End of file!\n\tAborting.\n";

std::string installed_line(const std::string& destination, char drive = 'A') {
    return std::string("\nQuillnet Dev Kit will be installed from ") + drive + ": to " + destination +
           "\n\none moment please...\n";
}

std::string wrong_disk(const std::string& name, char number, char wanted) {
    return "\nThe disk in the source drive has a volume label of " + name + " " + number +
           ", which is not\nthe label INSTALL expected (DEVKIT " + wanted +
           ")\nPlease check that it is disk number " + wanted + " of the distribution disks.\n" +
           "Press any key when ready\n";
}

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

TEST(InstallDialogue, VersionPrintsTheBannerOnly) {
    Kit kit;
    Session session({"-version"}, kit.options());
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.transcript(), banner);

    Session more({"-version", "x"}, kit.options());
    EXPECT_EQ(more.finish(), 1);
    EXPECT_EQ(more.transcript(), banner + "\n" + destination_prompt + end_of_file);
}

TEST(InstallDialogue, OnlyAnExactFirstArgumentDashDMeansDebugMode) {
    Kit kit;
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-D"}, {"-debug"}, {"x", "-d"}, {"-d", "x"}}) {
        Session session(arguments, kit.options());
        EXPECT_EQ(session.finish(), 1);
        std::string expected = arguments[0] == "-d" ? "\nDebug Mode: creating INSTALL.ERR in Target Directory.\n" : "";
        EXPECT_EQ(session.transcript(), banner + expected + "\n" + destination_prompt + end_of_file) << arguments[0];
    }
}

TEST(InstallDialogue, SkipAnswerCopiesEveryFileFromEachDisk) {
    Kit kit;
    put_kit(kit);
    Session session({}, kit.options());
    session.send("D:\\KIT\n\n\ny\n");
    feed_disks(session, kit, {'1', '2'});
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.transcript(),
              banner + "\n" + destination_prompt + drive_prompt +
                  "\nTarget directory D:\\KIT doesn't exist, want to create it [y]? " + installed_line("D:\\KIT") +
                  introduction + skip_question + insert_prompt('1') +
                  "\nCopying README.TXT...done.\nCopying LIB\\SMALL.LIB...done.\n" + insert_prompt('2') +
                  "\nCopying LIB\\NET.LIB...done.\nCopying BOR\\SMALL.LIB...done.\nDone\n");
    EXPECT_EQ(session.errors(), "");
    EXPECT_EQ(files_below(kit.hd()),
              (std::vector<std::string>{"KIT/BOR/SMALL.LIB", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}));
    EXPECT_EQ(read_file(kit.hd() / "KIT/BOR/SMALL.LIB"), "borland small\n");
}

TEST(InstallDialogue, PassWithChangesUsesTheSecondAnswers) {
    Kit kit;
    put_kit(kit);
    Session session({}, kit.options());
    // Pass 1 picks the small model only; the summary adds both compilers.
    // Pass 2 keeps small (default yes), adds the network library, drops the
    // first compiler and keeps the second (default yes from the summary).
    session.send("D:\\KIT\n\n\nn\ny\nn\nn\nn\ny\n\ny\nn\n\nn\n");
    feed_disks(session, kit, {'1', '2'});
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.transcript(),
              banner + "\n" + destination_prompt + drive_prompt +
                  "\nTarget directory D:\\KIT doesn't exist, want to create it [y]? " + installed_line("D:\\KIT") +
                  introduction + skip_question + "\n" +
                  "Do you want the Small model libraries [n]? Do you want the Network library [n]? "
                  "Do you want the Microsoft compiler [n]? Do you want the Borland compiler [n]? "
                  "\nYou have selected the following file groups:\n Small model libraries\n"
                  " Both Microsoft and Borland versions of default libraries only\n"
                  "\nWould you like to make any changes [n]? \n"
                  "Do you want the Small model libraries [y]? Do you want the Network library [n]? "
                  "Do you want the Microsoft compiler [y]? Do you want the Borland compiler [y]? "
                  "\nYou have selected the following file groups:\n Small model libraries\n Network library\n"
                  " Borland compiler\n"
                  "\nWould you like to make any changes [n]? " +
                  insert_prompt('1') + "\nCopying README.TXT...done.\n" + insert_prompt('2') +
                  "\nCopying LIB\\NET.LIB...done.\nCopying BOR\\SMALL.LIB...done.\nDone\n");
    EXPECT_EQ(files_below(kit.hd()),
              (std::vector<std::string>{"KIT/BOR/SMALL.LIB", "KIT/LIB/NET.LIB", "KIT/README.TXT"}));
}

TEST(InstallDialogue, DebugModeTracesEveryEntryOnEveryTurnAndLogsFailures) {
    Kit kit;
    put_kit(kit);
    kit.put("DEVKIT 1", "programs.dat",
            "DEVKIT\n"
            "README.TXT\t0000 1\n"
            "LIB\\SMALL.LIB\t4001 1\n"
            "DOC\\GONE.TXT\t0000 2\n");
    Session session({"-d", "x", "y"}, kit.options());
    // A relative destination two levels deep is made level by level.
    session.send("KIT\\SUB\n\n\nn\nn\nn\nn\nn\nn\n");
    feed_disks(session, kit, {'1', '2'});
    EXPECT_EQ(session.finish(), 1);  // DOC\GONE.TXT is not on its disk
    const std::string readme = "1:README.TXT, flags: 0, selection: 0, selected: 1\n";
    const std::string small = "1:LIB\\SMALL.LIB, flags: 4001, selection: 0, selected: 0\n";
    const std::string gone = "2:DOC\\GONE.TXT, flags: 0, selection: 0, selected: 1\n";
    std::string later_turns;
    for (int turn = 3; turn <= 7; ++turn) later_turns += readme + small + gone;
    EXPECT_EQ(session.transcript(),
              banner + "\nDebug Mode: creating INSTALL.ERR in Target Directory.\n\n" + destination_prompt +
                  drive_prompt + "\nTarget directory KIT\\SUB doesn't exist, want to create it [y]? " +
                  installed_line("KIT\\SUB") + introduction + skip_question + "\n" +
                  "Do you want the Small model libraries [n]? Do you want the Network library [n]? "
                  "Do you want the Microsoft compiler [n]? Do you want the Borland compiler [n]? "
                  "\nYou have selected the following file groups:\n"
                  " Nothing Selected (only default files will be installed)!\n"
                  "\nWould you like to make any changes [n]? " +
                  readme + insert_prompt('1') + "\nCopying README.TXT...done.\n" + small + gone + readme + small +
                  gone + insert_prompt('2') + "\nCan't\a copy file A:DOC\\GONE.TXT: No such file or directory\n" +
                  later_turns + "Done\n");
    EXPECT_EQ(read_file(kit.hd() / "KIT/SUB/INSTALL.ERR"),
              "Can't copy file A:DOC\\GONE.TXT: No such file or directory\n");
    EXPECT_EQ(files_below(kit.hd()), (std::vector<std::string>{"KIT/SUB/INSTALL.ERR", "KIT/SUB/README.TXT"}));
}

TEST(InstallDialogue, TerminalRunReadsKeysWithoutEcho) {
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
}

TEST(InstallDialogue, ControlCAtAKeyEndsTheRunAndGivesBackTheTerminal) {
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

TEST(InstallDialogue, EndOfInputWhileAWrongDiskWaitsForAKeyAborts) {
    Kit kit;
    put_kit(kit);
    Session session({}, kit.options());
    session.send("D:\\KIT\n\n\ny\n");
    ASSERT_TRUE(session.wait_for(insert_prompt('1')));
    kit.insert("DEVKIT 2");
    session.send("k");
    ASSERT_TRUE(session.wait_for(wrong_disk("DEVKIT", '2', '1')));
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with(wrong_disk("DEVKIT", '2', '1') + end_of_file));
}

TEST(InstallDialogue, DriveAnswers) {
    struct Case {
        std::string answer;
        std::string outcome;  // the drive taken, or the refusal
    };
    const std::vector<Case> cases = {
        {"", "A"},
        {"b:\\", "B"},
        {"d", "D"},
        {"E", "Invalid drive letter: E\n"},
        {"1", "Invalid drive letter: 1\n"},
        {"\xe9", "Invalid drive letter: \xe9\n"},
    };
    for (const auto& c : cases) {
        Kit kit;
        kit.put("EMPTY", "x", "");
        kit.insert("EMPTY");
        auto options = kit.options();
        options.environment.push_back({"QUILLNET_DRIVE_B", kit.floppy().string()});
        Session session({}, options);
        session.send("D:\\\n" + c.answer + "\n");
        int status = session.finish();
        std::string screen = session.transcript();
        if (c.outcome.size() == 1) {
            EXPECT_EQ(status, 1) << c.answer;  // no programs.dat on the drive
            EXPECT_NE(screen.find("installed from " + c.outcome + ": to D:\\\n"), std::string::npos) << screen;
            EXPECT_EQ(session.errors(), c.outcome + ":programs.dat: No such file or directory\n");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(screen.ends_with(drive_prompt + c.outcome)) << screen;
        }
    }
}

TEST(InstallDialogue, DefaultDriveIsTheCurrentOneWhenItIsAOrB) {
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

TEST(InstallDialogue, DestinationOutcomes) {
    Kit kit;
    put_kit(kit);
    write_file(kit.hd() / "PLAIN", "");
    {
        Session session({}, kit.options());
        session.send("D:\\PLAIN\n\n");
        EXPECT_EQ(session.finish(), 1);
        EXPECT_TRUE(session.transcript().ends_with(drive_prompt + "'D:\\PLAIN is not a directory."));
    }
    {
        Session session({}, kit.options());
        session.send("DEV\n\n\n");
        EXPECT_EQ(session.finish(), 1);
        EXPECT_TRUE(session.transcript().ends_with("want to create it [y]? No path entered\n"));
        EXPECT_EQ(session.errors(), "DEV: No such file or directory\n");
        EXPECT_FALSE(fs::exists(kit.hd() / "DEV"));
    }
    {
        // A bare drive is taken as it is; the log goes to its current
        // directory.
        Session session({"-d"}, kit.options());
        session.send("d:\n\ny\n");
        feed_disks(session, kit, {'1', '2'});
        EXPECT_EQ(session.finish(), 0);
        EXPECT_NE(session.transcript().find(drive_prompt + installed_line("d:")), std::string::npos);
        EXPECT_EQ(read_file(kit.hd() / "INSTALL.ERR"), "");
        EXPECT_TRUE(fs::exists(kit.hd() / "LIB/NET.LIB"));
    }
    {
        // Slashes become backslashes and the trailing one goes.
        Kit fresh;
        put_kit(fresh);
        Session session({}, fresh.options());
        session.send("D:/NEW/KIT/\n\n\ny\n");
        feed_disks(session, fresh, {'1', '2'});
        EXPECT_EQ(session.finish(), 0);
        EXPECT_NE(session.transcript().find(installed_line("D:\\NEW\\KIT")), std::string::npos);
        EXPECT_EQ(files_below(fresh.hd() / "NEW/KIT").size(), 4U);
    }
}

TEST(InstallDialogue, TheDestinationIsMadeWithoutAShell) {
    Kit kit;
    Session session({}, kit.options());
    session.send("D:\\K;touch HACKED $(touch HACKED2)\\N `touch HACKED3`\n\n\n");
    EXPECT_EQ(session.finish(), 1);  // no programs.dat: nothing inserted
    EXPECT_TRUE(fs::is_directory(kit.hd() / "K;touch HACKED $(touch HACKED2)/N `touch HACKED3`"));
    EXPECT_EQ(files_below(kit.hd()), std::vector<std::string>{});
    EXPECT_EQ(files_below(kit.root), std::vector<std::string>{});
}

TEST(InstallDialogue, EmptyDestinationMeansTheCurrentDirectory) {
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

}  // namespace

namespace {

TEST(InstallDialogue, QuestionLinesAsRead) {
    Kit kit;
    put_kit(kit);
    kit.put("DEVKIT 1", "question.dat", "No tab here\r\nSecond\t0001 n\r\n\r\nNever asked\t0002 n\r\n");
    Session session({}, kit.options());
    session.send("D:\\KIT\n\n\nn\n\n\n");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with(
        skip_question + "\nDo you want the No tab here\n [n]? Do you want the Second [n]? "
                        "\nYou have selected the following file groups:\n"
                        " Nothing Selected (only default files will be installed)!\n"
                        "\nWould you like to make any changes [n]? " +
        end_of_file))
        << session.transcript();
}

TEST(InstallDialogue, MissingQuestionListEndsTheRun) {
    Kit kit;
    put_kit(kit);
    fs::remove(kit.disks() / "DEVKIT 1/question.dat");
    Session session({"-d"}, kit.options());
    session.send("D:\\KIT\n\n\n");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_TRUE(session.transcript().ends_with("one moment please...\n"));
    EXPECT_EQ(session.errors(), "A:question.dat: No such file or directory\n");
    // The log was opened (and emptied) before the questions.
    EXPECT_EQ(read_file(kit.hd() / "KIT/INSTALL.ERR"), "");
}

}  // namespace

namespace {

TEST(InstallDialogue, TheSampleDistributionInstalls) {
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

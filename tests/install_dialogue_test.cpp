// Whole dialogues of the installer, in-process against disks held in
// memory: each screen compared whole, disks swapped when a key is pressed.
#include "install_memory_kit.h"
#include "install_screen.h"

#include <gtest/gtest.h>

namespace {

// Two disks of a made-up kit with a small, a network and a second-compiler
// library besides an always-copied file.
void put_kit(MemoryKit& kit) {
    // The flags of an entry combine the groups it needs: LIB\SMALL.LIB with 4001 wants the small
    // model (0001) and the first compiler (4000). README.TXT with 0000 needs none and is copied
    // whatever is answered. Lines end as on DOS, with a carriage return, which must not become
    // part of a name or number.
    kit.put('1', "question.dat",
            "Small model libraries\t0001 n\r\n"
            "Network library\t0020 n\r\n"
            "Microsoft compiler\t4000 n\r\n"
            "Borland compiler\t8000 n\r\n");
    kit.put('1', "programs.dat",
            "devkit\r\n"
            "# the always-copied notes first\r\n"
            "README.TXT\t0000 1\r\n"
            "LIB\\SMALL.LIB\t4001 1\r\n"
            "LIB\\NET.LIB\t0021 2\r\n"
            "BOR\\SMALL.LIB\t8001 2\r\n");
    kit.put('1', "README.TXT", "read me\n");
    kit.put('1', "LIB/SMALL.LIB", "small\n");
    kit.put('2', "LIB/NET.LIB", "net\n");
    kit.put('2', "BOR/SMALL.LIB", "borland small\n");
}

// Disk 1 then disk 2 for the keys pressed at their prompts.
void feed_both_disks(MemoryKit& kit) {
    // These point at the kit's own disks, and one is put in for each key pressed, in this order.
    kit.swaps = {&kit.disks['1'], &kit.disks['2']};
    // The keys are appended, so a test must set its input before calling this; assigning it
    // afterwards would throw them away.
    kit.input += "kk";
}

TEST(InstallDialogue, VersionPrintsTheBannerOnly) {
    MemoryKit kit("DEVKIT");
    EXPECT_EQ(kit.run({"-version"}), 0);
    EXPECT_EQ(kit.screen, banner);

    MemoryKit more("DEVKIT");
    // With a second argument -version is not taken as the request for the banner. The ordinary
    // dialogue starts, meets the end of the empty input at the first question and returns 1.
    EXPECT_EQ(more.run({"-version", "x"}), 1);
    EXPECT_EQ(more.screen, banner + "\n" + destination_prompt + end_of_file);
}

TEST(InstallDialogue, OnlyAnExactFirstArgumentDashDMeansDebugMode) {
    // No input is given, so each run ends at the destination prompt. That is far enough, since the
    // debug line comes before it. Of the four, only the last has -d in first place, and the
    // argument after it does no harm.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-D"}, {"-debug"}, {"x", "-d"}, {"-d", "x"}}) {
        MemoryKit kit("DEVKIT");
        EXPECT_EQ(kit.run(arguments), 1);
        std::string expected = arguments[0] == "-d" ? "\nDebug Mode: creating INSTALL.ERR in Target Directory.\n" : "";
        EXPECT_EQ(kit.screen, banner + expected + "\n" + destination_prompt + end_of_file) << arguments[0];
    }
}

TEST(InstallDialogue, SkipAnswerCopiesEveryFileFromEachDisk) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    // Destination, source drive, creation and y to skip the questions. Skipping selects both
    // compilers' libraries as well, so the flags play no part in this run.
    kit.input = "D:\\KIT\n\n\ny\n";
    feed_both_disks(kit);
    EXPECT_EQ(kit.run(), 0);
    EXPECT_EQ(kit.screen, banner + "\n" + destination_prompt + drive_prompt +
                              "\nTarget directory D:\\KIT doesn't exist, want to create it [y]? " +
                              installed_line("D:\\KIT") + introduction + skip_question + insert_prompt('1') +
                              "\nCopying README.TXT...done.\nCopying LIB\\SMALL.LIB...done.\n" + insert_prompt('2') +
                              "\nCopying LIB\\NET.LIB...done.\nCopying BOR\\SMALL.LIB...done.\nDone\n");
    EXPECT_EQ(kit.errors, "");
    EXPECT_EQ(kit.files(),
              (std::vector<std::string>{"KIT/BOR/SMALL.LIB", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}));
    EXPECT_EQ(kit.installed("KIT/BOR/SMALL.LIB")->content, "borland small\n");
}

TEST(InstallDialogue, PassWithChangesUsesTheSecondAnswers) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    // Pass 1 picks the small model only; the summary adds both compilers.
    // Pass 2 keeps small (default yes), adds the network library, drops the
    // first compiler and keeps the second (default yes from the summary).
    kit.input = "D:\\KIT\n\n\nn\ny\nn\nn\nn\ny\n\ny\nn\n\nn\n";
    feed_both_disks(kit);
    EXPECT_EQ(kit.run(), 0);
    EXPECT_EQ(kit.screen, banner + "\n" + destination_prompt + drive_prompt +
                              "\nTarget directory D:\\KIT doesn't exist, want to create it [y]? " +
                              installed_line("D:\\KIT") + introduction + skip_question + "\n" +
                              "Do you want the Small model libraries [n]? Do you want the Network library [n]? "
                              "Do you want the Microsoft compiler [n]? Do you want the Borland compiler [n]? "
                              "\nYou have selected the following file groups:\n Small model libraries\n"
                              " Both Microsoft and Borland versions of default libraries only\n"
                              "\nWould you like to make any changes [n]? \n"
                              "Do you want the Small model libraries [y]? Do you want the Network library [n]? "
                              "Do you want the Microsoft compiler [y]? Do you want the Borland compiler [y]? "
                              "\nYou have selected the following file groups:\n Small model libraries\n"
                              " Network library\n Borland compiler\n"
                              "\nWould you like to make any changes [n]? " +
                              insert_prompt('1') + "\nCopying README.TXT...done.\n" + insert_prompt('2') +
                              "\nCopying LIB\\NET.LIB...done.\nCopying BOR\\SMALL.LIB...done.\nDone\n");
    // With 8021 selected, LIB\SMALL.LIB is left out because its 4000 is not there, while 0021 and
    // 8001 are both covered in full.
    EXPECT_EQ(kit.files(), (std::vector<std::string>{"KIT/BOR/SMALL.LIB", "KIT/LIB/NET.LIB", "KIT/README.TXT"}));
}

TEST(InstallDialogue, DebugModeTracesEveryEntryOnEveryTurnAndLogsFailures) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    kit.put('1', "programs.dat",
            "DEVKIT\n"
            "README.TXT\t0000 1\n"
            "LIB\\SMALL.LIB\t4001 1\n"
            "DOC\\GONE.TXT\t0000 2\n");
    // The destination below has no drive letter, and this makes it land on the kit's hard disk.
    kit.hard_disk_as_c();
    // A relative destination two levels deep is made level by level.
    kit.input = "KIT\\SUB\n\n\nn\nn\nn\nn\nn\nn\n";
    feed_both_disks(kit);
    EXPECT_EQ(kit.run({"-d", "x", "y"}), 1);  // DOC\GONE.TXT is not on its disk
    // A trace line starts with the disk number of the entry, not of the turn. An entry counts as
    // selected without regard to the disk in hand, so GONE.TXT shows 1 during the turn of disk 1
    // as well.
    const std::string readme = "1:README.TXT, flags: 0, selection: 0, selected: 1\n";
    const std::string small = "1:LIB\\SMALL.LIB, flags: 4001, selection: 0, selected: 0\n";
    const std::string gone = "2:DOC\\GONE.TXT, flags: 0, selection: 0, selected: 1\n";
    std::string later_turns;
    // Turns 3 to 7 have no entries of their own but still walk the whole list, which adds five
    // more rounds of three lines.
    for (int turn = 3; turn <= 7; ++turn) later_turns += readme + small + gone;
    // The prompt for a disk comes only when the walk meets the first selected entry on it: after
    // the README.TXT line in turn 1, and after all three lines in turn 2. With no group chosen,
    // the summary does not add the compilers either.
    EXPECT_EQ(kit.screen, banner + "\nDebug Mode: creating INSTALL.ERR in Target Directory.\n\n" +
                              destination_prompt + drive_prompt +
                              "\nTarget directory KIT\\SUB doesn't exist, want to create it [y]? " +
                              installed_line("KIT\\SUB") + introduction + skip_question + "\n" +
                              "Do you want the Small model libraries [n]? Do you want the Network library [n]? "
                              "Do you want the Microsoft compiler [n]? Do you want the Borland compiler [n]? "
                              "\nYou have selected the following file groups:\n"
                              " Nothing Selected (only default files will be installed)!\n"
                              "\nWould you like to make any changes [n]? " +
                              readme + insert_prompt('1') + "\nCopying README.TXT...done.\n" + small + gone +
                              readme + small + gone + insert_prompt('2') +
                              "\nCan't\a copy file A:DOC\\GONE.TXT: No such file or directory\n" + later_turns +
                              "Done\n");
    // Trace lines go to the screen alone; the log holds the failure without its bell.
    EXPECT_EQ(kit.installed("KIT/SUB/INSTALL.ERR")->content,
              "Can't copy file A:DOC\\GONE.TXT: No such file or directory\n");
    EXPECT_EQ(kit.files(), (std::vector<std::string>{"KIT/SUB/INSTALL.ERR", "KIT/SUB/README.TXT"}));
}

TEST(InstallDialogue, EndOfInputWhileAWrongDiskWaitsForAKeyAborts) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    // The single k answers the prompt for disk 1 and brings in disk 2. The message about the wrong
    // disk then waits for another key, finds the input at its end, and the run stops with 1.
    kit.input = "D:\\KIT\n\n\ny\nk";
    kit.swaps = {&kit.disks['2']};
    EXPECT_EQ(kit.run(), 1);
    EXPECT_TRUE(kit.screen.ends_with(insert_prompt('1') + wrong_disk("DEVKIT", '2', '1') + end_of_file))
        << kit.screen;
}

TEST(InstallDialogue, DriveAnswers) {
    struct Case {
        std::string answer;
        std::string outcome;  // the drive taken, or the refusal
    };
    // Drive D is the last one attached, so E is the first letter refused. An accepted letter is
    // shown in upper case, while a refused answer is echoed as typed, even a byte outside ASCII.
    const std::vector<Case> cases = {
        {"", "A"},
        {"b:\\", "B"},
        {"d", "D"},
        {"E", "Invalid drive letter: E\n"},
        {"1", "Invalid drive letter: 1\n"},
        {"\xe9", "Invalid drive letter: \xe9\n"},
    };
    for (const auto& c : cases) {
        MemoryKit kit("DEVKIT");
        dos::attach_medium(kit.services.disks, 'B', &kit.disks['1']);
        // The root of D: exists, so no creation question follows and the second line is read as
        // the source drive.
        kit.input = "D:\\\n" + c.answer + "\n";
        EXPECT_EQ(kit.run(), 1) << c.answer;
        // A one-character outcome is a drive that was accepted. Such a run gets as far as looking
        // for programs.dat, which names the drive in the error text.
        if (c.outcome.size() == 1) {  // no programs.dat on the drive
            EXPECT_NE(kit.screen.find("installed from " + c.outcome + ": to D:\\\n"), std::string::npos)
                << kit.screen;
            EXPECT_EQ(kit.errors, c.outcome + ":programs.dat: No such file or directory\n");
        } else {
            EXPECT_TRUE(kit.screen.ends_with(drive_prompt + c.outcome)) << kit.screen;
        }
    }
    // Three drives count even where only A: and B: are there.
    auto with_a_and_b_only = [](const std::string& answer) {
        MemoryKit kit("DEVKIT");
        // Taking D away and putting the hard disk in B leaves two drives. The letter c still
        // passes, because at least three are counted, and d is the first one refused.
        dos::attach_medium(kit.services.disks, 'D', nullptr);
        dos::attach_medium(kit.services.disks, 'B', &kit.hard_disk);
        kit.input = "B:\\\n" + answer + "\n";
        EXPECT_EQ(kit.run(), 1) << answer;
        return kit.screen;
    };
    std::string screen = with_a_and_b_only("c");
    EXPECT_NE(screen.find("installed from C: to B:\\\n"), std::string::npos) << screen;
    screen = with_a_and_b_only("d");
    EXPECT_TRUE(screen.ends_with(drive_prompt + "Invalid drive letter: d\n")) << screen;
}

TEST(InstallDialogue, DestinationOutcomes) {
    {
        MemoryKit kit("DEVKIT");
        put_kit(kit);
        // A plain file under the destination's name. It is noticed after the source drive has been
        // answered, hence the empty second line.
        kit.hard_disk.put("PLAIN", "");
        kit.input = "D:\\PLAIN\n\n";
        EXPECT_EQ(kit.run(), 1);
        EXPECT_TRUE(kit.screen.ends_with(drive_prompt + "'D:\\PLAIN is not a directory."));
    }
    {
        MemoryKit kit("DEVKIT");
        put_kit(kit);
        kit.hard_disk_as_c();
        // Enter accepts the offer to create DEV, but a single name without drive or backslash is
        // not made and the run ends. The two-level KIT\SUB in the debug test is made.
        kit.input = "DEV\n\n\n";
        EXPECT_EQ(kit.run(), 1);
        EXPECT_TRUE(kit.screen.ends_with("want to create it [y]? No path entered\n"));
        EXPECT_EQ(kit.errors, "DEV: No such file or directory\n");
        EXPECT_EQ(kit.installed("DEV"), nullptr);
    }
    {
        // A bare drive is taken as it is; the log goes to its current
        // directory.
        MemoryKit kit("DEVKIT");
        put_kit(kit);
        kit.input = "d:\n\ny\n";
        feed_both_disks(kit);
        EXPECT_EQ(kit.run({"-d"}), 0);
        EXPECT_NE(kit.screen.find(drive_prompt + installed_line("d:")), std::string::npos);
        // The log is created even when there is nothing to report, and stays empty.
        EXPECT_EQ(kit.installed("INSTALL.ERR")->content, "");
        EXPECT_NE(kit.installed("LIB/NET.LIB"), nullptr);
    }
    {
        // Slashes become backslashes and the trailing one goes.
        MemoryKit kit("DEVKIT");
        put_kit(kit);
        kit.input = "D:/NEW/KIT/\n\n\ny\n";
        feed_both_disks(kit);
        EXPECT_EQ(kit.run(), 0);
        EXPECT_NE(kit.screen.find(installed_line("D:\\NEW\\KIT")), std::string::npos);
        EXPECT_EQ(kit.files().size(), 4U);
        EXPECT_NE(kit.installed("NEW/KIT/LIB/SMALL.LIB"), nullptr);
    }
}

TEST(InstallDialogue, QuestionLinesAsRead) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    // A line without a tab is used whole, its line end included, so the question breaks across two
    // lines, and its default is no. The blank line ends this list, so the group after it is not
    // asked.
    kit.put('1', "question.dat", "No tab here\r\nSecond\t0001 n\r\n\r\nNever asked\t0002 n\r\n");
    // After the no to skipping, two empty lines take the defaults of the two questions. Nothing is
    // left for the question about changes, so the run aborts there.
    kit.input = "D:\\KIT\n\n\nn\n\n\n";
    EXPECT_EQ(kit.run(), 1);
    EXPECT_TRUE(kit.screen.ends_with(skip_question +
                                     "\nDo you want the No tab here\n [n]? Do you want the Second [n]? "
                                     "\nYou have selected the following file groups:\n"
                                     " Nothing Selected (only default files will be installed)!\n"
                                     "\nWould you like to make any changes [n]? " +
                                     end_of_file))
        << kit.screen;
}

TEST(InstallDialogue, MissingQuestionListEndsTheRun) {
    MemoryKit kit("DEVKIT");
    put_kit(kit);
    // Without the list the run ends before the skip question, so the input stops after the
    // creation answer.
    kit.disks['1'].entries.erase("question.dat");
    kit.input = "D:\\KIT\n\n\n";
    EXPECT_EQ(kit.run({"-d"}), 1);
    EXPECT_TRUE(kit.screen.ends_with("one moment please...\n"));
    EXPECT_EQ(kit.errors, "A:question.dat: No such file or directory\n");
    // The log was opened (and emptied) before the questions.
    EXPECT_EQ(kit.installed("KIT/INSTALL.ERR")->content, "");
}

}  // namespace

// Whole dialogues of the installer in-process: a scripted console types the
// answers and keys, the distribution disks and the hard disk are held in
// memory, and each disk records what was done to it.
#include "installer.h"
#include "install_memory_kit.h"

#include "install_screen.h"

#include <gtest/gtest.h>

namespace {

// A small kit: the notes and a library on disk 1, one more library on 2.
void put_small_kit(MemoryKit& kit) {
    // The number after the tab is a flag word in hex and the letter is the default answer, shown
    // as [n] in the prompt. These two data files end their lines in CR LF, while the other kits
    // below use a bare LF, so both endings are exercised.
    kit.put('1', "question.dat", "Small model\t0001 n\r\n");
    // The first line names the kit and each later line gives a path, its flags and the digit of
    // its disk. The kit name is in lower case on purpose: the label asked for is still KIT 1, and
    // a disk labelled "kit 1" is refused.
    kit.put('1', "programs.dat", "kit\r\nREADME.TXT\t0000 1\r\nLIB\\SMALL.LIB\t0001 1\r\nLIB\\NET.LIB\t0021 2\r\n");
    // Each file gets its own time, so a copy stamped from the wrong source would show.
    kit.put('1', "README.TXT", "read me\n", 700000000);
    kit.put('1', "LIB/SMALL.LIB", "small\n", 700000002);
    kit.put('2', "LIB/NET.LIB", "net\n", 700000004);
}

// The expected operations also fix when directories are made: LIB appears only after README.TXT is
// in place, when the first file needs it, and is not made again for NET.LIB.
TEST(InstallInProcess, TheOperationsOfASmallInstall) {
    MemoryKit kit;
    put_small_kit(kit);
    // In order: the destination, an empty line for the default drive, an empty line to accept
    // creating the directory, y at the skip question, then one key for each of the two disk
    // prompts.
    kit.input = "D:\\KIT\n\n\ny\nkk";
    // Each key press takes the next entry, so the list must follow the order in which the prompts
    // ask for disks.
    kit.swaps = {&kit.disks['1'], &kit.disks['2']};
    EXPECT_EQ(kit.run(), 0);
    EXPECT_EQ(kit.errors, "");
    EXPECT_TRUE(kit.screen.ends_with(skip_question + insert_prompt('1') +
                                     "\nCopying README.TXT...done.\nCopying LIB\\SMALL.LIB...done.\n" +
                                     insert_prompt('2') + "\nCopying LIB\\NET.LIB...done.\nDone\n"))
        << kit.screen;
    // Both data files are read once, programs.dat first, and each program file is read once from
    // the disk its line names.
    EXPECT_EQ(kit.disks['1'].operations,
              (std::vector<std::string>{"read programs.dat", "read question.dat", "read README.TXT",
                                        "read LIB/SMALL.LIB"}));
    EXPECT_EQ(kit.disks['2'].operations, std::vector<std::string>{"read LIB/NET.LIB"});
    // Each copy is written beside its target, stamped, and only then put
    // in its place.
    EXPECT_EQ(kit.operations(), (std::vector<std::string>{
                                    "mkdir KIT",
                                    "create KIT/.install-#",
                                    "stamp KIT/.install-#",
                                    "rename KIT/.install-# KIT/README.TXT",
                                    "mkdir KIT/LIB",
                                    "create KIT/LIB/.install-#",
                                    "stamp KIT/LIB/.install-#",
                                    "rename KIT/LIB/.install-# KIT/LIB/SMALL.LIB",
                                    "create KIT/LIB/.install-#",
                                    "stamp KIT/LIB/.install-#",
                                    "rename KIT/LIB/.install-# KIT/LIB/NET.LIB",
                                }));
    // This stops the test if the file is missing, because the next lines dereference the pointer.
    ASSERT_NE(kit.installed("KIT/LIB/NET.LIB"), nullptr);
    EXPECT_EQ(kit.installed("KIT/LIB/NET.LIB")->content, "net\n");
    EXPECT_EQ(kit.installed("KIT/LIB/NET.LIB")->modified.tv_sec, 700000004);
}

// A re-install whose copy of BIG.LIB fails: the installed file stays as it
// was (for a stamp alone, the complete copy is kept), the log names the
// file, nothing else is left behind, and the status says it.
TEST(InstallInProcess, AFailedReinstallKeepsWhatWasInstalled) {
    struct Case {
        const char* what;
        std::size_t capacity;
        bool refuses_stamps;
        bool read_only;
        // What the screen shows between the disk prompt and the final Done, after the trace is
        // taken out.
        std::string screen;
        std::string log;
        std::string kept;
    };
    const std::string old_bytes = "installed before\n";
    // 5000 bytes cannot fit in the 3000 of the "disk full" case, whatever else the disk holds.
    const std::string new_bytes(5000, 'n');
    // Screen and log differ on purpose. After a failed write or stamp the screen still ends the
    // line with "done.", which the log leaves out. A read-only target is refused before any
    // "Copying" line appears, and the bell in the screen message is not written to the log.
    const std::vector<Case> cases = {
        {"disk full", 3000, false, false, "Copying BIG.LIB...failed on write.\n\tNo space left on device\ndone.\n",
         "Copying BIG.LIB...failed on write.\n\tNo space left on device\n", old_bytes},
        {"refused stamp", SIZE_MAX, true, false,
         "Copying BIG.LIB...failed setting file time.\n\tOperation not permitted\ndone.\n",
         "Copying BIG.LIB...failed setting file time.\n\tOperation not permitted\n", new_bytes},
        {"read-only", SIZE_MAX, false, true, "Couldn't\a write D:\\KIT\\BIG.LIB: Permission denied\n",
         "Couldn't write D:\\KIT\\BIG.LIB: Permission denied\n", old_bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryKit kit;
        kit.put('1', "question.dat", "Everything\t0001 n\n");
        kit.put('1', "programs.dat", "KIT\nBIG.LIB\t0000 1\n");
        kit.put('1', "BIG.LIB", new_bytes, 700000000);
        kit.hard_disk.put("KIT/BIG.LIB", old_bytes, {600000000, 0});
        kit.hard_disk.entries["KIT/BIG.LIB"].read_only = c.read_only;
        kit.hard_disk.capacity = c.capacity;
        kit.hard_disk.refuses_stamps = c.refuses_stamps;
        // KIT already exists because BIG.LIB was put in it, so no create question comes and the
        // input has one empty line fewer than a fresh install. No swaps are set, since the kit has
        // a single disk.
        kit.input = "D:\\KIT\n\ny\nk";
        // The status is 1 although the run goes on to its end and prints Done.
        EXPECT_EQ(kit.run({"-d"}), 1);
        EXPECT_TRUE(without_trace(kit.screen).ends_with(insert_prompt('1') + "\n" + c.screen + "Done\n")) << kit.screen;
        EXPECT_EQ(kit.installed("KIT/BIG.LIB")->content, c.kept);
        EXPECT_EQ(kit.installed("KIT/INSTALL.ERR")->content, c.log);
        EXPECT_EQ(kit.paths(), (std::vector<std::string>{"KIT", "KIT/BIG.LIB", "KIT/INSTALL.ERR"}));
    }
}

// A debug run on a disk that fills up: the failure line the full disk
// refused reaches the log once the failed copy gave back its room, before
// the next disk is asked for (a run ended there keeps it); a line that never
// finds room is said lost on standard error, and the run fails.
TEST(InstallInProcess, TheLogGetsWhatTheFullDiskRefusedOnceThereIsRoom) {
    struct Case {
        const char* what;
        std::size_t capacity;
        std::string log;
        std::string errors;
    };
    const std::string failure = "Copying BIG.LIB...failed on write.\n\tNo space left on device\n";
    // OLD.LIB takes 1000 bytes. With 200000 in all, the 300000 of BIG.LIB fill the disk, and
    // removing the failed copy frees 199000, ample for the log line. With 1000 in all, OLD.LIB
    // alone fills the disk, so the log exists but stays empty.
    const std::vector<Case> cases = {
        {"room again", 200000, failure, ""},
        {"never room", 1000, "", "Couldn't write D:\\KIT\\INSTALL.ERR: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryKit kit;
        kit.put('1', "question.dat", "Everything\t0001 n\n");
        kit.put('1', "programs.dat", "KIT\nBIG.LIB\t0000 1\nNOTE.TXT\t0000 2\n");
        kit.put('1', "BIG.LIB", std::string(300000, 'b'));
        // An empty file needs no room, so it is installed even in the case where the disk stays
        // full, and the run gets past the second disk prompt.
        kit.put('2', "NOTE.TXT", "");
        kit.hard_disk.put("KIT/OLD.LIB", std::string(1000, 'o'));
        kit.hard_disk.capacity = c.capacity;
        kit.input = "D:\\KIT\n\ny\nkk";
        kit.swaps = {&kit.disks['1'], &kit.disks['2']};
        std::string log_at_second_disk;
        kit.at_key = [&kit, &log_at_second_disk](std::size_t key) {
            // Keys count from 0, so key 1 answers the prompt for disk 2. The log must already
            // exist by then, even if empty, or this would dereference null.
            if (key == 1) log_at_second_disk = kit.installed("KIT/INSTALL.ERR")->content;
        };
        EXPECT_EQ(kit.run({"-d"}), 1);
        // The screen is the same in both cases: a lost log line is told on standard error only.
        EXPECT_TRUE(without_trace(kit.screen)
                        .ends_with(insert_prompt('1') + "\n" + failure + "done.\n" + insert_prompt('2') +
                                   "\nCopying NOTE.TXT...done.\nDone\n"))
            << kit.screen;
        EXPECT_EQ(log_at_second_disk, c.log);
        EXPECT_EQ(kit.installed("KIT/INSTALL.ERR")->content, c.log);
        EXPECT_EQ(kit.errors, c.errors);
        EXPECT_EQ(kit.installed("KIT/BIG.LIB"), nullptr);
    }
}

// The log names each file kept out; every file the run opened, the log and
// the sources of the files kept out too, is closed at its end.
TEST(InstallInProcess, TheLogNamesEveryFileADirectoryFailureKeptOut) {
    MemoryKit kit;
    kit.put('1', "question.dat", "Everything\t0001 n\n");
    kit.put('1', "programs.dat", "KIT\nDEV\\LIB\\A.LIB\t0000 1\nDEV\\LIB\\B.LIB\t0000 1\nOK.TXT\t0000 1\n");
    for (const char* name : {"DEV/LIB/A.LIB", "DEV/LIB/B.LIB", "OK.TXT"}) kit.put('1', name, "x");
    // DEV is a plain file here, so DEV\LIB cannot be made and both libraries in it are kept out,
    // while OK.TXT beside it still installs.
    kit.hard_disk.put("KIT/DEV", "in the way");
    kit.input = "D:\\KIT\n\ny\nk";
    EXPECT_EQ(kit.run({"-d"}), 1);
    const std::string failure = "Couldn't create directory D:\\KIT\\DEV\\LIB: Not a directory\n";
    // The message appears once on the screen although two files need the directory; the second one
    // is skipped without repeating it.
    EXPECT_NE(without_trace(kit.screen).find(insert_prompt('1') + "\n" + failure + "Copying OK.TXT...done.\n"),
              std::string::npos)
        << kit.screen;
    // In the log the failure is repeated for each file, with the file's name in front, because the
    // message itself names only the directory.
    EXPECT_EQ(kit.installed("KIT/INSTALL.ERR")->content,
              "Copying DEV\\LIB\\A.LIB..." + failure + "Copying DEV\\LIB\\B.LIB..." + failure);
    EXPECT_EQ(kit.disks['1'].files_open(), 0u);
    EXPECT_EQ(kit.hard_disk.files_open(), 0u);
}

TEST(InstallInProcess, EndOfInputAtEveryKindOfPromptAborts) {
    struct Case {
        const char* where;
        std::string input;
        std::string last_prompt;
    };
    // Each input answers the prompts before the one under test and then stops. The "key" case
    // branches off at the skip question: y there leads straight to the disk prompt, past the
    // component and changes questions.
    const std::vector<Case> cases = {
        {"destination", "", "Destination directory drive [and path]: "},
        {"drive", "D:\\KIT\n", "Which drive is the Quillnet Dev Kit distribution in [A:]? "},
        {"create question", "D:\\KIT\n\n", "want to create it [y]? "},
        {"skip question", "D:\\KIT\n\n\n", skip_question},
        {"component question", "D:\\KIT\n\n\nn\n", "Do you want the Small model [n]? "},
        {"changes question", "D:\\KIT\n\n\nn\nn\n", "Would you like to make any changes [n]? "},
        {"key", "D:\\KIT\n\n\ny\n", insert_prompt('1')},
    };
    for (const auto& c : cases) {
        MemoryKit kit;
        put_small_kit(kit);
        kit.input = c.input;
        EXPECT_EQ(kit.run(), 1) << c.where;
        // The end-of-file text must follow the prompt directly, so nothing more is asked or done
        // after the input runs out.
        EXPECT_TRUE(kit.screen.ends_with(c.last_prompt + end_of_file)) << c.where << "\n" << kit.screen;
    }
}

TEST(InstallInProcess, DisksAreAcceptedOnlyByTheirExactLabel) {
    MemoryKit kit;
    put_small_kit(kit);
    // Each wrong label, and how the message shows its name and number.
    const std::vector<std::pair<std::string, std::string>> wrong = {
        {"KIT 2", "KIT 2"}, {"kit 1", "kit 1"}, {"KIT  1", "KIT  "}, {"KIT1", "KIT1  "}, {"", "  "}};
    // Sized once before the loop, because the swaps keep pointers to the elements and a growing
    // vector would move them.
    std::vector<MemoryDisk> others(wrong.size());
    for (std::size_t i = 0; i < wrong.size(); ++i) {
        others[i].disk_label = wrong[i].first;
        kit.swaps.push_back(&others[i]);
    }
    kit.swaps.push_back(&kit.disks['1']);
    kit.swaps.push_back(&kit.disks['2']);
    // One key for each disk put in: five wrong ones, then disks 1 and 2, so seven keys.
    kit.input = "D:\\KIT\n\n\ny\n" + std::string(kit.swaps.size(), 'k');
    EXPECT_EQ(kit.run(), 0);
    std::string expected;
    // Every wrong disk costs one message and one more key. The shown text is the label up to its
    // first space, a space, and the single character after that, with a space standing in when
    // there is none: "KIT  1" gives "KIT" and two spaces, and an empty label gives just two
    // spaces.
    for (const auto& [label, shown] : wrong)
        expected += "\nThe disk in the source drive has a volume label of " + shown +
                    ", which is not\nthe label INSTALL expected (KIT 1)\n"
                    "Please check that it is disk number 1 of the distribution disks.\nPress any key when ready\n";
    EXPECT_NE(kit.screen.find(insert_prompt('1') + expected + "\nCopying README.TXT...done.\n"), std::string::npos)
        << kit.screen;
    EXPECT_EQ(kit.paths().size(), 5u);  // KIT, LIB and the three files
}

TEST(InstallInProcess, SummaryFillsInWhatWasLeftOpen) {
    struct Case {
        // One letter for each line of question.dat, in its order.
        std::string answers;  // model, library, first compiler, second compiler, other bit
        std::string listed;
        std::string summary;
        // In alphabetical order, as the disk lists its paths, not in the order of programs.dat.
        std::vector<std::string> copied;
    };
    // A file is copied when all its flag bits are selected, and groups left open are filled in
    // first. For "nyynn" the chosen bits are 0020 and 4000, and the models are filled in: M.LIB
    // (4001), N.LIB (4021) and H.LIB (0030) match, while B.LIB (8001) lacks its compiler. H.LIB
    // carries bit 0010, which no question offers, so it comes only when the model is left open.
    // With no answer but n, or with Extras alone, nothing is filled in.
    const std::vector<Case> cases = {
        {"nyynn", " Library\n Microsoft\n", " All memory models of selected and supporting libraries\n",
         {"H.LIB", "M.LIB", "N.LIB", "Z.TXT"}},
        {"nynnn", " Library\n", " All mem models of both Microsoft and Borland selected and supporting libraries\n",
         {"B.LIB", "H.LIB", "M.LIB", "N.LIB", "Z.TXT"}},
        {"yynnn", " Model\n Library\n", " Both Microsoft and Borland versions of selected and supporting libraries\n",
         {"B.LIB", "M.LIB", "N.LIB", "Z.TXT"}},
        {"yyynn", " Model\n Library\n Microsoft\n", "", {"M.LIB", "N.LIB", "Z.TXT"}},
        {"ynnnn", " Model\n", " Both Microsoft and Borland versions of default libraries only\n",
         {"B.LIB", "M.LIB", "Z.TXT"}},
        {"ynynn", " Model\n Microsoft\n", " Default Libraries only\n", {"M.LIB", "Z.TXT"}},
        {"nnnyn", " Borland\n", " All Memory Models of default libraries only\n", {"B.LIB", "Z.TXT"}},
        {"nnnnn", "", " Nothing Selected (only default files will be installed)!\n", {"Z.TXT"}},
        {"nnnny", " Extras\n", "", {"X.LIB", "Z.TXT"}},
    };
    for (const auto& c : cases) {
        MemoryKit kit;
        kit.put('1', "question.dat",
                "Model\t0001 n\nLibrary\t0020 n\nMicrosoft\t4000 n\nBorland\t8000 n\nExtras\t0100 n\n");
        kit.put('1', "programs.dat",
                "KIT\nZ.TXT\t0000 1\nM.LIB\t4001 1\nB.LIB\t8001 1\nN.LIB\t4021 1\nX.LIB\t0100 1\nH.LIB\t0030 1\n");
        for (const char* name : {"Z.TXT", "M.LIB", "B.LIB", "N.LIB", "X.LIB", "H.LIB"}) kit.put('1', name, name);
        // The n at the skip question is what brings up the component questions; the n added after
        // the answers declines changes.
        kit.input = "D:\\KIT\n\n\nn\n";
        for (char answer : c.answers) kit.input += std::string(1, answer) + "\n";
        kit.input += "n\nk";
        EXPECT_EQ(kit.run(), 0) << c.answers;
        EXPECT_NE(kit.screen.find("\nYou have selected the following file groups:\n" + c.listed + c.summary +
                                  "\nWould you like to make any changes [n]? " + insert_prompt('1')),
                  std::string::npos)
            << c.answers << "\n"
            << kit.screen;
        std::vector<std::string> expected = {"KIT"};
        for (const auto& name : c.copied) expected.push_back("KIT/" + name);
        EXPECT_EQ(kit.paths(), expected) << c.answers;
    }
}

TEST(InstallInProcess, YesNoAnswersLookAtTheFirstCharacterOnly) {
    struct Case {
        std::string answer;
        bool created;
        // How often the question is asked again after an answer it does not take.
        int repeats;
    };
    // The letter's case does not matter. A lone backspace gives yes without a second question, as
    // an empty line does. In "x\n?\n" both lines are refused, and the empty line added by the
    // input below then takes the default y, hence two repeats. The 5000 letters count as one
    // answer.
    for (const Case& c : std::vector<Case>{{"yes", true, 0},
                                           {"Y", true, 0},
                                           {"nope", false, 0},
                                           {"No", false, 0},
                                           {"\b", true, 0},
                                           {"x\n?\n", true, 2},
                                           {std::string(5000, 'y'), true, 0}}) {
        MemoryKit kit;
        put_small_kit(kit);
        // The input ends with this answer, so after a yes the run stops at the next prompt; the
        // directory must have been made by then. That is why the status is checked only for a no.
        kit.input = "D:\\NEW\n\n" + c.answer + "\n";
        int status = kit.run();
        std::string question = "\nTarget directory D:\\NEW doesn't exist, want to create it [y]? ";
        int asked = 0;
        for (auto at = kit.screen.find(question); at != std::string::npos; at = kit.screen.find(question, at + 1))
            ++asked;
        EXPECT_EQ(asked, c.repeats + 1) << c.answer;
        EXPECT_EQ(kit.installed("NEW") != nullptr, c.created) << c.answer;
        // Declining is an ordinary end with status 0, unlike input that runs out.
        if (!c.created) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(kit.screen.ends_with("\nTarget Directory D:\\NEW not created, exiting...\n"));
        }
    }
}

}  // namespace

// Runs without questions, in-process: the command line that answers the
// dialogue, the groups chosen by name, disks found without a wait, and the
// dry run that writes nothing.
#include "installer.h"
#include "install_memory_kit.h"

#include "install_screen.h"

#include <gtest/gtest.h>

namespace {

// Disk 1 holds the lists, a note and the small library; disk 2 the network
// library. question.dat marks the network library as a default.
void put_kit(MemoryKit& kit) {
    // With n for the small library and y for the network library, a run with "--select defaults"
    // chooses the network library alone, which is what the first case of
    // SelectChoosesTheGroupsByName relies on.
    kit.put('1', "question.dat", "Small model libraries\t0001 n\r\nNetwork (TCP/IP) library\t0020 y\r\n");
    // The last column is the disk that holds the file, so it has to agree with the puts below:
    // NET.LIB is listed with 2 and lies on disk 2. The lists spell paths with backslashes, the
    // memory disks with slashes.
    kit.put('1', "programs.dat", "kit\r\nREADME.TXT\t0000 1\r\nLIB\\SMALL.LIB\t0001 1\r\nLIB\\NET.LIB\t0021 2\r\n");
    // The contents and times are expected values elsewhere. The dry run counts "read me\n" as 8
    // bytes and "small\n" as 6, 14 together, and NET.LIB must arrive on the hard disk with the
    // time 700000004.
    kit.put('1', "README.TXT", "read me\n", 700000000);
    kit.put('1', "LIB/SMALL.LIB", "small\n", 700000002);
    kit.put('2', "LIB/NET.LIB", "network\n", 700000004);
}

// The screen from the first copy on.
std::string copying_lines(const std::string& screen) {
    std::string lines;
    // Takes each "Copying " up to and including its line end, and drops what stands between, such
    // as disk prompts. Should the last line have no line end, npos + 1 wraps to 0 and the length
    // to a huge number, which substr cuts to the rest of the text.
    for (std::size_t at = screen.find("Copying "); at != std::string::npos; at = screen.find("Copying ", at + 1))
        lines += screen.substr(at, screen.find('\n', at) + 1 - at);
    return lines;
}

TEST(InstallUnattended, TheCommandLineIsTheKitsUnlessItHoldsAnOption) {
    // The expected Options for one command line. An empty refusal means that the arguments are
    // accepted.
    struct Case {
        std::vector<std::string> arguments;
        bool unattended, version_only, debug, help;
        std::string refusal;
    };
    const std::string needs_select = "a run without questions needs --select all, defaults or NAME,...";
    // The first rows pin what does not start an unattended run: an unknown --frob is passed over
    // without a refusal, and "x" before -d keeps debug off. Once --destination, --select or
    // --dry-run is there, the same --frob is refused. Help and version win over errors beside
    // them: "--version --destination" lacks a value and still has no refusal.
    const std::vector<Case> cases = {
        {{"-version"}, false, true, false, false, ""},
        {{"-version", "x"}, false, false, false, false, ""},
        {{"-d", "--frob"}, false, false, true, false, ""},
        {{"x", "-d"}, false, false, false, false, ""},
        {{"--help"}, false, false, false, true, ""},
        {{"--frob", "--help"}, false, false, false, true, ""},
        {{"--version", "--destination"}, false, true, false, false, ""},
        {{"--destination", "D:\\KIT", "--select=all", "-d"}, true, false, true, false, ""},
        {{"--destination=D:\\KIT", "--select", "all", "--frob"}, true, false, false, false, "unknown argument '--frob'"},
        {{"--destination", "D:\\KIT", "--select"}, true, false, false, false, "--select needs a value"},
        {{"--destination", "D:\\KIT", "--select", "all", "--select", "all"}, true, false, false, false,
         "--select is given twice"},
        {{"--destination", "D:\\KIT"}, true, false, false, false, needs_select},
        {{"--dry-run", "--select", "all"}, true, false, false, false,
         "a run without questions needs --destination DIR"},
        {{"--destination", "D:\\KIT", "--select", "all", "--source", "A:,1"}, true, false, false, false,
         "--source: '1' is no drive letter"},
        {{"--destination", "D:\\KIT", "--select", "all", "--source", "AB"}, true, false, false, false,
         "--source: 'AB' is no drive letter"},
        {{"--destination", "D:\\KIT", "--select", "small,,net"}, true, false, false, false,
         "--select: '' is no question's name"},
    };
    for (const Case& c : cases) {
        Options options = parse_command_line(c.arguments);
        std::string line;
        // Joined only to name the failing row in the messages.
        for (const auto& argument : c.arguments) line += argument + " ";
        EXPECT_EQ(options.unattended, c.unattended) << line;
        EXPECT_EQ(options.version_only, c.version_only) << line;
        EXPECT_EQ(options.debug_mode, c.debug) << line;
        EXPECT_EQ(options.help, c.help) << line;
        EXPECT_EQ(options.refusal, c.refusal) << line;
    }
    // The three drives are spelled in three ways, "b:", "C" and "d:\", and all must come out as
    // bare capitals. The first group is given as the question's own text and the second in its
    // short form; both must end up in the short form that question_name makes.
    Options options = parse_command_line({"--destination", "D:\\KIT", "--source", "b:,C,d:\\", "--select",
                                          "Small model libraries,network-tcp-ip-library"});
    EXPECT_EQ(options.source_drives, (std::vector<char>{'B', 'C', 'D'}));
    EXPECT_EQ(options.chosen_names, (std::vector<std::string>{"small-model-libraries", "network-tcp-ip-library"}));
}

TEST(InstallUnattended, QuestionNames) {
    // Letters become small, each run of other characters between words becomes one dash, and none
    // is left at the ends. In "C++ 2.0 headers" the run "++ " gives a single dash, hence
    // c-2-0-headers. A text without letters or digits has an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Small model libraries", "small-model-libraries"},
        {"  Network (TCP/IP) library  ", "network-tcp-ip-library"},
        {"C++ 2.0 headers\n", "c-2-0-headers"},
        {"--", ""},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(question_name(text), name) << text;
}

TEST(InstallUnattended, HelpAndVersionAnswerWithoutAnyDialogue) {
    MemoryKit kit;
    put_kit(kit);
    // Answers lie ready for a dialogue, so a run that wrongly started one would go on and spoil
    // the exact screen comparison below, not stop for want of input.
    kit.input = "D:\\KIT\n\ny\nkk";
    EXPECT_EQ(kit.run({"--help"}), 0);
    EXPECT_EQ(kit.screen, usage_text);
    MemoryKit version;
    put_kit(version);
    version.input = kit.input;
    EXPECT_EQ(version.run({"--version"}), 0);
    EXPECT_EQ(version.screen, banner);
    EXPECT_TRUE(kit.operations().empty() && version.operations().empty());
}

// The same kit installed through the dialogue and from the command line:
// the same steps on the hard disk, the same copying lines, the same status.
TEST(InstallUnattended, AnswersFromTheCommandLineCopyAsTheDialogueDoes) {
    MemoryKit asked;
    put_kit(asked);
    // Here disk 2 comes by way of a swap, whereas the second run has it in drive B: from the
    // start. That difference must not show in the steps or the copying lines.
    asked.input = "D:\\KIT\n\n\ny\nkk";
    asked.swaps = {&asked.disks['1'], &asked.disks['2']};
    // This run is the yardstick for the comparisons below, so the test stops if it fails.
    ASSERT_EQ(asked.run(), 0);

    MemoryKit told;
    put_kit(told);
    dos::attach_medium(told.services.disks, 'B', &told.disks['2']);
    EXPECT_EQ(told.run({"--destination", "D:\\KIT", "--source", "A,B", "--select", "all"}), 0);
    EXPECT_EQ(told.errors, "");
    EXPECT_EQ(told.operations(), asked.operations());
    // The whole screens cannot be equal, since only one of them holds the questions and their
    // answers.
    EXPECT_EQ(copying_lines(told.screen), copying_lines(asked.screen));
    // No question mark followed by a blank may appear, as it would if anything were asked.
    EXPECT_EQ(told.screen.find("? "), std::string::npos) << told.screen;
    EXPECT_TRUE(told.screen.ends_with("\nDistribution disk 2 is in drive B:.\n\nCopying LIB\\NET.LIB...done.\nDone\n"))
        << told.screen;
    // Stops the test on a null result, because the next line follows the pointer.
    ASSERT_NE(told.installed("KIT/LIB/NET.LIB"), nullptr);
    EXPECT_EQ(told.installed("KIT/LIB/NET.LIB")->modified.tv_sec, 700000004);
}

TEST(InstallUnattended, SelectChoosesTheGroupsByName) {
    struct Case {
        std::string select;
        std::string listed;  // the groups listed, then the summary
        // Every path expected on the hard disk, folders included. The vectors are compared whole,
        // so the order counts too.
        std::vector<std::string> files;
        // The default lets a row leave this out; an empty text keeps the list from put_kit.
        std::string questions = {};  // question.dat, when not the kit's
    };
    // SMALL.LIB is expected even when only the network library is chosen, but NET.LIB is left out
    // when only the small one is. Names match whatever their case, as SMALL-model-libraries shows,
    // and the last row shows that a capital Y marks a default like a small one.
    const std::vector<Case> cases = {
        {"defaults", " Network (TCP/IP) library\n All mem models of both Microsoft and Borland",
         {"KIT", "KIT/LIB", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}},
        {"SMALL-model-libraries", " Small model libraries\n Both Microsoft and Borland versions of default",
         {"KIT", "KIT/LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}},
        {"Small model libraries,network-tcp-ip-library", " Small model libraries\n Network (TCP/IP) library\n Both",
         {"KIT", "KIT/LIB", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}},
        {"defaults", " Small model libraries\n Network (TCP/IP) library\n Both",
         {"KIT", "KIT/LIB", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"},
         "Small model libraries\t0001 Y\r\nNetwork (TCP/IP) library\t0020 y\r\n"},
    };
    for (const Case& c : cases) {
        MemoryKit kit;
        put_kit(kit);
        // Has to come after put_kit, whose question.dat it replaces.
        if (!c.questions.empty()) kit.put('1', "question.dat", c.questions);
        dos::attach_medium(kit.services.disks, 'B', &kit.disks['2']);
        EXPECT_EQ(kit.run({"--destination", "D:\\KIT", "--source", "A,B", "--select", c.select}), 0) << c.select;
        // Heading and groups are searched for as one text, so an extra group before or between the
        // expected ones fails the case. Rows ending in "Both" check only the first word of the
        // summary.
        EXPECT_NE(kit.screen.find("\nYou have selected the following file groups:\n" + c.listed), std::string::npos)
            << c.select << "\n"
            << kit.screen;
        EXPECT_EQ(kit.paths(), c.files) << c.select;
    }
}

// Refused before anything is made: no destination, no log.
TEST(InstallUnattended, AnUnknownNameIsRefusedWithTheKnownOnes) {
    MemoryKit kit;
    put_kit(kit);
    // One good name does not save the run: small-model-libraries is known, tools is not, and
    // nothing is installed. -d is given to show that debug mode makes no log here either.
    EXPECT_EQ(kit.run({"-d", "--destination", "D:\\KIT", "--select", "small-model-libraries,tools"}), 1);
    EXPECT_EQ(kit.errors,
              "install: --select: no question is named 'tools'; the questions are small-model-libraries, "
              "network-tcp-ip-library\n");
    EXPECT_TRUE(kit.operations().empty());
}

// A wrong or missing disk ends the run at once, naming the disk and what
// the drives hold; no key is waited for. A drive beyond the last one is
// refused before anything is made.
TEST(InstallUnattended, AMissingDiskIsAnErrorNamingIt) {
    struct Case {
        const char* what;
        std::string source;
        // How the message goes on after "is not in ": one drive or several, then what each of them
        // holds.
        std::string held;
    };
    // Declared outside the loop because each kit is given a pointer to it.
    MemoryDisk unlabelled;
    const std::vector<Case> cases = {
        {"disk 1 where 2 is wanted", "A", "the source drive: A: holds KIT 1"},
        {"an empty second drive", "A,B", "the source drives: A: holds KIT 1, B: holds no disk with a label"},
    };
    for (const Case& c : cases) {
        MemoryKit kit;
        put_kit(kit);
        // The disk without a label is in B: for both rows. The first row names only A as a source,
        // so B: must not turn up in its message.
        dos::attach_medium(kit.services.disks, 'B', &unlabelled);
        kit.input = "kkkk";  // keys at hand, were any waited for
        EXPECT_EQ(kit.run({"--destination", "D:\\KIT", "--source", c.source, "--select", "all"}), 1) << c.what;
        // The run fails only when disk 2 is needed, so SMALL.LIB from disk 1 has been copied by
        // then. Matching the end of the screen shows that no prompt follows the message.
        EXPECT_TRUE(kit.screen.ends_with("Copying LIB\\SMALL.LIB...done.\n\nDistribution disk 2 (volume label KIT 2) "
                                         "is not in " + c.held + ".\n"))
            << c.what << "\n"
            << kit.screen;
    }
    MemoryKit kit;
    put_kit(kit);
    EXPECT_EQ(kit.run({"--destination", "D:\\KIT", "--source", "A,E", "--select", "all"}), 1);
    EXPECT_TRUE(kit.screen.ends_with("\nInvalid drive letter: E\n")) << kit.screen;
    // Drive A: holds disk 1, so a run that looked at each drive only when its turn came would have
    // made the destination by now.
    EXPECT_TRUE(kit.operations().empty());
}

TEST(InstallUnattended, TheDryRunListsAndWritesNothing) {
    MemoryKit kit;
    put_kit(kit);
    // Replaces the kit's list with one that adds three entries which cannot be copied: GONE.TXT is
    // not on the disk, LIB is a folder there, and ..\UP.TXT leads out of the destination.
    kit.put('1', "programs.dat",
            "kit\r\nREADME.TXT\t0000 1\r\nLIB\\SMALL.LIB\t0001 1\r\nGONE.TXT\t0000 1\r\nLIB\t0000 1\r\n..\\UP.TXT\t0000 1\r\n"
            "LIB\\NET.LIB\t0021 2\r\n");
    // The unusable entries are reported on the screen but do not make the dry run fail. Without
    // --source only drive A: is looked at, so disk 2 is not at hand.
    EXPECT_EQ(kit.run({"-d", "--dry-run", "--destination", "D:\\KIT", "--select", "all"}), 0);
    EXPECT_EQ(kit.errors, "");
    // The total counts README.TXT and LIB\SMALL.LIB, 8 + 6 = 14 bytes. The missing, folder and
    // refused entries are in neither count, and NET.LIB, whose size cannot be known, is counted
    // apart.
    EXPECT_EQ(kit.screen, banner +
                              "\n"
                              "\nQuillnet Dev Kit would be installed from A: to D:\\KIT (it does not exist yet and "
                              "would be made)\n"
                              "A dry run: nothing is written.\n"
                              "\nDisk 1 (KIT 1), in drive A:\n"
                              "           8  README.TXT\n"
                              "           6  LIB\\SMALL.LIB\n"
                              "     missing  GONE.TXT\n"
                              "     no file  LIB\n"
                              "     refused  ..\\UP.TXT\n"
                              "\nDisk 2 (KIT 2), not in the source drive now:\n"
                              "           ?  LIB\\NET.LIB\n"
                              "\nDisks needed: 1 2\n"
                              "2 files, 14 bytes, and 1 file on disks not at hand\n");
    EXPECT_TRUE(kit.operations().empty());
    // Disk 1 is read for its two lists only; the files' sizes must be had without reading them.
    EXPECT_EQ(kit.disks['1'].operations, (std::vector<std::string>{"read programs.dat", "read question.dat"}));

    MemoryKit one;
    put_kit(one);
    one.put('1', "programs.dat", "kit\r\nREADME.TXT\t0000 1\r\n");
    // With a single file on a disk at hand, the summary uses the singular and drops the part about
    // disks not at hand.
    EXPECT_EQ(one.run({"--dry-run", "--destination", "D:\\KIT", "--select", "all"}), 0);
    EXPECT_TRUE(one.screen.ends_with("\nDisks needed: 1\n1 file, 8 bytes\n")) << one.screen;
}

}  // namespace

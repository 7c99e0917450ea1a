// The built installer run without questions, over pipes whose input is
// closed at once: nobody answers, so any question or wait would show as an
// end of input. Disks are real folders behind drives of the environment.
#include "install_session.h"

#include "install_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Disk 1 behind A: and disk 2 behind B:, as folders.
void put_kit(const Kit& kit) {
    kit.put("DEVKIT 1", "question.dat", "Small model libraries\t0001 n\r\nNetwork library\t0020 n\r\n");
    kit.put("DEVKIT 1", "programs.dat", "devkit\r\nREADME.TXT\t0000 1\r\nLIB\\SMALL.LIB\t0001 1\r\nLIB\\NET.LIB\t0021 2\r\n");
    kit.put("DEVKIT 1", "README.TXT", "read me\n");
    kit.put("DEVKIT 1", "LIB/SMALL.LIB", std::string(300000, 's'));
    kit.put("DEVKIT 2", "LIB/NET.LIB", "network\n");
    set_mtime(kit.disks() / "DEVKIT 2/LIB/NET.LIB", 700000000, 123456789);
    kit.insert("DEVKIT 1");
}

SessionOptions two_drives(const Kit& kit) {
    SessionOptions options = kit.options();
    options.environment.emplace_back("QUILLNET_DRIVE_B", (kit.disks() / "DEVKIT 2").string());
    return options;
}

struct Ran {
    int status;
    std::string screen;
    std::string errors;
};

Ran run(const std::vector<std::string>& arguments, const SessionOptions& options) {
    Session session(arguments, options);
    int status = session.finish();
    return {status, session.transcript(), session.errors()};
}

TEST(InstallUnattendedProgram, HelpAndVersionAskNothing) {
    Kit kit;
    put_kit(kit);
    Ran help = run({"--help"}, kit.options());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.screen.starts_with("Usage: install [-d]\n")) << help.screen;
    EXPECT_NE(help.screen.find("--select NAME,..."), std::string::npos);
    Ran version = run({"--version"}, kit.options());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.screen, banner);
    EXPECT_TRUE(fs::is_empty(kit.hd()));
}

TEST(InstallUnattendedProgram, InstallsFromSeveralDrivesWithoutAQuestion) {
    Kit kit;
    put_kit(kit);
    Ran ran = run({"-d", "--destination", "D:\\KIT", "--source", "a:,B", "--select", "network-library"}, two_drives(kit));
    EXPECT_EQ(ran.status, 0) << ran.screen << ran.errors;
    EXPECT_EQ(ran.screen.find("? "), std::string::npos) << ran.screen;
    EXPECT_NE(ran.screen.find("Copying LIB\\SMALL.LIB...done.\n"), std::string::npos) << ran.screen;
    EXPECT_TRUE(without_trace(ran.screen)
                    .ends_with("\nDistribution disk 2 is in drive B:.\n\nCopying LIB\\NET.LIB...done.\nDone\n"))
        << ran.screen;
    EXPECT_EQ(files_below(kit.hd()),
              (std::vector<std::string>{"KIT/INSTALL.ERR", "KIT/LIB/NET.LIB", "KIT/LIB/SMALL.LIB", "KIT/README.TXT"}));
    EXPECT_EQ(read_file(kit.hd() / "KIT/LIB/SMALL.LIB"), std::string(300000, 's'));
    EXPECT_EQ(mtime_of(kit.hd() / "KIT/LIB/NET.LIB"), (Mtime{700000000, 123456789}));
    // New files are read-write for all the umask allows, as any program's.
    mode_t mask = umask(0);
    umask(mask);
    for (const char* name : {"KIT/INSTALL.ERR", "KIT/README.TXT", "KIT/LIB/NET.LIB"})
        EXPECT_EQ(fs::status(kit.hd() / name).permissions(), fs::perms(0666 & ~mask)) << name;
}

TEST(InstallUnattendedProgram, AMissingDiskEndsTheRunWithoutAWait) {
    Kit kit;
    put_kit(kit);
    Ran ran = run({"--destination", "D:\\KIT", "--select", "all"}, kit.options());
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.screen.ends_with(
        "\nDistribution disk 2 (volume label DEVKIT 2) is not in the source drive: A: holds DEVKIT 1.\n"))
        << ran.screen;
}

TEST(InstallUnattendedProgram, TheDryRunWritesNothing) {
    Kit kit;
    put_kit(kit);
    Ran ran = run({"-d", "--dry-run", "--destination", "D:\\NEW\\KIT", "--select", "all"}, kit.options());
    EXPECT_EQ(ran.status, 0) << ran.screen << ran.errors;
    EXPECT_NE(ran.screen.find("      300000  LIB\\SMALL.LIB\n"), std::string::npos) << ran.screen;
    EXPECT_NE(ran.screen.find("\nDisks needed: 1 2\n2 files, 300008 bytes, and 1 file on disks not at hand\n"),
              std::string::npos)
        << ran.screen;
    EXPECT_TRUE(fs::is_empty(kit.hd()));

    fs::create_directory(kit.hd() / "KIT");
    Ran again = run({"-d", "--dry-run", "--destination", "D:\\KIT", "--select", "all"}, kit.options());
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(fs::is_empty(kit.hd() / "KIT"));

    // Each disk's files are looked at in the drive that holds it.
    Ran both = run({"--dry-run", "--destination", "D:\\KIT", "--source", "a:,B", "--select", "all"}, two_drives(kit));
    EXPECT_EQ(both.status, 0) << both.screen << both.errors;
    EXPECT_TRUE(both.screen.ends_with("\nDisk 2 (DEVKIT 2), in drive B:\n           8  LIB\\NET.LIB\n"
                                      "\nDisks needed: 1 2\n3 files, 300016 bytes\n"))
        << both.screen;
    EXPECT_TRUE(fs::is_empty(kit.hd() / "KIT"));
}

// A first name that ends in a colon after no letter names no drive: it is a
// folder of the current directory.
TEST(InstallUnattendedProgram, AColonAfterNoLetterIsNoDrive) {
    Kit kit;
    put_kit(kit);
    fs::create_directory(kit.hd() / "1:");
    SessionOptions options = two_drives(kit);
    options.directory = kit.hd();
    Ran ran = run({"--destination", "1:\\KIT", "--source", "a:,B", "--select", "all"}, options);
    EXPECT_EQ(ran.status, 0) << ran.screen << ran.errors;
    EXPECT_EQ(files_below(kit.hd()),
              (std::vector<std::string>{"1:/KIT/LIB/NET.LIB", "1:/KIT/LIB/SMALL.LIB", "1:/KIT/README.TXT"}));
}

// A bare drive as the destination: the copies are joined to it with a
// backslash and so go to its root, while the log goes to its current
// directory, as in the dialogue.
TEST(InstallUnattendedProgram, ABareDriveKeepsTheLogInItsCurrentDirectory) {
    Kit kit;
    put_kit(kit);
    fs::create_directory(kit.hd() / "WORK");
    SessionOptions options = two_drives(kit);
    options.directory = kit.hd() / "WORK";
    Ran ran = run({"-d", "--destination", "D:", "--source", "a:,B", "--select", "all"}, options);
    EXPECT_EQ(ran.status, 0) << ran.screen << ran.errors;
    EXPECT_EQ(files_below(kit.hd()), (std::vector<std::string>{"LIB/NET.LIB", "LIB/SMALL.LIB", "README.TXT", "WORK/INSTALL.ERR"}));
}

TEST(InstallUnattendedProgram, ACommandLineItCannotRunIsRefused) {
    Kit kit;
    put_kit(kit);
    Ran ran = run({"--destination", "D:\\KIT", "--select", "all", "--source", "Q"}, kit.options());
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.screen.ends_with("Invalid drive letter: Q\n")) << ran.screen;
    Ran unknown = run({"--destination", "D:\\KIT", "--slect", "all"}, kit.options());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.screen, "");
    EXPECT_EQ(unknown.errors, "install: unknown argument '--slect' (install --help lists the options)\n");
    EXPECT_TRUE(fs::is_empty(kit.hd()));
}

}  // namespace

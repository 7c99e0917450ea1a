// install on hostile distributions: broken question.dat and programs.dat,
// thousands of lines, NUL bytes, huge numbers and very long paths. Every
// case runs the real dialogue through a pipe, ends with the right status and
// messages, copies exactly the files it should and writes nothing outside
// the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string install = INSTALL_PATH;

// Every file and folder below root, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(entry.path().lexically_relative(root).string());
    return names;
}

std::set<std::string> tree_outside(const fs::path& root, const fs::path& skipped) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        names.insert(it->path().lexically_relative(root).string());
    }
    return names;
}

std::string lines_of(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// Random bytes of every value but the tab: no line of it can name a disk.
std::string garbage_without_tabs(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& byte : text) {
        byte = static_cast<char>(random() & 0xFF);
        if (byte == '\t') byte = '\0';
    }
    return text;
}

std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& byte : text) byte = static_cast<char>(random() & 0xFF);
    return text;
}

struct Case {
    std::string name;
    std::function<std::string()> programs;   // programs.dat after its label line
    std::function<std::string()> questions;  // question.dat
    std::vector<std::string> disk_files;     // files on disk 1, as host paths
    // The answers after destination and drive: skip-or-not, the questions,
    // the change question and one key per disk.
    std::function<std::string()> answers;
    std::vector<std::string> screen;           // pieces of standard output, in order
    std::function<std::set<std::string>()> copied;  // the destination's tree afterwards
    int status = 0;                                 // 1 when a listed file could not be copied
};

// A file of 300 characters below a few levels of 60-character folders.
const std::string long_folder = std::string(60, 'D');
const std::string long_file = long_folder + "/" + long_folder + "/" + long_folder + "/" +
                              long_folder + "/" + std::string(50, 'F') + ".TXT";

std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::vector<std::string> many_files(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("DIR" + std::to_string(i % 10) + "/F" + std::to_string(i) + ".DAT");
    return names;
}

std::string entries_for(const std::vector<std::string>& files) {
    std::string text;
    for (const auto& file : files) text += with_backslashes(file) + "\t0 1\n";
    return text;
}

std::set<std::string> tree_of(const std::vector<std::string>& files) {
    std::set<std::string> names;
    for (const auto& file : files)
        for (fs::path p = file; !p.empty(); p = p.parent_path()) names.insert(p.string());
    return names;
}

std::vector<Case> cases() {
    return {
        {"ProgramsDatOfBinaryData",
         [] { return garbage_without_tabs(64 * 1024, 3); },
         [] { return std::string("Libraries\t0001 n\n"); },
         {},
         [] { return std::string("y\n"); },
         {"Do you want to skip", "Done\n"},
         [] { return std::set<std::string>{}; }},
        {"QuestionDatOfBinaryData",
         [] { return std::string("BIN\\A.EXE\t0 1\n"); },
         [] { return garbage(16 * 1024, 5); },
         {"BIN/A.EXE"},
         [] { return lines_of("n\n", 5000); },
         {"Copying BIN\\A.EXE...done.\n", "Done\n"},
         [] { return std::set<std::string>{"BIN", "BIN/A.EXE"}; }},
        {"LinesWithoutTabs",
         [] { return std::string("BIN\\A.EXE 0 1\nBIN\\B.EXE\t0 1\n"); },
         [] { return std::string("Small model libraries 0001 n\n"); },
         {"BIN/A.EXE", "BIN/B.EXE"},
         [] { return std::string("n\nn\nn\nx"); },
         {"Do you want the Small model libraries 0001 n\n [n]? ", "Copying BIN\\B.EXE...done.\n",
          "Done\n"},
         [] { return std::set<std::string>{"BIN", "BIN/B.EXE"}; }},
        // A flag number too large for its word selects like FFFF: only a
        // selection of every bit takes the file.
        {"HugeFlagNumbers",
         [] {
             return "BIN\\ALL.EXE\t" + std::string(24, 'F') + " 1\nBIN\\NONE.EXE\t0 1\n";
         },
         [] { return "Everything\t" + std::string(28, 'F') + " y\nModels\t0001 n\n"; },
         {"BIN/ALL.EXE", "BIN/NONE.EXE"},
         [] { return std::string("n\nn\ny\nn\nx"); },
         {"Copying BIN\\NONE.EXE...done.\n", "Done\n"},
         [] { return std::set<std::string>{"BIN", "BIN/NONE.EXE"}; }},
        {"ThousandsOfLines",
         [] { return entries_for(many_files(3000)); },
         [] { return lines_of("Some group\t0001 n\n", 1000); },
         many_files(3000),
         [] { return "n\n" + lines_of("n\n", 1000) + "n\nx"; },
         {"Copying DIR9\\F2999.DAT...done.\n", "Done\n"},
         [] { return tree_of(many_files(3000)); }},
        {"PathOfSeveralHundredCharacters",
         [] { return with_backslashes(long_file) + "\t0 1\n"; },
         [] { return std::string("Libraries\t0001 n\n"); },
         {long_file},
         [] { return std::string("y\nx"); },
         {"Copying " + with_backslashes(long_file) + "...done.\n", "Done\n"},
         [] { return tree_of({long_file}); }},
        {"NameTooLongForTheFileSystem",
         [] { return std::string(300, 'N') + "\t0 1\n"; },
         [] { return std::string("Libraries\t0001 n\n"); },
         {},
         [] { return std::string("y\nx"); },
         {"Can't\a copy file A:" + std::string(300, 'N') + ": ", "Done\n"},
         [] { return std::set<std::string>{}; },
         1},
        // A line ends at a NUL byte, as the data files were always read:
        // these lines name no disk and are never copied, and the name
        // behind the NUL cannot slip past the check for "..".
        {"NulBytesInLines",
         [] { return "..\0x\\EVIL.TXT\t0 1\nBIN\\A.EXE\0junk\t0 1\n"s; },
         [] { return std::string("Libraries\t0001 n\n"); },
         {"BIN/A.EXE"},
         [] { return std::string("y\nx"); },
         {"Do you want to skip", "Done\n"},
         [] { return std::set<std::string>{}; }},
    };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostileDistribution : public testing::TestWithParam<Case> {};

TEST_P(HostileDistribution, InstallsWhatItShould) {
    const Case& c = GetParam();
    ScratchDir dir;
    // Deep folders for both the distribution and the destination, so that
    // every path the installer forms runs to several hundred characters.
    fs::path base = dir.path();
    for (int i = 0; i < 3; ++i) base /= std::string(70, static_cast<char>('p' + i));
    fs::path disk = base / "DEVKIT 1";
    fs::path destination = base / "destination";
    fs::create_directories(disk);
    fs::create_directories(destination);
    write_file(disk / "programs.dat", "DEVKIT\n" + c.programs());
    write_file(disk / "question.dat", c.questions());
    for (const auto& file : c.disk_files) {
        fs::create_directories((disk / file).parent_path());
        write_file(disk / file, "contents of " + file + "\n");
    }
    std::set<std::string> outside_before = tree_outside(dir.path(), destination);

    RunResult r = run_program({install}, {.input = destination.string() + "\nA\n" + c.answers(),
                                          .directory = dir.path(),
                                          .environment = {{"QUILLNET_DRIVE_A", disk.string()}}});
    EXPECT_EQ(r.status, c.status) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    std::size_t at = 0;
    for (const auto& piece : c.screen) {
        std::size_t found = r.out.find(piece, at);
        EXPECT_NE(found, std::string::npos) << "missing: " << piece;
        if (found != std::string::npos) at = found + piece.size();
    }
    EXPECT_TRUE(r.out.ends_with("Done\n"));
    EXPECT_EQ(tree(destination), c.copied());
    EXPECT_EQ(tree_outside(dir.path(), destination), outside_before);
    for (const auto& file : c.copied()) {
        if (fs::is_regular_file(destination / file)) {
            EXPECT_EQ(read_file(destination / file), "contents of " + file + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, HostileDistribution, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// stubwright-migrate: renames the server procedures in a kit-style server's
// own sources to the names the modern dialect's header declares
// (NAME_V becomes NAME_V_svc), or with --dry-run shows the change as a
// unified diff and writes nothing.
#include "line_diff.h"
#include "server_procedures.h"
#include "source_file.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// fputs gets usage.data(), so this must view a whole string literal, whose null byte ends the
// text.
constexpr std::string_view usage =
    "usage: stubwright-migrate [--dry-run] file...\n"
    "Renames each server procedure NAME_V (a function whose last parameter is\n"
    "a struct svc_req *) to NAME_V_svc, the name stubwright --modern declares.\n"
    "  --dry-run   print the change as a unified diff; write nothing\n"
    "  --help      print this text\n"
    "  --version   print the version\n";

struct CommandLine {
    bool dry_run = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    // Cleared by an unknown option or by a run that names nothing to do. main looks at it before
    // help and version, so --help --bogus prints the usage to stderr and returns 1.
    bool valid = true;
};

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && arg == "--dry-run") {
            line.dry_run = true;
        } else if (!options_end && arg == "--help") {
            line.help = true;
        } else if (!options_end && arg == "--version") {
            line.version = true;
        } else if (!options_end && arg.starts_with('-') && arg.size() > 1) {
            // A lone - has size 1 and so falls through to the file names, as does -x once -- has
            // been seen.
            line.valid = false;
        } else {
            line.files.emplace_back(arg);
        }
    }
    // Help and version need no file; other runs without one are refused.
    if (line.files.empty() && !line.help && !line.version) line.valid = false;
    return line;
}

void report_error(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "stubwright-migrate: %s: %s\n", file.c_str(), reason.c_str());
}

// Migrates one file; false when it could not be read or replaced.
bool migrate(const std::string& file, bool dry_run) {
    SourceRead read = read_source(file);
    if (!read.text) {
        report_error(file, read.error);
        return false;
    }
    RenamedSource renamed = rename_server_procedures(*read.text);
    if (dry_run) {
        std::fputs(line_diff(*read.text, renamed.text, file, file).c_str(), stdout);
        return true;
    }
    // Stopping here keeps an unchanged file from being written anew, which would give it a new
    // inode and modification time.
    if (renamed.renames.empty()) {
        std::printf("%s: no server procedure to rename\n", file.c_str());
        return true;
    }
    if (std::optional<std::string> failure = replace_source(file, renamed.text)) {
        report_error(file, *failure);
        return false;
    }
    // Printed after the replacement succeeded, so a listed rename is in the file. The line number
    // comes from the text as read and still holds afterwards, since adding _svc moves no line.
    for (const ProcedureRename& rename : renamed.renames)
        std::printf("%s:%zu: %s -> %s_svc\n", file.c_str(), rename.line, rename.name.c_str(), rename.name.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line = parse_command_line(argc, argv);
    if (!line.valid) {
        std::fputs(usage.data(), stderr);
        return 1;
    }
    if (line.help) {
        std::fputs(usage.data(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("stubwright-migrate %s\n", STUBWRIGHT_VERSION);
        return 0;
    }
    bool all_done = true;
    // migrate stands to the left of && so that it runs for each file; with all_done first, one
    // failure would skip the files after it.
    for (const std::string& file : line.files) all_done = migrate(file, line.dry_run) && all_done;
    return all_done ? 0 : 1;
}

// The installer's run record and its stages: start-up (startup.cpp), the
// component questions (components.cpp), the file list and the disk walk
// (disks.cpp), file copying (copying.cpp); below them the prompts and
// reports (prompts.cpp) and the data files' lines (data_lines.cpp). Each
// stage gets the record of the run and says how it ended; only
// run_installer decides how the program ends. Everything below the
// dialogue goes through the console and the DOS services layer.
#pragma once

#include "console.h"
#include "dos_services.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One line of question.dat.
struct Question {
    std::string text;
    std::uint16_t flags = 0;
    char default_answer = '\0';
};

// One entry line of programs.dat.
struct FileEntry {
    std::string path;
    std::uint16_t flags = 0;
    char disk = '\0';
};

// The directory last handed to make_directory_chain, or the prefix whose
// creation failed, with its reason.
struct LastDirectory {
    std::string path;
    bool failed = false;
    std::string reason;
};

// Everything one run of the installer knows.
struct Installation {
    Console console;
    bool debug_mode = false;
    std::string destination_dir;  // as typed, "." when nothing was typed
    bool drive_only = false;      // destination_dir is a bare drive ("C:")
    char source_drive = 'A';
    dos::File log;                // INSTALL.ERR, in debug mode only
    std::vector<Question> question_table;
    std::uint32_t selection = 0;
    std::vector<FileEntry> file_table;
    std::string expected_label;
    LastDirectory last_directory;
    int failed_files = 0;         // could not be copied whole, with their stamp
};

// How a stage ended.
enum class Stage {
    go_on,         // the run goes on
    declined,      // the user declined; the run ends with status 0
    refused,       // a refusal or failure, already reported; status 1
    end_of_input,  // the input ended at a prompt; status 1
};

// Runs the whole dialogue; the exit status.
int run_installer(Installation& run, const std::vector<std::string>& arguments);

// Prompts and reports.
std::optional<std::string> prompt_line(Installation& run, const std::string& prompt);
enum class Answer { no, yes, backspace, end_of_input };
Answer ask_yes_no(Installation& run, const std::string& question, bool default_yes);
// A backspace answer counts as yes, as it always has.
inline bool agreed(Answer answer) { return answer == Answer::yes || answer == Answer::backspace; }
// The C library's error print: text, ": ", the system's text for the last
// error and a line end, on standard error.
void report_system_error(Installation& run, std::string_view text);
void write_log(Installation& run, const std::string& line);

// The lines of the data files.
struct DataLine {
    std::string text;
    std::uint16_t flags = 0;
    char mark = '\0';
};
// One line of question.dat or programs.dat, parsed as "%[^\t] %x %c".
DataLine parse_data_line(const std::string& line);
// The lines of a text, each with its line end (a last line may lack one).
std::vector<std::string> split_lines(const std::string& content);
// The lines of a data file in the current directory of the source drive
// ("A:question.dat"); none, reported, when it cannot be read.
std::optional<std::vector<std::string>> read_distribution_lines(Installation& run, const char* file_name);

// Component questions and selection.
std::uint32_t widened_flags(std::uint16_t flags);
bool is_selected(std::uint32_t selection, std::uint16_t flags);
bool touches_selection(std::uint32_t selection, std::uint16_t flags);
// Reads question.dat from the source drive into the question table.
Stage read_questions(Installation& run);
Stage choose_components(Installation& run);

// File list and distribution disks.
Stage read_file_list(Installation& run);
Stage install_files(Installation& run);
std::optional<std::string> read_volume_label(char drive);
void remove_char(std::string& text, char c);

// File copying and directories.
enum class Copied { copied, failed, no_directory };
Copied copy_file(Installation& run, const FileEntry& entry);
// True when the directory and every level above it exist or were made.
bool make_directory_chain(Installation& run, const std::string& directory);
std::string join_destination(const std::string& destination_dir, const std::string& path);

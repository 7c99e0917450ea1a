// The installer's program-wide state and the operations its parts share:
// start-up and prompts (startup.cpp), component questions (components.cpp),
// the file list and the disk walk (disks.cpp), file copying (copying.cpp).
// Everything below the dialogue goes through the DOS services layer.
#pragma once

#include "dos_services.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Start-up and prompts.
extern bool debug_mode;
extern std::string destination_dir;
extern bool drive_only;
extern char source_drive;
extern dos::TextStream log_stream;

int run_installer(int argc, char** argv);
std::string prompt_line(const std::string& prompt);
// 1 for yes, 0 for no, -1 for an answer that starts with a backspace.
int ask_yes_no(const std::string& question, int default_answer);
[[noreturn]] void abort_at_end_of_input();
[[noreturn]] void abort_out_of_memory();

// Component questions and selection.
struct Question {
    std::string text;
    std::uint16_t flags = 0;
    char default_answer = '\0';
};
extern std::vector<Question> question_table;
extern std::uint32_t selection;

// One line of question.dat or programs.dat, parsed as "%[^\t] %x %c".
struct DataLine {
    std::string text;
    std::uint16_t flags = 0;
    char mark = '\0';
};
DataLine parse_data_line(const std::string& line);
// The lines of a text, each with its line end (a last line may lack one).
std::vector<std::string> split_lines(const std::string& content);
// The lines of a data file in the current directory of the source drive
// ("A:question.dat"); a file that cannot be read ends the run with the
// system-error report for its name.
std::vector<std::string> read_distribution_lines(const char* file_name);

std::uint32_t widened_flags(std::uint16_t flags);
bool is_selected(std::uint16_t flags);
bool touches_selection(std::uint16_t flags);
// Reads question.dat from the source drive into question_table.
void read_questions();
std::uint32_t ask_questions();
void choose_components();

// File list and distribution disks.
struct FileEntry {
    std::string path;
    std::uint16_t flags = 0;
    char disk = '\0';
};
extern std::vector<FileEntry> file_table;
extern std::string expected_label;

void read_file_list();
void install_files();
std::optional<std::string> read_volume_label(char drive);
void remove_char(std::string& text, char c);

// File copying and directories.
int copy_file(const FileEntry& entry);
int make_directory_chain(const std::string& directory);
int copy_file_time(int from, int to);
std::string join_destination(const std::string& path);

// The installer's run record and its stages: start-up (startup.cpp), the
// component questions (components.cpp), the file list and the disk walk
// (disks.cpp), file copying (copying.cpp); below them the prompts and
// reports (prompts.cpp) and the data files' lines (data_lines.cpp). Each
// stage gets the services (services.h) and the record of the run and says
// how it ended; only run_installer decides how the program ends.
#pragma once

#include "services.h"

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

// How the file groups are chosen: by the questions, or on the command line.
enum class Choice { ask, all, defaults, named };

// What the command line asks for. A line with none of the options below
// the kit's two words means what it always meant; one with any of them is a
// run without questions (command_line.cpp).
struct Options {
    bool version_only = false;  // "-version" alone, or --version: the banner, and nothing else
    bool debug_mode = false;    // "-d" first: the log and the per-file trace
    bool help = false;          // --help
    bool unattended = false;    // every answer is on the command line
    bool dry_run = false;       // list what would be copied, write nothing
    std::string destination;
    std::vector<char> source_drives;  // where the disks are looked for; none: the kit's drive
    Choice choice = Choice::ask;
    std::vector<std::string> chosen_names;  // question names (question_name) for Choice::named
    std::string refusal;        // why the command line cannot be run; empty when it can
};
Options parse_command_line(const std::vector<std::string>& arguments);
// The text of --help.
extern const char* const usage_text;
// The name --select knows a question by: its text in lower case, each run
// of characters other than letters and digits one hyphen, none at the ends.
std::string question_name(const std::string& text);

// Everything one run of the installer knows.
struct Installation {
    Options options;
    std::string destination_dir;  // as typed, "." when nothing was typed
    bool drive_only = false;      // destination_dir is a bare drive ("C:")
    char source_drive = 'A';
    dos::File log;                // INSTALL.ERR, in debug mode only
    std::string log_path;
    std::string log_pending;      // lines not yet written, above all on a full disk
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
    too_long,      // an answer longer than any can be; status 1
};

// Runs the whole dialogue; the exit status.
int run_installer(Services& services, Installation& run, const std::vector<std::string>& arguments);

// Start-up stages that a run without questions shares with the dialogue.
// The destination tested, and made when missing (asked first in the
// dialogue).
Stage settle_destination(Services& services, Installation& run);
// The distribution drive the dialogue offers: the current drive when it is
// A: or B:, else A:.
char offered_source_drive(Services& services);
Stage open_log(Services& services, Installation& run);
void print_installed_from(Services& services, const Installation& run);

// A run whose answers are all on the command line (unattended.cpp).
Stage run_unattended(Services& services, Installation& run);
// The selection the command line chose, from the question table; refused,
// with the known names, when it names a question there is not.
Stage take_chosen_groups(Services& services, Installation& run);
// The list of chosen groups and the summary line that fills in what was
// left open, as after a pass of questions.
void show_selection(Services& services, Installation& run);
// Whether a volume label names that disk of the kit: the expected name, a
// blank and the disk's number.
bool label_names_disk(const std::string& label, const std::string& expected, char disk);
// Finds the disk among the source drives, without a wait; refused, naming
// the disk, when none holds it.
Stage find_disk(Services& services, Installation& run, char disk);
// Lists what would be copied and from which disks (dry_run.cpp).
Stage list_dry_run(Services& services, Installation& run);

// Prompts and reports.
// A typed line, or how the input ended instead.
struct Typed {
    Input input = Input::ended;
    std::string text;
};
Typed prompt_line(Services& services, const std::string& prompt);
enum class Answer { no, yes, backspace, end_of_input, too_long };
Answer ask_yes_no(Services& services, const std::string& question, bool default_yes);
// A backspace answer counts as yes, as it always has.
inline bool agreed(Answer answer) { return answer == Answer::yes || answer == Answer::backspace; }
// Whether the input ended instead of giving an answer, and how the stage
// then ends.
inline bool ended(Answer answer) { return answer == Answer::end_of_input || answer == Answer::too_long; }
inline Stage stage_of(Answer answer) { return answer == Answer::too_long ? Stage::too_long : Stage::end_of_input; }
inline Stage stage_of(Input input) { return input == Input::too_long ? Stage::too_long : Stage::end_of_input; }
// The C library's error print: the file, ": ", the reason and a line end,
// on standard error.
void report_system_error(Services& services, const dos::Error& error);
// Appends a line to the log when it is open; what cannot be written yet
// stays pending and goes first at the next try.
void write_log(Services& services, Installation& run, const std::string& line);
void flush_log(Installation& run);
// Writes what is pending and closes the log; false when some of it could
// not be written (said on standard error).
bool close_log(Services& services, Installation& run);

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
std::optional<std::vector<std::string>> read_distribution_lines(Services& services, Installation& run,
                                                                const char* file_name);

// Component questions and selection.
std::uint32_t widened_flags(std::uint16_t flags);
bool is_selected(std::uint32_t selection, std::uint16_t flags);
bool touches_selection(std::uint32_t selection, std::uint16_t flags);
// The question table from the lines of question.dat.
void take_questions(Installation& run, const std::vector<std::string>& lines);
// Reads question.dat from the source drive into the question table.
Stage read_questions(Services& services, Installation& run);
Stage choose_components(Services& services, Installation& run);

// File list and distribution disks.
// The expected label and the file table from the lines of programs.dat.
void take_file_list(Installation& run, const std::vector<std::string>& lines);
Stage read_file_list(Services& services, Installation& run);
Stage install_files(Services& services, Installation& run);
std::optional<std::string> read_volume_label(Services& services, char drive);
void remove_char(std::string& text, char c);

// File copying and directories.
enum class Copied { copied, failed, no_directory };
Copied copy_file(Services& services, Installation& run, const FileEntry& entry);
// The entry's DOS path on the source drive ("A:LIB\X.LIB").
std::string source_path(const Installation& run, const FileEntry& entry);
// False for a path of the file list that names a drive or climbs with "..".
bool stays_in_destination(const std::string& path);
// True when the directory and every level above it exist or were made.
bool make_directory_chain(Services& services, Installation& run, const std::string& directory);
std::string join_destination(const std::string& destination_dir, const std::string& path);

// The installer's run: banner, command line, destination and drive
// dialogue, creation of the destination, debug log, and the end.
#include "installer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

bool debug_mode = false;
std::string destination_dir;
bool drive_only = false;
char source_drive = 'A';
dos::TextStream log_stream;

namespace {

constexpr const char* log_name = "INSTALL.ERR";

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

void print_banner() {
    print("Quillnet Dev Kit INSTALL Utility Version 2.21\n");
    print("Copyright (C) Quillnet. All rights reserved.\n");
}

bool is_bare_drive(const std::string& text) { return text.size() == 2 && text[1] == ':'; }

// -1 when the user declines, 1 when there is no directory part, 0 when the
// directories have been made.
int create_target_dir() {
    if (ask_yes_no("\nTarget directory " + destination_dir + " doesn't exist, want to create it [y]", 1) == 0)
        return -1;
    for (char& c : destination_dir)
        if (c == '/') c = '\\';
    if (!destination_dir.empty() && destination_dir.back() == '\\') destination_dir.pop_back();

    // Every missing level above the last one; an empty prefix (a path from
    // the root) or a bare drive is nothing to make.
    for (std::size_t at = destination_dir.find('\\'); at != std::string::npos;
         at = destination_dir.find('\\', at + 1)) {
        std::string prefix = destination_dir.substr(0, at);
        if (prefix.empty() || is_bare_drive(prefix)) continue;
        if (!dos::path_exists(prefix)) dos::make_directory(prefix);
    }
    if (destination_dir.find('\\') == std::string::npos) {
        print("No path entered\n");
        dos::path_exists(destination_dir);
        dos::report_system_error(destination_dir);
        return 1;
    }
    if (!dos::path_exists(destination_dir)) dos::make_directory(destination_dir);
    return 0;
}

void ask_destination() {
    std::string answer = prompt_line("Destination directory drive [and path]: ");
    destination_dir = answer.empty() ? std::string(".") : std::move(answer);
    drive_only = is_bare_drive(destination_dir);
}

void ask_source_drive() {
    int current = dos::current_drive();
    int count = dos::logical_drive_count();
    char offered = current <= 1 ? static_cast<char>('A' + current) : 'A';
    std::printf("Which drive is the Quillnet Dev Kit distribution in [%c:]? ", offered);
    std::string answer = prompt_line("");
    if (answer.empty()) {
        source_drive = offered;
        return;
    }
    char letter = answer[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'A' + count - 1) {
        std::printf("Invalid drive letter: %c\n", answer[0]);
        std::exit(1);
    }
    source_drive = letter;
}

void settle_destination() {
    if (drive_only) return;
    dos::PathStatus status = dos::path_status(destination_dir);
    if (status.exists) {
        if (status.is_directory) return;
        std::printf("'%s is not a directory.", destination_dir.c_str());
        std::exit(1);
    }
    switch (create_target_dir()) {
    case -1:
        std::printf("\nTarget Directory %s not created, exiting...\n", destination_dir.c_str());
        std::exit(0);
    case 1:
        std::exit(1);
    default:
        break;
    }
}

void open_log() {
    std::string path = destination_dir + (drive_only ? "" : "\\") + log_name;
    log_stream = dos::create_text_file(path);
    if (!log_stream) {
        dos::report_system_error(path);
        std::exit(1);
    }
}

}  // namespace

std::string prompt_line(const std::string& prompt) {
    print(prompt);
    std::string line;
    if (!dos::read_console_line(line)) abort_at_end_of_input();
    return line;
}

int ask_yes_no(const std::string& question, int default_answer) {
    for (;;) {
        std::printf("%s? ", question.c_str());
        std::string answer;
        if (!dos::read_console_line(answer)) abort_at_end_of_input();
        if (answer.empty()) return default_answer;
        switch (answer[0]) {
        case 'n':
        case 'N':
            return 0;
        case 'y':
        case 'Y':
            return 1;
        case '\b':
            return -1;
        default:
            break;
        }
    }
}

void abort_at_end_of_input() {
    print("End of file!\n\tAborting.\n");
    std::exit(1);
}

void abort_out_of_memory() {
    print("Ran out of memory for malloc\n");
    std::exit(1);
}

int run_installer(int argc, char** argv) {
    print_banner();
    if (argc == 2 && std::strcmp(argv[1], "-version") == 0) return 0;
    if (argc >= 2 && std::strcmp(argv[1], "-d") == 0) debug_mode = true;
    if (debug_mode) std::printf("\nDebug Mode: creating %s in Target Directory.\n", log_name);
    print("\n");

    ask_destination();
    ask_source_drive();
    settle_destination();
    std::printf("\nQuillnet Dev Kit will be installed from %c: to %s\n\n", source_drive,
                destination_dir.c_str());
    print("one moment please...\n");

    try {
        read_file_list();
    } catch (const std::bad_alloc&) {
        abort_out_of_memory();
    }
    if (debug_mode) open_log();
    try {
        choose_components();
    } catch (const std::bad_alloc&) {
        abort_out_of_memory();
    }
    install_files();

    log_stream.reset();
    print("Done\n");
    return 0;
}

// The installer's run: banner, command line, destination and drive
// dialogue, creation of the destination, debug log, and the end.
#include "installer.h"

#include <new>

namespace {

constexpr const char* log_name = "INSTALL.ERR";

void print_banner(Installation& run) {
    run.console.show("Quillnet Dev Kit INSTALL Utility Version 2.21\n");
    run.console.show("Copyright (C) Quillnet. All rights reserved.\n");
}

bool is_bare_drive(const std::string& text) { return text.size() == 2 && text[1] == ':'; }

// Every missing level of the destination is made; a destination without a
// directory part cannot be.
Stage create_target_dir(Installation& run) {
    Answer answer = ask_yes_no(
        run, "\nTarget directory " + run.destination_dir + " doesn't exist, want to create it [y]", true);
    if (answer == Answer::end_of_input) return Stage::end_of_input;
    if (!agreed(answer)) return Stage::declined;
    std::string& destination = run.destination_dir;
    for (char& c : destination)
        if (c == '/') c = '\\';
    if (!destination.empty() && destination.back() == '\\') destination.pop_back();
    dos::set_destination(destination);

    // Every missing level above the last one; an empty prefix (a path from
    // the root) or a bare drive is nothing to make.
    for (std::size_t at = destination.find('\\'); at != std::string::npos; at = destination.find('\\', at + 1)) {
        std::string prefix = destination.substr(0, at);
        if (prefix.empty() || is_bare_drive(prefix)) continue;
        if (!dos::path_exists(prefix)) dos::make_directory(prefix);
    }
    if (destination.find('\\') == std::string::npos) {
        run.console.show("No path entered\n");
        dos::path_exists(destination);
        report_system_error(run, destination);
        return Stage::refused;
    }
    if (!dos::path_exists(destination)) dos::make_directory(destination);
    return Stage::go_on;
}

Stage ask_destination(Installation& run) {
    auto answer = prompt_line(run, "Destination directory drive [and path]: ");
    if (!answer) return Stage::end_of_input;
    run.destination_dir = answer->empty() ? std::string(".") : std::move(*answer);
    run.drive_only = is_bare_drive(run.destination_dir);
    dos::set_destination(run.destination_dir);
    return Stage::go_on;
}

Stage ask_source_drive(Installation& run) {
    int current = dos::current_drive();
    int count = dos::logical_drive_count();
    char offered = current <= 1 ? static_cast<char>('A' + current) : 'A';
    auto answer = prompt_line(run, formatted("Which drive is the Quillnet Dev Kit distribution in [%c:]? ", offered));
    if (!answer) return Stage::end_of_input;
    if (answer->empty()) {
        run.source_drive = offered;
        return Stage::go_on;
    }
    char letter = (*answer)[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'A' + count - 1) {
        run.console.show(formatted("Invalid drive letter: %c\n", (*answer)[0]));
        return Stage::refused;
    }
    run.source_drive = letter;
    return Stage::go_on;
}

Stage settle_destination(Installation& run) {
    // A relative destination would be taken from the root of the drive.
    if (dos::lies_in_lost_directory(run.destination_dir)) {
        run.console.show(formatted("\nThe current directory no longer exists, so %s cannot be found.\n",
                                   run.destination_dir.c_str()));
        return Stage::refused;
    }
    if (run.drive_only) return Stage::go_on;
    dos::PathStatus status = dos::path_status(run.destination_dir);
    if (status.exists) {
        if (status.is_directory) return Stage::go_on;
        run.console.show(formatted("'%s is not a directory.", run.destination_dir.c_str()));
        return Stage::refused;
    }
    Stage created = create_target_dir(run);
    if (created == Stage::declined)
        run.console.show(formatted("\nTarget Directory %s not created, exiting...\n", run.destination_dir.c_str()));
    return created;
}

Stage open_log(Installation& run) {
    std::string path = run.destination_dir + (run.drive_only ? "" : "\\") + log_name;
    run.log = dos::create_log(path);
    if (!run.log) {
        report_system_error(run, path);
        return Stage::refused;
    }
    return Stage::go_on;
}

Stage run_stages(Installation& run, const std::vector<std::string>& arguments) {
    print_banner(run);
    if (arguments.size() == 1 && arguments[0] == "-version") return Stage::declined;
    run.debug_mode = !arguments.empty() && arguments[0] == "-d";
    if (run.debug_mode) run.console.show(formatted("\nDebug Mode: creating %s in Target Directory.\n", log_name));
    run.console.show("\n");

    for (Stage (*stage)(Installation&) : {ask_destination, ask_source_drive, settle_destination})
        if (Stage ended = stage(run); ended != Stage::go_on) return ended;
    run.console.show(formatted("\nQuillnet Dev Kit will be installed from %c: to %s\n\n", run.source_drive,
                               run.destination_dir.c_str()));
    run.console.show("one moment please...\n");

    if (Stage ended = read_file_list(run); ended != Stage::go_on) return ended;
    if (run.debug_mode)
        if (Stage ended = open_log(run); ended != Stage::go_on) return ended;
    if (Stage ended = choose_components(run); ended != Stage::go_on) return ended;
    return install_files(run);
}

}  // namespace

int run_installer(Installation& run, const std::vector<std::string>& arguments) {
    Stage ended;
    try {
        ended = run_stages(run, arguments);
    } catch (const std::bad_alloc&) {
        run.console.show("Ran out of memory for malloc\n");
        ended = Stage::refused;
    }
    dos::close_file(run.log);
    switch (ended) {
    case Stage::go_on:
        run.console.show("Done\n");
        return run.failed_files == 0 ? 0 : 1;
    case Stage::declined:
        return 0;
    case Stage::end_of_input:
        run.console.show("End of file!\n\tAborting.\n");
        return 1;
    case Stage::refused:
        break;
    }
    return 1;
}

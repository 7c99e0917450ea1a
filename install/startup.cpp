// The installer's run: banner, command line, destination and drive
// dialogue, creation of the destination, debug log, and the end.
#include "installer.h"

#include <cerrno>
#include <new>

namespace {

constexpr const char* log_name = "INSTALL.ERR";

void print_banner(Services& services) {
    services.terminal.show("Quillnet Dev Kit INSTALL Utility Version 2.21\n");
    services.terminal.show("Copyright (C) Quillnet. All rights reserved.\n");
}

// Just the shape is tested: "C:" fits, "C:\" and "C" do not, and the character before the colon
// may be anything.
bool is_bare_drive(const std::string& text) { return text.size() == 2 && text[1] == ':'; }

// Every missing level of the destination is made; a destination without a
// directory part cannot be.
Stage create_target_dir(Services& services, Installation& run) {
    // A run without questions was told where to install: the answer is yes.
    Answer answer = run.options.unattended
                        ? Answer::yes
                        : ask_yes_no(services,
                                     "\nTarget directory " + run.destination_dir + " doesn't exist, want to create it [y]",
                                     true);
    // Tested before agreement, since a declined run ends with status 0 and an input that ended or
    // was too long must not.
    if (ended(answer)) return stage_of(answer);
    if (!agreed(answer)) return Stage::declined;
    std::string& destination = run.destination_dir;
    for (char& c : destination)
        if (c == '/') c = '\\';
    // After this the last name stands without a separator, and open_log can add its own. "C:\"
    // becomes "C:" and is refused below as no path.
    if (!destination.empty() && destination.back() == '\\') destination.pop_back();
    dos::Disks& disks = services.disks;
    dos::set_destination(disks, destination);

    // Every missing level above the last one; an empty prefix (a path from
    // the root) or a bare drive is nothing to make.
    for (std::size_t at = destination.find('\\'); at != std::string::npos; at = destination.find('\\', at + 1)) {
        // For C:\TOOLS\BIN the prefixes are C:, which is skipped, and C:\TOOLS; the full path is
        // left to the last make_directory.
        std::string prefix = destination.substr(0, at);
        if (prefix.empty() || is_bare_drive(prefix)) continue;
        if (!dos::path_status(disks, prefix)) dos::make_directory(disks, prefix);
    }
    auto status = dos::path_status(disks, destination);
    if (destination.find('\\') == std::string::npos) {
        services.terminal.show("No path entered\n");
        // The error is the one path_status gave; when the path was found there is none, so EEXIST
        // stands in.
        dos::Error error = status ? dos::system_error(EEXIST) : status.error();
        error.file = destination;
        report_system_error(services, error);
        return Stage::refused;
    }
    if (!status) dos::make_directory(disks, destination);
    return Stage::go_on;
}

Stage ask_destination(Services& services, Installation& run) {
    Typed answer = prompt_line(services, "Destination directory drive [and path]: ");
    if (answer.input != Input::line) return stage_of(answer.input);
    run.destination_dir = answer.text.empty() ? std::string(".") : std::move(answer.text);
    // Later stages rely on this flag: a bare drive is neither looked up nor created, and its log
    // path gets no backslash.
    run.drive_only = is_bare_drive(run.destination_dir);
    dos::set_destination(services.disks, run.destination_dir);
    return Stage::go_on;
}

Stage ask_source_drive(Services& services, Installation& run) {
    int count = dos::logical_drive_count(services.disks);
    char offered = offered_source_drive(services);
    Typed answer =
        prompt_line(services, formatted("Which drive is the Quillnet Dev Kit distribution in [%c:]? ", offered));
    if (answer.input != Input::line) return stage_of(answer.input);
    if (answer.text.empty()) {
        run.source_drive = offered;
        return Stage::go_on;
    }
    char letter = answer.text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // With a count of 3 the letters A to C pass and D is refused. The comparison needs the upper
    // case made above.
    if (letter < 'A' || letter > 'A' + count - 1) {
        services.terminal.show(formatted("Invalid drive letter: %c\n", answer.text[0]));
        return Stage::refused;
    }
    run.source_drive = letter;
    return Stage::go_on;
}

}  // namespace

// Drive numbers start at 0 for A. With A or B current, that drive is offered; with drive 2 (C) or
// above, A is.
char offered_source_drive(Services& services) {
    int current = dos::current_drive(services.disks);
    return current <= 1 ? static_cast<char>('A' + current) : 'A';
}

Stage settle_destination(Services& services, Installation& run) {
    // A relative destination would be taken from the root of the drive.
    if (dos::lies_in_lost_directory(services.disks, run.destination_dir)) {
        services.terminal.show(formatted("\nThe current directory no longer exists, so %s cannot be found.\n",
                                         run.destination_dir.c_str()));
        return Stage::refused;
    }
    if (run.drive_only) return Stage::go_on;
    if (auto status = dos::path_status(services.disks, run.destination_dir)) {
        if (status->is_directory) return Stage::go_on;
        services.terminal.show(formatted("'%s is not a directory.", run.destination_dir.c_str()));
        return Stage::refused;
    }
    Stage created = create_target_dir(services, run);
    if (created == Stage::declined)
        services.terminal.show(
            formatted("\nTarget Directory %s not created, exiting...\n", run.destination_dir.c_str()));
    return created;
}

Stage open_log(Services& services, Installation& run) {
    // C:\TOOLS gives C:\TOOLS\INSTALL.ERR, while D: gives D:INSTALL.ERR, which DOS takes from the
    // current directory of that drive.
    std::string path = run.destination_dir + (run.drive_only ? "" : "\\") + log_name;
    auto log = dos::create_log(services.disks, path);
    if (!log) {
        report_system_error(services, log.error());
        return Stage::refused;
    }
    // While run.log is empty, write_log drops its lines and close_log reports success, so both may
    // be called in a run without a log.
    run.log = *log;
    run.log_path = path;
    return Stage::go_on;
}

void print_installed_from(Services& services, const Installation& run) {
    services.terminal.show(formatted("\nQuillnet Dev Kit will be installed from %c: to %s\n\n", run.source_drive,
                                     run.destination_dir.c_str()));
}

namespace {

// Each stage returns go_on or the reason to stop, and the first reason ends the run at once. Help,
// a bad command line and the version are dealt with before any question is asked.
Stage run_stages(Services& services, Installation& run, const std::vector<std::string>& arguments) {
    run.options = parse_command_line(arguments);
    if (run.options.help) {
        services.terminal.show(usage_text);
        // Declined doubles as the quiet ending with status 0, here and for the version.
        return Stage::declined;
    }
    if (!run.options.refusal.empty()) {
        services.terminal.show_error("install: " + run.options.refusal + " (install --help lists the options)\n");
        return Stage::refused;
    }
    print_banner(services);
    if (run.options.version_only) return Stage::declined;
    // In run_unattended a dry run returns before open_log, so the file must not be announced.
    if (run.options.debug_mode && !run.options.dry_run)
        services.terminal.show(formatted("\nDebug Mode: creating %s in Target Directory.\n", log_name));
    services.terminal.show("\n");
    if (run.options.unattended) return run_unattended(services, run);

    // The two questions come first, because settle_destination may create a directory and so is
    // left until both answers have been accepted.
    for (Stage (*stage)(Services&, Installation&) : {ask_destination, ask_source_drive, settle_destination})
        if (Stage ended = stage(services, run); ended != Stage::go_on) return ended;
    print_installed_from(services, run);
    services.terminal.show("one moment please...\n");

    if (Stage ended = read_file_list(services, run); ended != Stage::go_on) return ended;
    // Opened only after settle_destination, since the log lies in the destination directory.
    if (run.options.debug_mode)
        if (Stage ended = open_log(services, run); ended != Stage::go_on) return ended;
    if (Stage ended = choose_components(services, run); ended != Stage::go_on) return ended;
    return install_files(services, run);
}

// Says how the run ended; its exit status.
int end_of_run(Services& services, const Installation& run, Stage ended) {
    switch (ended) {
    case Stage::go_on:
        services.terminal.show("Done\n");
        // Reaching the end is not enough for status 0: one failed file makes it 1.
        return run.failed_files == 0 ? 0 : 1;
    case Stage::declined:
        return 0;
    case Stage::end_of_input:
        services.terminal.show("End of file!\n\tAborting.\n");
        return 1;
    case Stage::too_long:
        services.terminal.show(formatted("Answer longer than %zu characters!\n\tAborting.\n", longest_answer));
        return 1;
    case Stage::refused:
        break;
    }
    return 1;
}

}  // namespace

int run_installer(Services& services, Installation& run, const std::vector<std::string>& arguments) {
    Stage ended;
    // Running out of memory becomes a refused stage here, so the log is still closed and the
    // caller gets status 1.
    try {
        ended = run_stages(services, run, arguments);
    } catch (const std::bad_alloc&) {
        services.terminal.show("Ran out of memory for malloc\n");
        ended = Stage::refused;
    }
    // Closed before the last message but counted after it: a log that could not be written turns
    // even status 0 into 1.
    bool log_whole = close_log(services, run);
    int status = end_of_run(services, run, ended);
    // A screen that could not be written, above all a full disk behind
    // standard output, is a failed run.
    if (services.terminal.screen_failure)
        if (auto failure = services.terminal.screen_failure()) {
            services.terminal.show_error("Couldn't write standard output: " + *failure + "\n");
            status = 1;
        }
    return log_whole ? status : 1;
}

// The two console input operations of every dialogue of the installer, and
// its reports: the system-error print and the debug log.
#include "installer.h"

// Callers must test input before they use text, which holds an answer only for Input::line.
Typed prompt_line(Services& services, const std::string& prompt) {
    services.terminal.show(prompt);
    Typed typed;
    typed.input = services.terminal.read_line(typed.text);
    return typed;
}

// Only the first character decides: "yes" and "Yellow" both mean yes, and "maybe" puts the
// question again. Input that ended or was too long leaves the loop at once instead of being asked
// for again.
Answer ask_yes_no(Services& services, const std::string& question, bool default_yes) {
    for (;;) {
        services.terminal.show(question + "? ");
        std::string answer;
        switch (services.terminal.read_line(answer)) {
        case Input::ended:
            return Answer::end_of_input;
        case Input::too_long:
            return Answer::too_long;
        case Input::line:
            break;
        }
        if (answer.empty()) return default_yes ? Answer::yes : Answer::no;
        switch (answer[0]) {
        case 'n':
        case 'N':
            return Answer::no;
        case 'y':
        case 'Y':
            return Answer::yes;
        case '\b':
            return Answer::backspace;
        default:
            break;
        }
    }
}

void report_system_error(Services& services, const dos::Error& error) {
    services.terminal.show_error(error.file + ": " + error.reason + "\n");
}

void write_log(Services&, Installation& run, const std::string& line) {
    if (!run.log) return;
    run.log_pending += line;
    flush_log(run);
}

void flush_log(Installation& run) {
    if (run.log && !run.log_pending.empty()) dos::append_to_log(run.log, run.log_pending);
}

// With no log there is nothing to lose, so the result is true. Otherwise the pending text gets a
// last try, and the file is closed before the outcome is looked at, so a failed write does not
// skip the closing.
bool close_log(Services& services, Installation& run) {
    if (!run.log) return true;
    dos::Outcome written = dos::Done{};
    if (!run.log_pending.empty()) written = dos::append_to_log(run.log, run.log_pending);
    dos::close_file(run.log);
    if (written) return true;
    services.terminal.show_error("Couldn't write " + run.log_path + ": " + written.error().reason + "\n");
    return false;
}

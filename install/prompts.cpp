// The two console input operations of every dialogue of the installer, and
// its reports: the system-error print and the debug log.
#include "installer.h"

std::optional<std::string> prompt_line(Services& services, const std::string& prompt) {
    services.terminal.show(prompt);
    std::string line;
    if (!services.terminal.read_line(line)) return std::nullopt;
    return line;
}

Answer ask_yes_no(Services& services, const std::string& question, bool default_yes) {
    for (;;) {
        services.terminal.show(question + "? ");
        std::string answer;
        if (!services.terminal.read_line(answer)) return Answer::end_of_input;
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
    if (run.log) dos::append_to_log(run.log, line);
}

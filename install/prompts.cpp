// The two console input operations of every dialogue of the installer, and
// its reports: the system-error print and the debug log.
#include "installer.h"

std::optional<std::string> prompt_line(Installation& run, const std::string& prompt) {
    run.console.show(prompt);
    std::string line;
    if (!run.console.read_line(line)) return std::nullopt;
    return line;
}

Answer ask_yes_no(Installation& run, const std::string& question, bool default_yes) {
    for (;;) {
        run.console.show(question + "? ");
        std::string answer;
        if (!run.console.read_line(answer)) return Answer::end_of_input;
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

void report_system_error(Installation& run, std::string_view text) {
    run.console.show_error(std::string(text) + ": " + dos::error_text() + "\n");
}

void write_log(Installation& run, const std::string& line) {
    if (run.log) dos::append_to_log(run.log, line);
}

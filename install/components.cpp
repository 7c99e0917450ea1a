// The component questions of question.dat, the selection mask they build,
// and the summary of the chosen file groups.
#include "installer.h"

#include <cstdio>
#include <cstdlib>

std::vector<Question> question_table;
std::uint32_t selection = 0;

namespace {

constexpr std::uint32_t model_bits = 0x001F;
constexpr std::uint32_t library_bits = 0x1A20;
constexpr std::uint32_t compiler_bits = 0xC000;
// Adding both compilers also sets bits 16 to 31, which the widened flag
// word of every file with bit 15 carries; without them such files would
// stay unselected.
constexpr std::uint32_t compiler_adjustment = compiler_bits | 0xFFFF0000;

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void print_introduction() {
    std::fputs("\nQuillnet install will ask you a series of questions about which files you\n"
               "require for your development work. You can choose which memory model\n"
               "libraries to copy to your PC, so if you only wish to build small memory\n"
               "model programs, you can save disk space.\n\n"
               "You can go back later and install other files you might want, if you decide\n"
               "that you need them.\n",
               stdout);
    std::fputs("\nYou can abort the whole thing by typing CONTROL C (press the letter C while\n"
               "holding the control key) while the program is waiting for an answer.\n\n",
               stdout);
}

void list_selected_groups() {
    std::fputs("\nYou have selected the following file groups:\n", stdout);
    for (const auto& question : question_table)
        if (touches_selection(question.flags)) std::printf(" %s\n", question.text.c_str());
}

// Fills in the memory models or compilers left open and says in one line
// what will be installed.
void summarise_selection() {
    bool libraries = (selection & library_bits) != 0;
    bool models = (selection & model_bits) != 0;
    bool compilers = (selection & compiler_bits) != 0;
    if (libraries) {
        if (!models && compilers) {
            selection |= model_bits;
            std::fputs(" All memory models of selected and supporting libraries\n", stdout);
        } else if (!models) {
            selection |= model_bits | compiler_adjustment;
            std::fputs(" All mem models of both Microsoft and Borland selected and supporting libraries\n",
                       stdout);
        } else if (!compilers) {
            selection |= compiler_adjustment;
            std::fputs(" Both Microsoft and Borland versions of selected and supporting libraries\n", stdout);
        }
    } else if (models && !compilers) {
        selection |= compiler_adjustment;
        std::fputs(" Both Microsoft and Borland versions of default libraries only\n", stdout);
    } else if (models) {
        std::fputs(" Default Libraries only\n", stdout);
    } else if (compilers) {
        selection |= model_bits;
        std::fputs(" All Memory Models of default libraries only\n", stdout);
    } else if (selection == 0) {
        std::fputs(" Nothing Selected (only default files will be installed)!\n", stdout);
    }
}

}  // namespace

void read_questions() {
    for (const auto& line : read_distribution_lines("question.dat")) {
        // An empty line ends the list; a NUL byte ends a line, as it ends
        // the C string the file was written for.
        if (line.substr(0, line.find('\0')).size() <= 1) break;
        DataLine parsed = parse_data_line(line);
        question_table.push_back({parsed.text, parsed.flags, parsed.mark});
    }
}

std::vector<std::string> read_distribution_lines(const char* file_name) {
    std::string name = std::string(1, source_drive) + ":" + file_name;
    std::string content;
    if (!dos::read_text_file(name, content)) {
        dos::report_system_error(name);
        std::exit(1);
    }
    return split_lines(content);
}

std::vector<std::string> split_lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, end - start));
        start = end;
    }
    return lines;
}

// data-line: text-without-tab [ "\t" white* hex-number [ white* mark ] ]
DataLine parse_data_line(const std::string& whole_line) {
    // A NUL byte ends the line, as for the C string the data files were
    // always parsed from; a name behind it must not reach the file system.
    const std::string line = whole_line.substr(0, whole_line.find('\0'));
    DataLine parsed;
    std::size_t tab = line.find('\t');
    if (tab == 0) return parsed;
    parsed.text = line.substr(0, tab);
    if (tab == std::string::npos) return parsed;
    const char* number = line.c_str() + tab;
    char* after = nullptr;
    unsigned long value = std::strtoul(number, &after, 16);
    if (after == number) return parsed;
    parsed.flags = static_cast<std::uint16_t>(value);
    while (is_white(*after)) ++after;
    parsed.mark = *after;
    return parsed;
}

std::uint32_t widened_flags(std::uint16_t flags) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(flags)));
}

bool is_selected(std::uint16_t flags) { return (widened_flags(flags) & selection) == widened_flags(flags); }

bool touches_selection(std::uint16_t flags) { return (widened_flags(flags) & selection) != 0; }

std::uint32_t ask_questions() {
    std::uint32_t result = 0;
    for (const auto& question : question_table) {
        bool offered = touches_selection(question.flags);
        std::string text = "Do you want the " + question.text + " [" + (offered ? "y" : "n") + "]";
        if (ask_yes_no(text, offered ? 1 : 0) != 0) result |= widened_flags(question.flags);
    }
    return result;
}

void choose_components() {
    read_questions();
    print_introduction();
    if (ask_yes_no("Do you want to skip the questions and just copy all the files [n]", 0) != 0) {
        selection = 0xFFFFFFFF;
        return;
    }
    do {
        std::fputs("\n", stdout);
        selection = ask_questions();
        list_selected_groups();
        summarise_selection();
    } while (ask_yes_no("\nWould you like to make any changes [n]", 0) != 0);
}

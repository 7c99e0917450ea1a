// The component questions of question.dat, the selection mask they build,
// and the summary of the chosen file groups.
#include "installer.h"


namespace {

// Bits 0 to 4. The three masks share no bit, so summarise_selection can test and fill each of them
// on its own.
constexpr std::uint32_t model_bits = 0x001F;
constexpr std::uint32_t library_bits = 0x1A20;
constexpr std::uint32_t compiler_bits = 0xC000;
// Adding both compilers also sets bits 16 to 31, which the widened flag
// word of every file with bit 15 carries; without them such files would
// stay unselected.
constexpr std::uint32_t compiler_adjustment = compiler_bits | 0xFFFF0000;

void print_introduction(Services& services) {
    services.terminal.show("\nQuillnet install will ask you a series of questions about which files you\n"
               "require for your development work. You can choose which memory model\n"
               "libraries to copy to your PC, so if you only wish to build small memory\n"
               "model programs, you can save disk space.\n\n"
               "You can go back later and install other files you might want, if you decide\n"
               "that you need them.\n");
    services.terminal.show("\nYou can abort the whole thing by typing CONTROL C (press the letter C while\n"
               "holding the control key) while the program is waiting for an answer.\n\n");
}

// A group is listed as soon as one of its bits is selected, so a declined group still appears when
// it shares a bit with an accepted one: flags 0x0003 are listed under selection 0x0001.
void list_selected_groups(Services& services, Installation& run) {
    services.terminal.show("\nYou have selected the following file groups:\n");
    for (const auto& question : run.question_table)
        if (touches_selection(run.selection, question.flags)) services.terminal.show(" " + question.text + "\n");
}

// Fills in the memory models or compilers left open and says in one line
// what will be installed.
void summarise_selection(Services& services, Installation& run) {
    // A reference, so that the bits filled in below stay in run.selection.
    std::uint32_t& selection = run.selection;
    // The three tests are taken before a bit is filled in, so the branches judge the selection as
    // it came in. A second call sees the filled bits and may print another line or none.
    bool libraries = (selection & library_bits) != 0;
    bool models = (selection & model_bits) != 0;
    bool compilers = (selection & compiler_bits) != 0;
    if (libraries) {
        if (!models && compilers) {
            selection |= model_bits;
            services.terminal.show(" All memory models of selected and supporting libraries\n");
        } else if (!models) {
            // A library alone, selection 0x0020, becomes 0xFFFFC03F.
            selection |= model_bits | compiler_adjustment;
            services.terminal.show(" All mem models of both Microsoft and Borland selected and supporting libraries\n");
        } else if (!compilers) {
            selection |= compiler_adjustment;
            services.terminal.show(" Both Microsoft and Borland versions of selected and supporting libraries\n");
        }
    } else if (models && !compilers) {
        selection |= compiler_adjustment;
        services.terminal.show(" Both Microsoft and Borland versions of default libraries only\n");
    } else if (models) {
        services.terminal.show(" Default Libraries only\n");
    } else if (compilers) {
        // Selection 0x4000 becomes 0x401F.
        selection |= model_bits;
        services.terminal.show(" All Memory Models of default libraries only\n");
    } else if (selection == 0) {
        // Bits outside the three masks, such as 0x0040 alone, do not get here and print no line.
        services.terminal.show(" Nothing Selected (only default files will be installed)!\n");
    }
}

}  // namespace

void show_selection(Services& services, Installation& run) {
    // The list comes first, because summarise_selection may add bits that would bring groups into
    // it that nobody asked for.
    list_selected_groups(services, run);
    summarise_selection(services, run);
}

Stage read_questions(Services& services, Installation& run) {
    auto lines = read_distribution_lines(services, run, "question.dat");
    if (!lines) return Stage::refused;
    take_questions(run, *lines);
    return Stage::go_on;
}

void take_questions(Installation& run, const std::vector<std::string>& lines) {
    // Lines keep their '\n', so a blank one has length 1, which is why the test below stops at 1
    // and not at 0.
    for (const auto& line : lines) {
        // An empty line ends the list; a NUL byte ends a line, as it ends
        // the C string the file was written for.
        if (line.substr(0, line.find('\0')).size() <= 1) break;
        DataLine parsed = parse_data_line(line);
        // Appended without clearing the table, so a second reading would ask the questions twice.
        run.question_table.push_back({parsed.text, parsed.flags, parsed.mark});
    }
}

// Sign extension: 0x4001 stays 0x00004001, but 0x8001 becomes 0xFFFF8001.
std::uint32_t widened_flags(std::uint16_t flags) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(flags)));
}

// Every flag bit has to be selected: flags 0x4021 fail against selection 0x4020 because bit 0 is
// missing. Flags of zero pass under any selection, which is how the default files get installed.
bool is_selected(std::uint32_t selection, std::uint16_t flags) {
    return (widened_flags(flags) & selection) == widened_flags(flags);
}

// One common bit is enough here, and flags of zero touch nothing.
bool touches_selection(std::uint32_t selection, std::uint16_t flags) { return (widened_flags(flags) & selection) != 0; }

namespace {

// A new selection from this pass's answers alone, into `result`; the
// answer that ended the input, if one did.
std::optional<Answer> ask_questions(Services& services, Installation& run, std::uint32_t& result) {
    result = 0;
    for (const auto& question : run.question_table) {
        // The default comes from run.selection, which stays unchanged during the pass. On a repeat
        // it therefore offers the previous answers together with the bits summarise_selection
        // filled in.
        bool offered = touches_selection(run.selection, question.flags);
        std::string text = "Do you want the " + question.text + " [" + (offered ? "y" : "n") + "]";
        Answer answer = ask_yes_no(services, text, offered);
        if (ended(answer)) return answer;
        if (agreed(answer)) result |= widened_flags(question.flags);
    }
    return std::nullopt;
}

}  // namespace

Stage choose_components(Services& services, Installation& run) {
    if (Stage read = read_questions(services, run); read != Stage::go_on) return read;
    print_introduction(services);
    Answer skip = ask_yes_no(services, "Do you want to skip the questions and just copy all the files [n]", false);
    if (ended(skip)) return stage_of(skip);
    if (agreed(skip)) {
        // All 32 bits, so that is_selected also accepts flag words widened with bits 16 to 31.
        run.selection = 0xFFFFFFFF;
        return Stage::go_on;
    }
    for (;;) {
        services.terminal.show("\n");
        std::uint32_t answers = 0;
        if (auto end = ask_questions(services, run, answers)) return stage_of(*end);
        // Assigned only after a full pass; when the input ends midway, the earlier selection stays
        // as it was.
        run.selection = answers;
        list_selected_groups(services, run);
        summarise_selection(services, run);
        Answer changes = ask_yes_no(services, "\nWould you like to make any changes [n]", false);
        if (ended(changes)) return stage_of(changes);
        if (!agreed(changes)) return Stage::go_on;
    }
}

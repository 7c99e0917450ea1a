// The installer's command line: the kit's two words ("-version" alone, "-d"
// first), and the options that answer the dialogue's questions so that a
// run needs no one at the keyboard.
#include "installer.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> flag_options = {"--help", "--version", "--dry-run"};
constexpr std::array<std::string_view, 3> value_options = {"--destination", "--source", "--select"};

// The value option an argument names, alone or as "--name=value".
std::string_view value_option_of(std::string_view argument) {
    // The character after the option's name must be '=', so "--select=all" matches and
    // "--selection" does not. The view returned is the one from value_options, not a part of the
    // argument, so it stays valid and has the bare name's length.
    for (std::string_view option : value_options)
        if (argument == option || (argument.starts_with(option) && argument.size() > option.size() &&
                                   argument[option.size()] == '='))
            return option;
    return {};
}

// "-d" is not counted here, so a line with nothing but "-d" is still read the kit's way.
bool is_option(std::string_view argument) {
    for (std::string_view option : flag_options)
        if (argument == option) return true;
    return !value_option_of(argument).empty();
}

// Only the first argument counts, and only as one of the two exact words.
Options kit_command_line(const std::vector<std::string>& arguments) {
    Options options;
    // "-version" must stand alone, while "-d" may be followed by other words, which are ignored:
    // "-d -version" gives debug mode and no version.
    options.version_only = arguments.size() == 1 && arguments[0] == "-version";
    options.debug_mode = !arguments.empty() && arguments[0] == "-d";
    return options;
}

// Yields one item more than there are commas and keeps empty ones: "A,,B" gives "A", "" and "B",
// and an empty text gives one empty item. Both callers refuse an empty item, so a stray comma is
// reported.
std::vector<std::string> split_at_commas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// drive = letter [ ":" [ "\" | "/" ] ]
bool take_drive(const std::string& text, std::vector<char>& drives) {
    bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    bool rest = text.size() == 1 || (text.size() >= 2 && text[1] == ':' &&
                                     (text.size() == 2 || (text.size() == 3 && (text[2] == '\\' || text[2] == '/'))));
    if (!letter || !rest) return false;
    // Clearing bit 0x20 makes an ASCII letter upper case ('c', 0x63, becomes 'C', 0x43); the test
    // above has let only letters through.
    drives.push_back(static_cast<char>(text[0] & ~0x20));
    return true;
}

// select = "all" | "defaults" | name { "," name }
std::string take_choice(const std::string& text, Options& options) {
    // The two words count only as the whole value; in "all,games" the word "all" is taken as a
    // question's name.
    if (text == "all") {
        options.choice = Choice::all;
        return {};
    }
    if (text == "defaults") {
        options.choice = Choice::defaults;
        return {};
    }
    options.choice = Choice::named;
    for (const std::string& item : split_at_commas(text)) {
        // Items go through the same conversion as question texts, so "Small model libraries" and
        // "small-model-libraries" choose the same group. Only an item without a letter or digit is
        // refused here; whether a question bears the name is not checked at this point.
        std::string name = question_name(item);
        if (name.empty()) return "--select: '" + item + "' is no question's name";
        options.chosen_names.push_back(name);
    }
    return {};
}

std::string take_value(std::string_view option, const std::string& value, Options& options) {
    if (option == "--destination") {
        options.destination = value;
        return {};
    }
    if (option == "--source") {
        // Drives are kept in the order given, which is the order they are to be tried in. Those
        // before a refused item stay in the list.
        for (const std::string& item : split_at_commas(value))
            if (!take_drive(item, options.source_drives)) return "--source: '" + item + "' is no drive letter";
        return {};
    }
    // Of the three value options only --select is left here.
    return take_choice(value, options);
}

// Every argument of a line with options must be one; each value option may
// be given once.
std::string read_options(const std::vector<std::string>& arguments, Options& options) {
    // Holds the bare option names from value_options, so "--source=A" followed by "--source B" is
    // found to be a repetition.
    std::vector<std::string_view> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-d") {
            options.debug_mode = true;
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version_only = true;
        } else if (argument == "--dry-run") {
            options.dry_run = true;
        } else if (std::string_view option = value_option_of(argument); !option.empty()) {
            for (std::string_view earlier : given)
                if (earlier == option) return std::string(option) + " is given twice";
            given.push_back(option);
            std::string value;
            // An argument longer than the option's name has '=' next, which the + 1 skips: for
            // "--source=A" the name is 8 long and the value starts at 9. "--source=" gives an
            // empty value, not the next argument.
            if (argument.size() > option.size()) {
                value = argument.substr(option.size() + 1);
            } else if (i + 1 < arguments.size()) {
                // Advancing i consumes the value, so the loop does not read it as an argument of
                // its own. It is taken even when it looks like an option.
                value = arguments[++i];
            } else {
                return std::string(option) + " needs a value";
            }
            if (std::string refused = take_value(option, value, options); !refused.empty()) return refused;
        } else {
            return "unknown argument '" + argument + "'";
        }
    }
    // Asking for help or the version needs neither a destination nor a selection.
    if (options.help || options.version_only) return {};
    bool has_destination = false;
    for (std::string_view option : given) has_destination = has_destination || option == "--destination";
    if (!has_destination) return "a run without questions needs --destination DIR";
    // take_choice replaces ask with another choice whenever it accepts a value, so ask here means
    // that no --select was given.
    if (options.choice == Choice::ask) return "a run without questions needs --select all, defaults or NAME,...";
    return {};
}

}  // namespace

const char* const usage_text =
    "Usage: install [-d]\n"
    "       install [-d] --destination DIR --select all|defaults|NAME,... [--source DRIVE[,DRIVE...]] [--dry-run]\n"
    "       install -version | --version | --help\n"
    "\n"
    "Without options the installer asks its questions. With them it asks nothing:\n"
    "  --destination DIR   the directory to install into (made when missing)\n"
    "  --source DRIVE      the drive of the distribution disks (default: the one\n"
    "                      the dialogue offers); with several, each disk is taken\n"
    "                      from the first of them that holds it\n"
    "  --select all        every file, as skipping the questions does\n"
    "  --select defaults   the file groups question.dat marks with y\n"
    "  --select NAME,...   these file groups: a question's name is its text in\n"
    "                      lower case, each run of other characters than letters\n"
    "                      and digits a hyphen (\"Small model libraries\" is\n"
    "                      small-model-libraries)\n"
    "  --dry-run           list the files that would be copied, their sizes and\n"
    "                      the disks needed, and write nothing\n"
    "  -d                  debug mode: the log INSTALL.ERR and a per-file trace\n"
    "  --help, --version   this text, the version; -version as the only argument\n"
    "                      is the version too\n"
    "A disk that is not in the drive ends such a run with a message naming it.\n";

Options parse_command_line(const std::vector<std::string>& arguments) {
    bool with_options = false;
    // A single option anywhere on the line switches all of it to the strict reading, in which an
    // unknown word is refused; without one, unknown words are ignored.
    for (const std::string& argument : arguments) with_options = with_options || is_option(argument);
    if (!with_options) return kit_command_line(arguments);
    Options options;
    options.refusal = read_options(arguments, options);
    // --help and --version answer whatever else the line holds.
    for (const std::string& argument : arguments) {
        // read_options stops at its first error and may not have reached these words. For "--bogus
        // --help" it returns a refusal with help unset; this second look sets help, and the
        // refusal is then dropped.
        options.help = options.help || argument == "--help";
        options.version_only = options.version_only || argument == "--version";
    }
    if (options.help || options.version_only) options.refusal.clear();
    // This is true for a refused line as well, so refusal has to be looked at separately.
    options.unattended = !options.help && !options.version_only;
    return options;
}

// Turns a question's text into the name --select uses. A hyphen is added only after a letter or
// digit, so a run of other characters gives one hyphen and a leading run none: " Small  model (C)"
// becomes "small-model-c". A finished name converts to itself, and a text without letters or
// digits gives an empty name.
std::string question_name(const std::string& text) {
    std::string name;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (digit || letter) {
            // Setting bit 0x20 makes an upper-case letter lower case and leaves a lower-case one
            // as it is.
            name += letter ? static_cast<char>(c | 0x20) : c;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    // One removal is enough, since two hyphens never stand side by side.
    if (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

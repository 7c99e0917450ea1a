#include "rpc_options.h"

#include <cstdint>
#include <string_view>

#include "rpc_run.h"

void print_usage(std::FILE* stream) {
    const char* name = program_name.c_str();
    std::fprintf(stream, "usage: %s infile\n", name);
    std::fprintf(stream, "       %s [-c | -h | -l | -m] [-o outfile] [infile]\n", name);
    std::fprintf(stream, "       %s [-s udp|tcp]* [-o outfile] [infile]\n", name);
}

// One line for each option, after the usage text.
void print_help(std::FILE* stream) {
    print_usage(stream);
    static const char* const lines[] = {
        "",
        "With no mode option, all four outputs are written beside infile, named after it.",
        "  -c                write the XDR routines",
        "  -h                write the header",
        "  -l                write the client stubs",
        "  -m                write the server's dispatch routines, without main",
        "  -s udp|tcp        write the server, its main serving udp or tcp (repeatable)",
        "  -o outfile        write the one output into outfile (default: standard output)",
        "  -I dir            have cpp look for included files in dir too",
        "  -D name[=value]   have cpp define name",
        "  --modern          write prototyped C for today's compilers",
        "  --header NAME     have the C files include NAME instead of infile's header",
        "  --keep-unchanged  leave an output equal to the file on disk untouched",
        "  -M                print the make rule of the outputs and the files cpp read",
        "  -MD               write the outputs, and that rule into a .d file beside them",
        "  -MF file          write the rule into file",
        "  -MT target        the rule's target instead of the outputs (repeatable)",
        "  -MP               add a target of its own for each included file",
        "  --help            print this help",
        "  --version         print the version",
    };
    for (const char* line : lines) std::fprintf(stream, "%s\n", line);
}

namespace {

// Takes the value of an option: the rest of the argument ("-Idir") after
// the option's own prefix, else the next argument; an empty value is
// refused. Returns the index of the last argument used, or 0 when
// refused.
int take_option_value(int argc, char** argv, int i, std::size_t prefix, std::string& value) {
    value = std::string_view(argv[i]).substr(prefix);
    if (value.empty() && i + 1 < argc) value = argv[++i];
    return value.empty() ? 0 : i;
}

// Takes "-M", "-MD", "-MP", "-MF file" or "-MT target" (either value
// also joined to its option). Returns the index of the last argument
// used, or 0 when refused; a second "-MF" is refused, as a second "-o".
int take_rule_option(int argc, char** argv, int i, CommandOptions& options) {
    std::string_view argument = argv[i];
    if (argument == "-M") {
        options.rule_only = true;
    } else if (argument == "-MD") {
        options.rule_with_outputs = true;
    } else if (argument == "-MP") {
        options.rule.phony_targets = true;
    } else if (argument.starts_with("-MT") || argument.starts_with("-MF")) {
        std::string value;
        bool is_file = argument[2] == 'F';
        i = take_option_value(argc, argv, i, 3, value);
        if (i == 0 || (is_file && options.rule.file)) return 0;
        if (is_file)
            options.rule.file = value;
        else
            options.rule.targets.push_back(value);
    } else {
        return 0;
    }
    return i;
}

// Takes the value of "-I" or "-D" for cpp: the rest of the argument
// ("-Idir"), else the next argument. An empty value is refused: cpp would
// take the argument after it, the input's name, as the value. Returns the
// index of the last argument used, or 0 when refused.
int take_preprocessor_option(int argc, char** argv, int i, CommandOptions& options) {
    std::string option(std::string_view(argv[i]).substr(0, 2));
    std::string value;
    i = take_option_value(argc, argv, i, 2, value);
    if (i != 0) options.preprocessor_options.push_back(option + value);
    return i;
}

// The long options; false for any other argument that begins with "--",
// and for "--header" without a name. Returns the index of the last
// argument used, or 0 when refused.
int take_long_option(int argc, char** argv, int i, CommandOptions& options) {
    std::string_view argument = argv[i];
    if (argument == "--help") {
        options.request = Request::help;
    } else if (argument == "--version") {
        options.request = Request::version;
    } else if (argument == "--modern") {
        modern_dialect = true;
    } else if (argument == "--keep-unchanged") {
        options.keep_unchanged = true;
    } else if (argument == "--header" || argument.starts_with("--header=")) {
        std::string name;
        bool joined = argument.size() > 8;
        if (joined)
            name = argument.substr(9);
        else if (i + 1 < argc)
            name = argv[++i];
        if (name.empty() || options.header_name) return 0;
        options.header_name = name;
    } else {
        return 0;
    }
    return i;
}

// Whether the rule options fit together and with the mode: "-MF", "-MT"
// and "-MP" shape the rule of "-M" or "-MD" (one of them); a rule needs a
// target (the output files, else "-MT"), and "-MD" a file to write it to
// (beside the output files, else "-MF").
bool rule_options_fit(const CommandOptions& options, bool all_files) {
    const DependencyRule& rule = options.rule;
    if (!options.rule_only && !options.rule_with_outputs)
        return !rule.file && rule.targets.empty() && !rule.phony_targets;
    if (options.rule_only && options.rule_with_outputs) return false;
    bool writes_files = all_files || options.outfile;
    if (!writes_files && rule.targets.empty()) return false;
    return !options.rule_with_outputs || writes_files || rule.file;
}

}  // namespace

bool parse_command_line(int argc, char** argv, CommandOptions& options) {
    program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    options.infile.reset();
    options.outfile.reset();
    if (argc < 2) return false;

    bool seen[128] = {};
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!argument.starts_with('-')) {
            if (options.infile) return false;
            options.infile = argv[i];
            continue;
        }
        if (argument.starts_with("--") && argument.size() > 2) {
            i = take_long_option(argc, argv, i, options);
            if (i == 0) return false;
            // Help and version are answered at once, whatever follows.
            if (options.request != Request::run) return true;
            continue;
        }
        if (argument.starts_with("-M")) {
            i = take_rule_option(argc, argv, i, options);
            if (i == 0) return false;
            continue;
        }
        if (argument.starts_with("-I") || argument.starts_with("-D")) {
            i = take_preprocessor_option(argc, argv, i, options);
            if (i == 0) return false;
            continue;
        }
        for (std::size_t j = 1; j < argument.size(); ++j) {
            char letter = argument[j];
            switch (letter) {
            case 'c':
            case 'h':
            case 'l':
            case 'm':
                if (seen[static_cast<unsigned char>(letter)]) return false;
                seen[static_cast<unsigned char>(letter)] = true;
                break;
            case 'o':
            case 's':
                if (argument.size() != 2 || i + 1 >= argc) return false;
                seen[static_cast<unsigned char>(letter)] = true;
                ++i;
                if (letter == 's') {
                    std::string_view transport = argv[i];
                    if (transport != "udp" && transport != "tcp") return false;
                    options.transports.emplace_back(transport);
                } else {
                    if (options.outfile) return false;
                    options.outfile = argv[i];
                }
                break;
            default: return false;
            }
        }
    }
    options.c_flag = seen['c'];
    options.h_flag = seen['h'];
    options.s_flag = seen['s'];
    options.l_flag = seen['l'];
    options.m_flag = seen['m'];
    int count = options.c_flag + options.h_flag + options.s_flag + options.l_flag + options.m_flag;
    if (count == 0) return !options.outfile && options.infile && rule_options_fit(options, true);
    return count == 1 && rule_options_fit(options, false);
}

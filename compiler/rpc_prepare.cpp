#include "rpc_prepare.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "rpc_output.h"
#include "rpc_run.h"
#include "rpc_scan.h"

namespace {

using OptionalName = std::optional<std::string>;

struct CommandOptions {
    std::int16_t c_flag = 0;
    std::int16_t h_flag = 0;
    std::int16_t l_flag = 0;
    std::int16_t s_flag = 0;
    std::int16_t m_flag = 0;
    OptionalName infile;
    OptionalName outfile;
    std::vector<std::string> transports;            // of "-s", in order
    std::vector<std::string> preprocessor_options;  // "-Idir", "-Dname=value", in order
    Request request = Request::run;
    OptionalName header_name;  // "--header"
    bool keep_unchanged = false;
    bool rule_only = false;          // "-M"
    bool rule_with_outputs = false;  // "-MD"
    DependencyRule rule;             // "-MF", "-MT", "-MP"
};

}  // namespace

// ---- Command line -----------------------------------------------------------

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

// ---- The input -------------------------------------------------------------

[[noreturn]] void report_unreadable_input(int error) {
    std::fprintf(stderr, "%s: ", program_name.c_str());
    errno = error;
    std::perror(input_name ? input_name->c_str() : "(null)");
    abort_run();
}

std::string read_all(int fd, int& error) {
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Checks that the input can be read, since cpp writes nothing for one it
// cannot read. An input that is no regular file (a pipe, a device) may
// yield its text only once: it is read here, once, and every pass hands
// that text to cpp. Nothing opens it before: a writer on a pipe would see
// its reader go.
void prepare_input_text(RunPlan& plan) {
    if (!plan.infile) return;
    const char* name = plan.infile->c_str();
    struct stat info {};
    if (stat(name, &info) != 0) report_unreadable_input(errno);
    if (S_ISDIR(info.st_mode)) report_unreadable_input(EISDIR);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_unreadable_input(errno);
    if (!S_ISREG(info.st_mode)) {
        int error = 0;
        plan.preprocessor.saved_input = read_all(fd, error);
        if (error != 0) report_unreadable_input(error);
    }
    close(fd);
}


// The size of the input, which cpp's text of it is about; 0 when unknown
// (standard input that is no regular file).
std::size_t input_size(const RunPlan& plan) {
    if (plan.preprocessor.saved_input) return plan.preprocessor.saved_input->size();
    struct stat info {};
    int rc = plan.infile ? stat(plan.infile->c_str(), &info) : fstat(STDIN_FILENO, &info);
    return rc == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

// ---- The passes -------------------------------------------------------------

// The intermediate name is never the input or the output: the text kept
// there after an error would overwrite the one or the other.
std::string choose_intermediate_name(const OptionalName& infile, const OptionalName& outname) {
    std::string name = derive_file_name(infile ? *infile : std::string(), ".i");
    while ((infile && is_same_file(name, *infile)) || (outname && is_same_file(name, *outname)))
        name += ".i";
    return name;
}

// With standard input there is no name to compare, but the file can still
// be the one that is read.
bool would_overwrite_input(const std::string& name, const RunPlan& plan) {
    return (plan.infile && is_same_file(name, *plan.infile)) || (!plan.infile && is_standard_input(name));
}

struct PassKind {
    PassRole role;
    char mode;                // the option that runs this pass alone
    std::string_view define;  // names the pass to cpp
    std::string_view suffix;  // of the output in the all-files mode
};

// The passes, in the order of the all-files mode.
constexpr PassKind pass_kinds[] = {
    {PassRole::xdr, 'c', "-DRPC_XDR", "_xdr.c"},
    {PassRole::header, 'h', "-DRPC_HDR", ".h"},
    {PassRole::client, 'l', "-DRPC_CLNT", "_clnt.c"},
    {PassRole::server, 's', "-DRPC_SVC", "_svc.c"},
};

// The pass of the one mode option given; "-s" and "-m" share the server's.
const PassKind& single_pass(const CommandOptions& options) {
    char mode = options.c_flag ? 'c' : options.h_flag ? 'h' : options.l_flag ? 'l' : 's';
    for (const PassKind& kind : pass_kinds)
        if (kind.mode == mode) return kind;
    return pass_kinds[std::size(pass_kinds) - 1];
}

// The pass's output: derived from the input's name in the all-files mode,
// else the one given (none: standard output).
Pass plan_pass(const PassKind& kind, const RunPlan& plan, const OptionalName& outfile) {
    Pass pass;
    pass.role = kind.role;
    pass.define = kind.define;
    pass.output = plan.all_files ? OptionalName(derive_file_name(plan.infile.value_or(""), kind.suffix)) : outfile;
    pass.intermediate_name = choose_intermediate_name(plan.infile, pass.output);
    if (pass.output && would_overwrite_input(*pass.output, plan)) pass.refusal = Refusal::overwrites_input;
    return pass;
}

// Set in the environment, the all-files mode runs its passes strictly one
// after the other, each reading its own text, with cpp for the later ones
// started once the first pass's has ended: the way to compare what the
// other way writes with this one.
bool passes_one_after_another() {
    const char* value = std::getenv("STUBWRIGHT_SEQUENTIAL");
    return value != nullptr && *value != '\0';
}

// The processors this process may run on.
int available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// On fewer cores the first pass's cpp, which everything else waits for,
// would share its core with the later ones: they start once it has ended.
constexpr int cores_for_cpp_at_once = 3;

// Whether cpp's text of the input may depend on whether a file exists,
// which no line marker would show: the input tests one with
// __has_include (or __has_include_next). Such a file may be one that an
// earlier pass of this run writes, so each pass's cpp must see what the
// passes before it wrote. (A file that is read shows in the line markers;
// an early run that read one is never taken.)
bool input_tests_for_files(const RunPlan& plan) {
    constexpr std::string_view test = "__has_include";
    if (plan.preprocessor.saved_input) return plan.preprocessor.saved_input->find(test) != std::string::npos;
    if (!plan.infile) return false;
    int fd = open(plan.infile->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Read in blocks, each after the last bytes of the one before, so that
    // a word across two blocks is found.
    std::string block(1 << 20, '\0');
    std::size_t kept = 0;
    bool found = false;
    for (;;) {
        ssize_t n = read(fd, block.data() + kept, block.size() - kept);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view text(block.data(), kept + static_cast<std::size_t>(n));
        if (text.find(test) != std::string_view::npos) {
            found = true;
            break;
        }
        kept = std::min(text.size(), test.size() - 1);
        std::copy(text.end() - static_cast<std::ptrdiff_t>(kept), text.end(), block.begin());
    }
    close(fd);
    return found;
}

// Where "-MD" writes the rule without "-MF": beside the outputs, named
// after the input in the all-files mode and after the output otherwise
// (its extension replaced by ".d"; an output that ends in ".d" itself
// gets ".d" appended).
std::string rule_file_beside_outputs(const RunPlan& plan, const OptionalName& outfile) {
    if (plan.all_files) return derive_file_name(plan.infile.value_or(""), ".d");
    std::string name = derive_file_name(*outfile, ".d");
    return name == *outfile ? name + ".d" : name;
}

DependencyRule plan_rule(const CommandOptions& options, const RunPlan& plan) {
    DependencyRule rule = options.rule;
    rule.request = options.rule_only           ? RuleRequest::only
                   : options.rule_with_outputs ? RuleRequest::with_outputs
                                               : RuleRequest::none;
    if (rule.request == RuleRequest::with_outputs && !rule.file)
        rule.file = rule_file_beside_outputs(plan, options.outfile);
    if (rule.file && would_overwrite_input(*rule.file, plan)) rule.refusal = Refusal::overwrites_input;
    return rule;
}

Schedule plan_schedule(const RunPlan& plan) {
    Schedule schedule;
    schedule.early_cpp = !input_tests_for_files(plan);
    if (!plan.all_files || passes_one_after_another()) return schedule;
    schedule.writers = static_cast<int>(plan.passes.size());
    schedule.cpp_at_once = schedule.early_cpp && available_cores() >= cores_for_cpp_at_once;
    return schedule;
}

}  // namespace

RunPlan prepare_run(int argc, char** argv) {
    RunPlan plan;
    CommandOptions options;
    if (!parse_command_line(argc, argv, options)) return plan;
    plan.request = options.request;
    if (plan.request != Request::run) return plan;
    plan.infile = options.infile;
    plan.shown_input = plan.infile.value_or("<stdin>");
    plan.all_files = !(options.c_flag || options.h_flag || options.l_flag || options.s_flag ||
                       options.m_flag);
    // The all-files mode's server serves UDP first, then TCP.
    plan.transports = plan.all_files ? std::vector<std::string>{"udp", "tcp"} : options.transports;
    plan.dispatch_only = options.m_flag != 0;
    plan.preprocessor.infile = options.infile;
    plan.preprocessor.options = options.preprocessor_options;
    plan.header_name = options.header_name;
    plan.rule = plan_rule(options, plan);
    plan.preprocessor.note_files_read = plan.rule.request != RuleRequest::none;
    input_name = plan.shown_input;
    prepare_input_text(plan);
    plan.input_size = input_size(plan);
    if (plan.all_files)
        for (const PassKind& kind : pass_kinds) plan.passes.push_back(plan_pass(kind, plan, std::nullopt));
    else
        plan.passes.push_back(plan_pass(single_pass(options), plan, options.outfile));
    for (Pass& pass : plan.passes) pass.keep_if_unchanged = options.keep_unchanged;
    plan.schedule = plan_schedule(plan);
    const char* named = std::getenv("STUBWRIGHT_NAMED_TEMPORARIES");
    plan.nameless_files = named == nullptr || *named == '\0';
    return plan;
}

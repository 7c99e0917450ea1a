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
    // A single pass has no pass before it whose files it could see.
    if (!plan.all_files) return schedule;
    schedule.early_cpp = !input_tests_for_files(plan);
    if (passes_one_after_another()) return schedule;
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

// The compiler driver: the command line, the run modes and the passes, and
// the life of the output files.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "rpc_cpp.h"
#include "rpc_output.h"
#include "rpc_parse.h"
#include "rpc_replay.h"
#include "rpc_scan.h"
#include "rpc_util.h"

namespace {

using OptionalName = std::optional<std::string>;

// What the command line asks for besides a run.
enum class Request { run, help, version };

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
};

// ---- Command line -----------------------------------------------------------

void print_usage(std::FILE* stream) {
    const char* name = program_name.c_str();
    std::fprintf(stream, "usage: %s infile\n", name);
    std::fprintf(stream, "       %s [-c | -h | -l | -m] [-o outfile] [infile]\n", name);
    std::fprintf(stream, "       %s [-s udp|tcp]* [-o outfile] [infile]\n", name);
}

// Takes the value of "-I" or "-D" for cpp: the rest of the argument
// ("-Idir"), else the next argument. An empty value is refused: cpp would
// take the argument after it, the input's name, as the value. Returns the
// index of the last argument used, or 0 when refused.
int take_preprocessor_option(int argc, char** argv, int i, CommandOptions& options) {
    std::string_view argument = argv[i];
    std::string value(argument.substr(2));
    if (value.empty() && i + 1 < argc) value = argv[++i];
    if (value.empty()) return 0;
    options.preprocessor_options.push_back(std::string(argument.substr(0, 2)) + value);
    return i;
}

// The long options; false for any other argument that begins with "--".
bool take_long_option(std::string_view argument, CommandOptions& options) {
    if (argument == "--help")
        options.request = Request::help;
    else if (argument == "--version")
        options.request = Request::version;
    else if (argument == "--modern")
        modern_dialect = true;
    else
        return false;
    return true;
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
            if (!take_long_option(argument, options)) return false;
            // Help and version are answered at once, whatever follows.
            if (options.request != Request::run) return true;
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
    if (count == 0) return !options.outfile && options.infile;
    return count == 1;
}

// ---- Runs and passes ------------------------------------------------------------

// What every pass of a run shares.
struct RunSettings {
    OptionalName infile;
    OptionalName outfile;  // the single-output modes; none: standard output
    bool all_files = false;
    std::vector<std::string> transports;  // of the server's main, in order
    bool m_flag = false;
    PreprocessorSetup preprocessor;
};

enum class Preamble { none, includes, includes_with_port_mapper };

using DefinitionHook = void (*)(const Definition&);
using WholeInputHook = void (*)(const RunSettings&);

using ModernOpening = void (*)(std::string_view header_name);
using ModernClosing = void (*)();

// One kind of pass.
struct PassKind {
    char mode;                 // the option that runs this pass alone
    std::string_view define;   // names the pass to cpp
    std::string_view suffix;   // of the output in the all-files mode
    Preamble preamble;
    DefinitionHook emit_each;  // each definition as soon as it is read
    WholeInputHook emit_whole; // once, after the whole input
    ModernOpening modern_opening;  // instead of the preamble, with --modern
    ModernClosing modern_closing;  // after the definitions, with --modern
};

// The state of the pass that is running.
struct PassState {
    const PassKind& kind;
    OptionalName output_name{};      // none: standard output
    std::string intermediate_name{}; // where the text is kept after an error
    std::string text{};              // what cpp made of the input
    // What cpp makes of the input, for a pass that has no early run and no
    // text to compare with: made as cpp writes it, read while it grows
    // when the pass overlaps cpp.
    GrowingText streamed_text{};
    bool streamed = false;
    bool awaits_cpp = false;         // its cpp may still be writing
    bool overlaps_cpp = false;       // read while cpp still writes it
    // The same text as the first pass's, when the pass works from what
    // that pass read; its own copy is then dropped.
    std::string_view recorded_text{};
    // The defines of the later passes whose cpp starts once this pass's
    // cpp has ended (the first pass of the all-files mode).
    std::vector<std::string> later_defines{};
    PendingOutput output{};          // the output file in the making
    bool output_open = false;
    bool output_registered = false;  // a regular file, removed on abort
    bool marked_for_removal = false;
    // A pass that works from the first pass's reading may write its output
    // in a thread of its own: what that thread needs, and the thread.
    const RunSettings* run = nullptr;
    const ReadRecord* record = nullptr;
    std::FILE* stream = nullptr;
    std::optional<pthread_t> generator{};
};

// The pass whose text an abort keeps; none once its output is complete.
PassState* current_pass = nullptr;

// What the first pass of the all-files mode read. Never destroyed, like
// definition_list: freeing every record as the process ends would only
// cost time.
ReadRecord& first_pass_reading = *new ReadRecord;

[[noreturn]] void report_file_failure(const char* what, const std::string& name, int error) {
    std::fprintf(stderr, "%s: %s", program_name.c_str(), what);
    errno = error;
    // An empty name would leave the report without one.
    std::perror(name.empty() ? "\"\"" : name.c_str());
    abort_run();
}

[[noreturn]] void report_unreadable_input(int error) {
    std::fprintf(stderr, "%s: ", program_name.c_str());
    errno = error;
    std::perror(input_name ? input_name->c_str() : "(null)");
    abort_run();
}

// ---- Signals ----------------------------------------------------------------------

// A signal that ends the run ends it like an abort: every cpp still
// running is stopped with what it started, the outputs are removed, and
// the process ends by the signal itself, so that its parent sees why.
void end_by_signal(int signal) {
    int saved = errno;
    stop_preprocessors_now();
    remove_registered_outputs();
    errno = saved;
    raise(signal);  // the handler was reset to the default
}

// Signals the caller ignores (nohup, a background job) stay ignored.
void catch_ending_signals() {
    for (int signal : run_ending_signals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = end_by_signal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// ---- Input ------------------------------------------------------------------------

// The file a name stands for, as an absolute path with ".", ".." and
// symbolic links resolved as far as it exists; empty when that fails.
std::filesystem::path resolved_path(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    if (!error) path = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path() : path;
}

// True when the two names are the same file: the same text, the same path
// however written ("./spec.x", a symbolic link), or two links to one file.
bool is_same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    std::filesystem::path path_a = resolved_path(a);
    return !path_a.empty() && path_a == resolved_path(b);
}

// True when the name is the regular file this process reads as its
// standard input.
bool is_standard_input(const std::string& name) {
    struct stat input {}, named {};
    return fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) &&
           stat(name.c_str(), &named) == 0 && input.st_dev == named.st_dev &&
           input.st_ino == named.st_ino;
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
void prepare_input_text(RunSettings& run) {
    if (!run.infile) return;
    const char* name = run.infile->c_str();
    struct stat info {};
    if (stat(name, &info) != 0) report_unreadable_input(errno);
    if (S_ISDIR(info.st_mode)) report_unreadable_input(EISDIR);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_unreadable_input(errno);
    if (!S_ISREG(info.st_mode)) {
        int error = 0;
        run.preprocessor.saved_input = read_all(fd, error);
        if (error != 0) report_unreadable_input(error);
    }
    close(fd);
}

// The intermediate name is never the input or the output: the text kept
// there after an error would overwrite the one or the other.
std::string choose_intermediate_name(const OptionalName& infile, const OptionalName& outname) {
    std::string name = derive_file_name(infile ? *infile : std::string(), ".i");
    while ((infile && is_same_file(name, *infile)) || (outname && is_same_file(name, *outname)))
        name += ".i";
    return name;
}

// The text the pass reads: its own, or the first pass's.
std::string_view pass_text(const PassState& pass) {
    if (!pass.recorded_text.empty()) return pass.recorded_text;
    return pass.streamed ? pass.streamed_text.view() : std::string_view(pass.text);
}

// The abort's first step: the text of the failing pass stays for
// inspection under the intermediate name.
void keep_intermediate_text() {
    PassState* pass = current_pass;
    current_pass = nullptr;
    if (pass == nullptr) return;
    std::string_view text = pass_text(*pass);
    if (text.empty()) return;
    int error;
    {
        HeldSignals held;
        error = write_replacing(pass->intermediate_name, text);
    }
    if (error != 0) {
        std::fprintf(stderr, "%s: unable to keep the preprocessed text as ", program_name.c_str());
        errno = error;
        std::perror(pass->intermediate_name.c_str());
    }
}

// Sizes the definition index for the text once, so that it never grows
// step by step while the pass reads: a definition takes some dozens of
// bytes, so this many entries leave room for nearly any input.
void reserve_index_for(std::size_t text_size) {
    constexpr std::size_t bytes_per_entry = 64;
    reserve_definitions(definition_list, text_size / bytes_per_entry);
}

// The size of the input, which cpp's text of it is about; 0 when unknown
// (standard input that is no regular file).
std::size_t input_size(const RunSettings& run) {
    if (run.preprocessor.saved_input) return run.preprocessor.saved_input->size();
    struct stat info {};
    int rc = run.infile ? stat(run.infile->c_str(), &info) : fstat(STDIN_FILENO, &info);
    return rc == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

// The input's name as the driver's messages show it; input_name may have
// been changed by the text read so far.
std::string shown_input_name(const RunSettings& run) { return run.infile.value_or("<stdin>"); }

// Ends the run when cpp gave the pass no text to read.
void check_preprocessing(PreprocessStatus status, int error, const RunSettings& run) {
    switch (status) {
    case PreprocessStatus::ok: return;
    case PreprocessStatus::cannot_start:
        errno = error;
        std::perror("spawnlp");
        end_run(1);
    case PreprocessStatus::failed:
        // cpp has said what went wrong; its text may stop short (a missing
        // include), so no output may be made from it.
        std::fprintf(stderr, "%s: preprocessing %s failed\n", program_name.c_str(),
                     shown_input_name(run).c_str());
        abort_run();
    case PreprocessStatus::no_output:
        std::fprintf(stderr, "%s: preprocessing %s produced no output\n", program_name.c_str(),
                     shown_input_name(run).c_str());
        abort_run();
    }
}

// The names a pass starts with: the input's in messages, and where its
// text is kept after an error.
void name_pass_input(PassState& pass, const RunSettings& run) {
    input_name = shown_input_name(run);
    pass.intermediate_name = choose_intermediate_name(run.infile, pass.output_name);
}

// The streamed text has come to its end: a text that turned out to be the
// expected one is taken as recorded_text; the run ends here if cpp gave no
// text; else cpp for the later passes may start now that this one's has
// ended (an output open by then is closed on exec, as every file of the
// run is).
void end_streamed_input(PassState& pass, const RunSettings& run,
                        std::optional<std::string_view> expected = std::nullopt) {
    pass.awaits_cpp = false;
    PreprocessResult ended = finish_streamed_run();
    if (ended.is_expected) pass.recorded_text = *expected;
    check_preprocessing(ended.status, ended.error, run);
    start_early_runs(run.preprocessor, pass.later_defines);
}

// With a record, a text that is the one the record was read from is taken
// as recorded_text. A pass whose early run was taken already is given its
// result.
void prepare_input(PassState& pass, const RunSettings& run, const ReadRecord* record,
                   std::optional<PreprocessResult> preprocessed) {
    name_pass_input(pass, run);
    std::optional<std::string_view> expected;
    if (record != nullptr) expected = recorded_text(*record);
    if (!preprocessed && !has_early_run(pass.kind.define)) {
        // cpp is read as it writes (see start_reading_streamed). A text to
        // compare with is only compared while cpp's output is that text;
        // once it differs, the pass has a text of its own to read.
        PreprocessResult started =
            start_streamed_run(run.preprocessor, pass.kind.define, pass.streamed_text, expected);
        check_preprocessing(started.status, started.error, run);
        pass.streamed = true;
        pass.awaits_cpp = !expected || read_more_streamed();
        if (!pass.awaits_cpp) end_streamed_input(pass, run, expected);
        return;
    }
    PreprocessResult result = preprocessed ? std::move(*preprocessed)
                                           : preprocess(run.preprocessor, pass.kind.define, expected);
    pass.text = std::move(result.text);
    if (result.is_expected) pass.recorded_text = *expected;
    check_preprocessing(result.status, result.error, run);
    // cpp for the later passes of the all-files mode runs while the passes
    // before them work; started before this pass opens its output, so that
    // cpp inherits no descriptor of it.
    start_early_runs(run.preprocessor, pass.later_defines);
}

// The pass whose text grows while the scanner reads it.
struct StreamingPass {
    PassState* pass = nullptr;
    const RunSettings* run = nullptr;
};
StreamingPass streaming;

// The scanner's source of more text for that pass.
bool more_streamed_text(std::string_view& text) {
    if (read_more_streamed()) {
        text = streaming.pass->streamed_text.view();
        return true;
    }
    StreamingPass ended = std::exchange(streaming, StreamingPass{});
    end_streamed_input(*ended.pass, *ended.run);
    return false;
}

// The pass's text becomes what the scanner reads, where it is: the records
// of the pass are views into it, so it stays until the pass has ended (the
// first pass's for the whole run, as what that pass read refers to it).
void open_intermediate_text(PassState& pass, const RunSettings& run) {
    if (pass.overlaps_cpp) {
        streaming = {&pass, &run};
        set_growing_scanner_text(pass.streamed_text.view(), more_streamed_text);
        reserve_index_for(input_size(run));
        return;
    }
    std::string_view text = pass_text(pass);
    set_scanner_text(text);
    reserve_index_for(text.size());
}

// ---- Output -------------------------------------------------------------------

// With standard input there is no name to compare, but the file can still
// be the one that is read.
bool would_overwrite_input(const std::string& name, const RunSettings& run) {
    return (run.infile && is_same_file(name, *run.infile)) || (!run.infile && is_standard_input(name));
}

// Buffers the opened output and notes it for removal on abort.
void prepare_output_stream(PassState& pass) {
    pass.output_open = true;
    const std::string& name = *pass.output_name;
    std::setvbuf(out_file, nullptr, _IOFBF, 1 << 16);
    if (pass.output.in_place) {
        // Only a regular file is registered for removal: removing a device
        // or a pipe named as the output (say /dev/null) would break the
        // system.
        struct stat info {};
        pass.output_registered = fstat(fileno(out_file), &info) == 0 && S_ISREG(info.st_mode);
        if (pass.output_registered) register_output_file(name, fileno(out_file), pass.output.created);
    } else if (!pass.output.temporary.empty()) {
        // A named stand-in goes again on abort; a nameless one needs nothing.
        register_output_file(pass.output.temporary, fileno(out_file), true);
        pass.output_registered = true;
    }
}

// A streamed pass reads while cpp writes only into an output that nobody
// sees before it is published (a new hidden file), since nothing may be
// said, and nothing written where it shows, before cpp has ended well.
// Otherwise, and whenever the output is to be refused, cpp's text is read
// to its end first, and the output opened after, as for any pass.
void start_reading_streamed(PassState& pass, const RunSettings& run) {
    if (pass.output_name && !would_overwrite_input(*pass.output_name, run)) {
        // Held back while the file comes into being, so that none is made
        // that an abort would not know of.
        HeldSignals held;
        out_file = open_hidden_output(*pass.output_name, pass.output);
        if (out_file == nullptr) {
            out_file = stdout;
        } else {
            prepare_output_stream(pass);
            pass.overlaps_cpp = true;
        }
    }
    if (!pass.overlaps_cpp) end_streamed_input(pass, run);
}

void open_pass_output(PassState& pass, const RunSettings& run) {
    if (pass.output_open) return;
    if (!pass.output_name) {
        out_file = stdout;
        return;
    }
    const std::string& name = *pass.output_name;
    if (would_overwrite_input(name, run)) {
        std::fprintf(stderr, "%s: output would overwrite %s\n", program_name.c_str(),
                     shown_input_name(run).c_str());
        abort_run();
    }
    // Held back while the file comes into being, so that none is made that
    // an abort would not know of.
    HeldSignals held;
    out_file = open_output(name, pass.output);
    if (out_file == nullptr) {
        int error = errno;
        out_file = stdout;
        report_file_failure("unable to open ", name, error);
    }
    prepare_output_stream(pass);
}

// Gives a complete output its name; from then on an abort removes it under
// that name, as any output written so far.
int publish_pass_output(PassState& pass) {
    HeldSignals held;
    int error = publish_output(out_file, pass.output);
    if (error != 0 || pass.output.in_place) return error;
    if (pass.output_registered)
        rename_registered_output(pass.output.temporary, *pass.output_name, pass.output.created);
    else
        register_output_file(*pass.output_name, fileno(out_file), pass.output.created);
    pass.output_registered = true;
    return 0;
}

void write_preamble(Preamble preamble, const OptionalName& infile) {
    if (preamble == Preamble::none) return;
    std::fputs("#include <stdio.h>\n", out_file);
    std::fputs("#include <rpc/rpc.h>\n", out_file);
    if (preamble == Preamble::includes_with_port_mapper) std::fputs("#include <rpc/pmap_cln.h>\n", out_file);
    if (infile) std::fprintf(out_file, "#include \"%s\"\n", derive_file_name(*infile, ".h").c_str());
}

// Reads every definition, handing each to the generator as it comes, and
// notes what it read in the record if one is given; true when the pass
// wrote anything, text passed through by the scanner included.
bool emit_each_definition(DefinitionHook emit, ReadRecord* recording) {
    long start = std::ftell(out_file);
    while (const Definition* definition = next_definition()) {
        if (recording != nullptr) note_definition_handed_out(*recording);
        emit(*definition);
    }
    return std::ftell(out_file) != start;
}

// Reads every definition; true when one of them was a program.
bool read_all_definitions() {
    bool any_program = false;
    while (const Definition* definition = next_definition())
        if (definition->kind == DefinitionKind::def_program) any_program = true;
    return any_program;
}

// What a pass that reads its text does, from what the first pass read (its
// definitions lent to definition_list); true as above.
bool work_from_record(const PassKind& kind, const ReadRecord& record) {
    long start = std::ftell(out_file);
    replay_reading(record, kind.emit_each);
    if (kind.emit_each != nullptr) return std::ftell(out_file) != start;
    for (const Definition& definition : definition_list.items)
        if (definition.kind == DefinitionKind::def_program) return true;
    return false;
}

void write_client_stubs(const RunSettings&) { emit_client_stubs(); }

void write_server(const RunSettings& run) {
    if (run.m_flag) {
        emit_dispatch_routines("");
        return;
    }
    emit_main_opening();
    for (const std::string& transport : run.transports) emit_transport_setup(transport);
    emit_main_closing();
    emit_dispatch_routines("static");
}

// The passes, in the order of the all-files mode.
const PassKind pass_table[] = {
    {'c', "-DRPC_XDR", "_xdr.c", Preamble::includes, emit_xdr_routine, nullptr, emit_modern_xdr_includes, nullptr},
    {'h', "-DRPC_HDR", ".h", Preamble::none, emit_header_definition, nullptr, emit_header_opening,
     emit_header_closing},
    {'l', "-DRPC_CLNT", "_clnt.c", Preamble::includes_with_port_mapper, nullptr, write_client_stubs,
     emit_modern_client_includes, nullptr},
    {'s', "-DRPC_SVC", "_svc.c", Preamble::includes_with_port_mapper, nullptr, write_server,
     emit_modern_server_includes, nullptr},
};

// Whether closing a pass's output found that it could not be written in
// full, and why.
struct WriteOutcome {
    bool failed = false;
    int error = 0;
};

// Closes the pass's output (out_file), giving a complete one its name and
// removing one with nothing in it.
WriteOutcome close_pass_output(PassState& pass) {
    // A write that failed earlier usually fails again at the close, where
    // errno then tells why; only when nothing was left to write is the
    // reason unknown.
    bool write_failed = std::ferror(out_file) != 0;
    int error = write_failed ? EIO : 0;
    if (!write_failed && pass.output_name) {
        error = publish_pass_output(pass);
        write_failed = error != 0;
    }
    if (std::fclose(out_file) != 0) {
        write_failed = true;
        error = errno;
    }
    out_file = stdout;
    if (pass.marked_for_removal && pass.output_registered) remove_output_file(*pass.output_name);
    current_pass = nullptr;
    return {write_failed && !pass.marked_for_removal, error};
}

[[noreturn]] void report_write_failure(const PassState& pass, int error) {
    report_file_failure("unable to write ", pass.output_name.value_or("<stdout>"), error);
}

// Closes the pass's output. One that could not be written in full ends the
// run like any failed output.
void end_pass(PassState& pass) {
    WriteOutcome outcome = close_pass_output(pass);
    if (outcome.failed) report_write_failure(pass, outcome.error);
}

// Writes the pass's output to out_file: the opening, the definitions as
// body() hands them to the generator (true when anything was written), the
// closing, and what follows the whole input.
template <typename Body>
void write_pass(PassState& pass, const RunSettings& run, Body body) {
    const PassKind& kind = pass.kind;
    if (modern_dialect)
        kind.modern_opening(run.infile ? derive_file_name(*run.infile, ".h") : std::string());
    else
        write_preamble(kind.preamble, run.infile);
    bool produced = body();
    if (modern_dialect && kind.modern_closing != nullptr) kind.modern_closing();
    pass.marked_for_removal = run.all_files && !produced;
    if (!pass.marked_for_removal && kind.emit_whole != nullptr) kind.emit_whole(run);
}

void write_pass_from_record(PassState& pass, const RunSettings& run, const ReadRecord& record) {
    write_pass(pass, run, [&] { return work_from_record(pass.kind, record); });
}

// The name of the pass's output: derived from the input's in the all-files
// mode, else the one given (none: standard output).
OptionalName pass_output_name(const PassKind& kind, const RunSettings& run) {
    if (run.all_files) return derive_file_name(run.infile.value_or(""), kind.suffix);
    return run.outfile;
}

// One pass up to its output's closing, in the main thread, when every pass
// before it is complete; in the all-files mode a pass that reads its text
// and is followed by another clears the front end for it. With a record,
// the first pass notes what it reads in it, and a later pass whose text is
// the same works from it; the first pass's state, whose text the record
// refers to, outlives the later ones. A pass whose early run was taken
// already is given its result.
void write_pass_in_turn(PassState& pass, const RunSettings& run, bool another_follows, ReadRecord* record,
                        std::optional<PreprocessResult> preprocessed = std::nullopt) {
    const PassKind& kind = pass.kind;
    pass.output_name = pass_output_name(kind, run);
    current_pass = &pass;
    prepare_input(pass, run, record, std::move(preprocessed));
    if (pass.awaits_cpp) start_reading_streamed(pass, run);
    ReadRecord* recording = record != nullptr && !record->complete ? record : nullptr;
    bool from_record = !pass.recorded_text.empty();
    if (!from_record) {
        if (record != nullptr && record->complete) put_back_definitions(*record);
        open_intermediate_text(pass, run);
        if (recording != nullptr) start_recording(*recording);
    }
    open_pass_output(pass, run);
    if (from_record) {
        lend_definitions(*record);
        restore_input_name(*record);
        write_pass_from_record(pass, run, *record);
    } else {
        write_pass(pass, run, [&] {
            return kind.emit_each ? emit_each_definition(kind.emit_each, recording) : read_all_definitions();
        });
    }
    if (recording != nullptr) finish_recording(*recording, pass_text(pass));
    if (another_follows && !from_record) reset_definitions();
}

void run_pass(PassState& pass, const RunSettings& run, bool another_follows, ReadRecord* record,
              std::optional<PreprocessResult> preprocessed = std::nullopt) {
    write_pass_in_turn(pass, run, another_follows, record, std::move(preprocessed));
    end_pass(pass);
}

// ---- Later passes beside each other ---------------------------------------------
//
// In the all-files mode the later passes that work from the first pass's
// reading write their outputs at the same time, each in a thread of its
// own. Everything else stays in the main thread in pass order: taking each
// pass's early run, opening its output, every message, giving the outputs
// their names, removing them and the status. So a run shows exactly what a
// run of the passes in turn shows; a pass for which that could differ
// waits until every pass before it is complete and then runs in turn.

// The main thread is done writing the pass's output (out_file), which
// stays open until the pass is finished.
void set_output_aside(PassState& pass) {
    pass.stream = out_file;
    out_file = stdout;
}

// What a generator's thread does: it writes the pass's output into the
// stream opened for it, and nothing else (no message, no end of the run).
void* write_pass_in_thread(void* state) {
    PassState& pass = *static_cast<PassState*>(state);
    out_file = pass.stream;
    write_pass_from_record(pass, *pass.run, *pass.record);
    return nullptr;
}

// Hands the pass, its output open in out_file, to a thread of its own,
// which the run-ending signals never reach: they stay with the main
// thread, whose handler ends everything. Should no thread be had, the pass
// is written here and now.
void start_generator(PassState& pass, const RunSettings& run, const ReadRecord& record) {
    pass.run = &run;
    pass.record = &record;
    set_output_aside(pass);
    pthread_t thread;
    int error;
    {
        HeldSignals held;  // the thread starts with them held
        error = pthread_create(&thread, nullptr, write_pass_in_thread, &pass);
    }
    if (error == 0)
        pass.generator = thread;
    else
        write_pass_in_thread(&pass);
}

// Waits for the pass's generator; its output is out_file again.
void join_generator(PassState& pass) {
    if (pass.generator) pthread_join(*pass.generator, nullptr);
    pass.generator.reset();
    out_file = pass.stream;
}

// Whether opening the output now, while the started passes are still
// being written, does exactly what opening it once they are complete
// would: none of them is written in place, and none gives a file the name
// of this output or the file its name leads to.
bool output_apart_from(const PassState& pass, const std::vector<PassState*>& started) {
    const std::string& name = *pass.output_name;
    for (const PassState* earlier : started) {
        if (earlier->output.in_place) return false;
        if (is_same_file(name, earlier->output.target) || is_same_file(name, *earlier->output_name))
            return false;
    }
    return true;
}

// Completes the started passes in pass order: each output gets its name,
// or is removed when empty. When one could not be written in full, every
// generator is waited for before that is reported; the passes after it
// then leave nothing, as an abort removes their outputs.
void finish_started_passes(std::vector<PassState*>& started) {
    for (std::size_t i = 0; i < started.size(); ++i) {
        join_generator(*started[i]);
        WriteOutcome outcome = close_pass_output(*started[i]);
        if (!outcome.failed) continue;
        for (std::size_t j = i + 1; j < started.size(); ++j) join_generator(*started[j]);
        report_write_failure(*started[i], outcome.error);
    }
    started.clear();
}

// Starts a later pass whose early run gave the first pass's text, its
// output written in a thread beside the passes started before it. False,
// with nothing opened, where its output or a message could then differ
// from a run in turn: the pass is then run in turn. Beside passes not yet
// complete, the output is only ever a new hidden file.
bool start_beside(PassState& pass, const RunSettings& run, ReadRecord& record,
                  const std::vector<PassState*>& started) {
    current_pass = &pass;
    name_pass_input(pass, run);
    pass.recorded_text = *recorded_text(record);
    const std::string& name = *pass.output_name;
    if (would_overwrite_input(name, run) || !output_apart_from(pass, started)) return false;
    {
        HeldSignals held;
        out_file = started.empty() ? open_output(name, pass.output) : open_hidden_output(name, pass.output);
        if (out_file == nullptr) {
            out_file = stdout;
            return false;
        }
        prepare_output_stream(pass);
    }
    lend_definitions(record);
    restore_input_name(record);
    start_generator(pass, run, record);
    return true;
}

// The passes after the first, which may be written but not finished yet
// (its output not yet named). A pass whose early run gave the first pass's
// text starts beside those before it; any other waits for them, then runs
// cpp itself if it has no early run, and reads its own text if that
// differs.
void run_later_passes(const RunSettings& run, ReadRecord* record, PassState* first_written) {
    std::deque<PassState> passes;
    std::vector<PassState*> started;
    if (first_written != nullptr) started.push_back(first_written);
    constexpr std::size_t count = std::size(pass_table);
    for (std::size_t i = 1; i < count; ++i) {
        PassState& pass = passes.emplace_back(pass_table[i]);
        bool another_follows = i + 1 < count;
        std::optional<PreprocessResult> early;
        if (record != nullptr) {
            pass.output_name = pass_output_name(pass.kind, run);
            early = take_early_run(pass.kind.define, recorded_text(*record));
            if (early && early->is_expected && start_beside(pass, run, *record, started)) {
                started.push_back(&pass);
                continue;
            }
        }
        finish_started_passes(started);
        run_pass(pass, run, another_follows, record, std::move(early));
    }
    finish_started_passes(started);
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

void run_all_files(const RunSettings& run) {
    std::atexit(stop_early_runs);
    bool one_after_another = passes_one_after_another();
    std::vector<std::string> later_defines;
    for (const PassKind& kind : std::span(pass_table).subspan(1)) later_defines.emplace_back(kind.define);
    // The first pass's state, whose text the record refers to, lives for
    // the whole run.
    PassState first{pass_table[0]};
    if (!one_after_another && available_cores() >= cores_for_cpp_at_once)
        start_early_runs(run.preprocessor, later_defines);
    else
        first.later_defines = std::move(later_defines);
    if (one_after_another) {
        run_pass(first, run, true, nullptr);
        run_later_passes(run, nullptr, nullptr);
        return;
    }
    // The first output gets its name while the later passes are written.
    write_pass_in_turn(first, run, true, &first_pass_reading);
    set_output_aside(first);
    run_later_passes(run, &first_pass_reading, &first);
}

// The pass of the one mode option given; "-s" and "-m" share the server's.
const PassKind& single_pass(const CommandOptions& options) {
    char mode = options.c_flag ? 'c' : options.h_flag ? 'h' : options.l_flag ? 'l' : 's';
    for (const PassKind& kind : pass_table)
        if (kind.mode == mode) return kind;
    return pass_table[std::size(pass_table) - 1];
}

// Ends the help or version text; a standard output that could not take it
// fails the run, as for any output.
void finish_standard_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        report_file_failure("unable to write ", "<stdout>", errno != 0 ? errno : EIO);
}

}  // namespace

int main(int argc, char** argv) {
    CommandOptions options;
    if (!parse_command_line(argc, argv, options)) {
        print_usage(stderr);
        return 1;
    }
    if (options.request != Request::run) {
        if (options.request == Request::help)
            print_usage(stdout);
        else
            std::printf("stubwright %s\n", STUBWRIGHT_VERSION);
        finish_standard_output();
        return 0;
    }
    catch_ending_signals();
    set_abort_hook(keep_intermediate_text);

    RunSettings run;
    run.infile = options.infile;
    run.outfile = options.outfile;
    run.all_files = !(options.c_flag || options.h_flag || options.l_flag || options.s_flag ||
                      options.m_flag);
    // The all-files mode's server serves UDP first, then TCP.
    run.transports = run.all_files ? std::vector<std::string>{"udp", "tcp"} : options.transports;
    run.m_flag = options.m_flag != 0;
    run.preprocessor.infile = options.infile;
    run.preprocessor.options = options.preprocessor_options;
    input_name = run.infile ? *run.infile : std::string("<stdin>");
    prepare_input_text(run);

    if (run.all_files)
        run_all_files(run);
    else {
        PassState pass{single_pass(options)};
        run_pass(pass, run, false, nullptr);
    }
    return 0;
}

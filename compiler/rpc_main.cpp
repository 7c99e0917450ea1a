// The compiler driver: the command line, the run modes and the passes.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rpc_parse.h"
#include "rpc_scan.h"
#include "rpc_util.h"

extern char** environ;

namespace {

struct CommandOptions {
    std::int16_t c_flag = 0;
    std::int16_t h_flag = 0;
    std::int16_t l_flag = 0;
    std::int16_t s_flag = 0;
    std::int16_t m_flag = 0;
    std::optional<std::string> infile;
    std::optional<std::string> outfile;
};

using OptionalName = std::optional<std::string>;

// Stands in for the command line when the all-files mode runs the server
// pass: UDP first, then TCP. The first element is never read.
const char* const default_server_arguments[] = {"stubwright", "-s", "udp", "-s", "tcp"};
constexpr int default_server_argument_count = 5;

// State of the pass that is running.
std::string intermediate_name;
OptionalName pass_output_name;
bool output_marked_for_removal = false;
bool output_is_removable = false;  // a regular file, registered for removal

// ---- Command line -----------------------------------------------------------

void print_usage() {
    const char* name = program_name.c_str();
    std::fprintf(stderr, "usage: %s infile\n", name);
    std::fprintf(stderr, "       %s [-c | -h | -l | -m] [-o outfile] [infile]\n", name);
    std::fprintf(stderr, "       %s [-s udp|tcp]* [-o outfile] [infile]\n", name);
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

// ---- Preprocessing ------------------------------------------------------------

// Writes cpp's output into the intermediate file, turning the host's line
// markers into the "#line" directives the scanner reads. The file is made
// only once cpp has written something.
struct IntermediateWriter {
    int fd = -1;
    std::string pending;     // rewritten text not yet written
    std::string partial;     // the start of a line whose end has not come yet
    bool received_any = false;
};

constexpr std::size_t read_chunk_size = 1 << 16;
constexpr std::size_t write_chunk_size = 1 << 20;
constexpr std::size_t stream_buffer_size = 1 << 16;

[[noreturn]] void report_file_failure(const char* what, const std::string& name, int error) {
    std::fprintf(stderr, "%s: %s", program_name.c_str(), what);
    errno = error;
    std::perror(name.c_str());
    abort_run();
}

// A host line marker is '#' ' ' digits ' ' '"' name '"', then optional flags.
// Returns the "#line" form of such a line, or nothing for any other line.
std::optional<std::string> line_directive_for_marker(std::string_view line) {
    std::size_t at = 2;
    if (!line.starts_with("# ") || at >= line.size() || line[at] < '0' || line[at] > '9')
        return std::nullopt;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    std::string_view number = line.substr(2, at - 2);
    if (line.substr(at, 2) != " \"") return std::nullopt;
    at += 2;
    std::string name;
    // cpp escapes a backslash and a double quote in the name.
    for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size() &&
            (line[at + 1] == '\\' || line[at + 1] == '"'))
            ++at;
        if (line[at] == '\n') return std::nullopt;
        name += line[at];
    }
    if (at == line.size()) return std::nullopt;
    std::string directive = "#line ";
    directive.append(number).append(" \"").append(name).append("\"");
    if (line.ends_with('\n')) directive += '\n';
    return directive;
}

void flush_intermediate(IntermediateWriter& writer) {
    std::size_t done = 0;
    while (done < writer.pending.size()) {
        ssize_t n = write(writer.fd, writer.pending.data() + done, writer.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) report_file_failure("unable to write ", intermediate_name, errno);
        done += static_cast<std::size_t>(n);
    }
    writer.pending.clear();
}

void add_line(IntermediateWriter& writer, std::string_view line) {
    std::optional<std::string> directive;
    if (line.starts_with('#')) directive = line_directive_for_marker(line);
    if (directive)
        writer.pending += *directive;
    else
        writer.pending += line;
}

// Adds the whole lines at the start of chunk and returns the rest: the start
// of a line whose end has not come yet. Only a line that starts with '#'
// can change, so the lines between two of them are added in one piece.
std::string_view add_whole_lines(IntermediateWriter& writer, std::string_view chunk) {
    while (!chunk.empty()) {
        std::size_t end = chunk.front() == '#' ? chunk.find('\n') : chunk.find("\n#");
        if (end == std::string_view::npos && chunk.front() != '#') end = chunk.rfind('\n');
        if (end == std::string_view::npos) break;
        std::string_view lines = chunk.substr(0, end + 1);
        if (chunk.front() == '#')
            add_line(writer, lines);
        else
            writer.pending += lines;
        chunk.remove_prefix(end + 1);
    }
    return chunk;
}

void add_cpp_output(IntermediateWriter& writer, std::string_view chunk) {
    if (!writer.received_any) {
        writer.received_any = true;
        writer.fd = open(intermediate_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (writer.fd < 0) report_file_failure("unable to open ", intermediate_name, errno);
    }
    if (!writer.partial.empty()) {
        std::size_t end = chunk.find('\n');
        std::size_t taken = end == std::string_view::npos ? chunk.size() : end + 1;
        writer.partial.append(chunk.substr(0, taken));
        chunk.remove_prefix(taken);
        if (end == std::string_view::npos) return;
        add_line(writer, writer.partial);
        writer.partial.clear();
    }
    writer.partial.assign(add_whole_lines(writer, chunk));
    if (writer.pending.size() >= write_chunk_size) flush_intermediate(writer);
}

void finish_intermediate(IntermediateWriter& writer) {
    if (!writer.partial.empty()) add_line(writer, writer.partial);
    flush_intermediate(writer);
    if (close(writer.fd) != 0) report_file_failure("unable to write ", intermediate_name, errno);
}

// Starts cpp on the input with its standard output on output_fd, and its
// standard error on error_fd unless that is -1. Returns 0 and the process,
// or the error of starting it.
int spawn_preprocessor(const OptionalName& infile, const std::string& define, int output_fd,
                       int error_fd, pid_t& pid) {
    std::vector<std::string> arguments = {"cpp", "-traditional-cpp", "-C", "-undef",
                                          "-ffreestanding", define};
    if (infile) arguments.push_back(*infile);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    if (error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    int rc = posix_spawnp(&pid, "cpp", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Starts cpp on the input with its standard output on a pipe; returns the
// process and the pipe's reading end.
pid_t start_preprocessor(const OptionalName& infile, const std::string& define, int& read_fd) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        std::perror("spawnlp");
        end_run(1);
    }
    pid_t pid = 0;
    int rc = spawn_preprocessor(infile, define, pipe_fds[1], -1, pid);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        errno = rc;
        std::perror("spawnlp");
        end_run(1);
    }
    read_fd = pipe_fds[0];
    return pid;
}

void copy_preprocessor_output(int read_fd, IntermediateWriter& writer) {
    std::vector<char> buffer(read_chunk_size);
    for (;;) {
        ssize_t n = read(read_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        add_cpp_output(writer, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// Waits for cpp; true when it ended normally with status 0.
bool preprocessor_succeeded(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- Preprocessing ahead of a pass ---------------------------------------------
//
// In the all-files mode cpp for the later passes starts as soon as the
// first pass's cpp has ended, so that it runs while the passes before
// them parse and write. Its output and messages go to unnamed temporary
// files, and its pass takes the output only when nothing could tell it
// from a run made at the pass's start: the run ended with status 0, wrote
// nothing to its standard error, and read no file but the input (which no
// pass writes). In every other case the early run is dropped unseen and
// the pass runs cpp itself as before, so every message and file comes
// about as without it. Runs left over by an abort are stopped at exit.

struct EarlyPreprocessor {
    std::string define;
    pid_t pid = -1;
    std::FILE* output = nullptr;
    std::FILE* errors = nullptr;
};

std::vector<EarlyPreprocessor> early_preprocessors;
// The defines of the passes whose cpp may start early, in the all-files
// mode; emptied once they have started.
std::vector<std::string> later_pass_defines;

std::FILE* unnamed_temporary_file() {
    std::FILE* file = std::tmpfile();
    if (file != nullptr) fcntl(fileno(file), F_SETFD, FD_CLOEXEC);
    return file;
}

void close_early_files(EarlyPreprocessor& run) {
    if (run.output != nullptr) std::fclose(run.output);
    if (run.errors != nullptr) std::fclose(run.errors);
    run.output = nullptr;
    run.errors = nullptr;
}

bool is_regular_input(const OptionalName& infile) {
    struct stat info {};
    return infile && stat(infile->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts cpp for one later pass; nothing when it cannot be started (the
// pass then starts it itself and reports why that fails).
void start_early_preprocessor(const OptionalName& infile, const std::string& define) {
    EarlyPreprocessor run{define, -1, unnamed_temporary_file(), unnamed_temporary_file()};
    if (run.output == nullptr || run.errors == nullptr ||
        spawn_preprocessor(infile, define, fileno(run.output), fileno(run.errors), run.pid) != 0) {
        close_early_files(run);
        return;
    }
    early_preprocessors.push_back(std::move(run));
}

// Starts cpp for every later pass, once. Only a regular file is read by
// several runs at once: another kind of input may yield its text only once.
void start_early_preprocessors(const OptionalName& infile) {
    if (!later_pass_defines.empty() && is_regular_input(infile))
        for (const std::string& define : later_pass_defines) start_early_preprocessor(infile, define);
    later_pass_defines.clear();
}

// Ends the early runs no pass will take (the run is being aborted).
void stop_early_preprocessors() {
    for (EarlyPreprocessor& run : early_preprocessors) {
        kill(run.pid, SIGKILL);
        while (waitpid(run.pid, nullptr, 0) < 0 && errno == EINTR) {}
        close_early_files(run);
    }
    early_preprocessors.clear();
}

// The file name in a line marker '#' ' ' digits ' ' '"' name '"' ...,
// as cpp wrote it; nothing for a line that is no such marker.
std::optional<std::string_view> marker_file_name(std::string_view line) {
    std::size_t at = 2;
    if (!line.starts_with("# ") || at >= line.size() || line[at] < '0' || line[at] > '9')
        return std::nullopt;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (line.substr(at, 2) != " \"") return std::nullopt;
    std::size_t start = at + 2;
    for (at = start; at < line.size() && line[at] != '"'; ++at)
        if (line[at] == '\\') ++at;
    if (at >= line.size()) return std::nullopt;
    return line.substr(start, at - start);
}

// Whether cpp's output shows that it read no file but its input: every
// line that starts with '#' is a line marker naming the input (the name of
// the first marker) or cpp's own "<built-in>" and "<command-line>".
bool read_only_the_input(std::string_view text) {
    std::optional<std::string_view> input;
    for (std::size_t at = text.starts_with('#') ? 0 : text.find("\n#"); at != std::string_view::npos;
         at = text.find("\n#", at + 1)) {
        std::size_t start = text[at] == '#' ? at : at + 1;
        std::string_view line = text.substr(start, text.find('\n', start) - start);
        std::optional<std::string_view> name = marker_file_name(line);
        if (!name) return false;
        if (!input) input = name;
        if (*name != *input && *name != "<built-in>" && *name != "<command-line>") return false;
    }
    return true;
}

bool is_empty_file(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && info.st_size == 0;
}

// Hands the output of the pass's early run to the writer if the pass may
// take it (see above); false when the pass must run cpp itself. The output
// is mapped rather than read: it may be large, and it is read only once.
bool take_early_output(const std::string& define, IntermediateWriter& writer) {
    auto found = std::find_if(early_preprocessors.begin(), early_preprocessors.end(),
                              [&](const EarlyPreprocessor& run) { return run.define == define; });
    if (found == early_preprocessors.end()) return false;
    EarlyPreprocessor run = std::move(*found);
    early_preprocessors.erase(found);
    bool usable = preprocessor_succeeded(run.pid) && is_empty_file(run.errors);
    struct stat info {};
    usable = usable && fstat(fileno(run.output), &info) == 0 && info.st_size > 0;
    void* mapped = usable ? mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                 MAP_PRIVATE, fileno(run.output), 0)
                          : MAP_FAILED;
    close_early_files(run);
    if (mapped == MAP_FAILED) return false;
    std::string_view text(static_cast<const char*>(mapped), static_cast<std::size_t>(info.st_size));
    bool taken = read_only_the_input(text);
    if (taken) {
        for (std::size_t at = 0; at < text.size(); at += write_chunk_size)
            add_cpp_output(writer, text.substr(at, write_chunk_size));
    }
    munmap(mapped, text.size());
    return taken;
}

// Runs cpp on the input and copies its output to the writer; true when cpp
// ended normally with status 0.
bool run_preprocessor(const OptionalName& infile, const std::string& define,
                      IntermediateWriter& writer) {
    int read_fd = -1;
    pid_t pid = start_preprocessor(infile, define, read_fd);
    copy_preprocessor_output(read_fd, writer);
    close(read_fd);
    return preprocessor_succeeded(pid);
}

// Why an input yields nothing: the error of opening it, else none.
int input_open_error(const OptionalName& infile) {
    if (!infile) return 0;
    int fd = open(infile->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    int error = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
    close(fd);
    return error;
}

[[noreturn]] void report_unreadable_input(int error) {
    std::fprintf(stderr, "%s: ", program_name.c_str());
    errno = error;
    std::perror(input_name ? input_name->c_str() : "(null)");
    abort_run();
}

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

// The intermediate file is never the input or the output: cpp's text would
// overwrite the one and the end of the pass remove the other.
std::string choose_intermediate_name(const OptionalName& infile, const OptionalName& outname) {
    std::string name = derive_file_name(infile ? *infile : std::string(), ".i");
    while ((infile && is_same_file(name, *infile)) || (outname && is_same_file(name, *outname)))
        name += ".i";
    return name;
}

// Sizes the definition index for the text once, so that it never grows
// step by step while the pass reads: a definition takes some dozens of
// bytes, so this many entries leave room for nearly any input.
void reserve_index_for(std::FILE* text) {
    constexpr off_t bytes_per_entry = 64;
    struct stat info {};
    if (fstat(fileno(text), &info) == 0 && info.st_size > 0)
        reserve_definitions(definition_list, static_cast<std::size_t>(info.st_size / bytes_per_entry));
}

void prepare_input(const OptionalName& infile, const std::string& define,
                   const OptionalName& outname) {
    input_name = infile ? *infile : std::string("<stdin>");
    intermediate_name = choose_intermediate_name(infile, outname);
    // cpp writes nothing for an input it cannot read; its reason is found here.
    if (int error = input_open_error(infile); error != 0) report_unreadable_input(error);

    IntermediateWriter writer;
    bool succeeded = take_early_output(define, writer) || run_preprocessor(infile, define, writer);
    if (!writer.received_any) {
        int error = input_open_error(infile);
        report_unreadable_input(error != 0 ? error : ENOENT);
    }
    finish_intermediate(writer);
    // cpp has said what went wrong; its text may stop short (a missing
    // include), so no output may be made from it.
    if (!succeeded) {
        std::fprintf(stderr, "%s: preprocessing %s failed\n", program_name.c_str(),
                     input_name->c_str());
        abort_run();
    }

    // Started before this pass opens its files, so that cpp inherits none.
    start_early_preprocessors(infile);
    in_file = std::fopen(intermediate_name.c_str(), "r");
    if (in_file == nullptr) report_unreadable_input(errno);
    reserve_index_for(in_file);
    std::setvbuf(in_file, nullptr, _IOFBF, stream_buffer_size);
}

// ---- Output -------------------------------------------------------------------

bool is_regular_file(std::FILE* stream) {
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

void open_pass_output(const OptionalName& infile, const OptionalName& outname) {
    pass_output_name = outname;
    output_marked_for_removal = false;
    output_is_removable = false;
    if (!outname) {
        out_file = stdout;
        return;
    }
    if (infile && is_same_file(*outname, *infile)) {
        std::fprintf(stderr, "%s: output would overwrite %s\n", program_name.c_str(),
                     infile->c_str());
        abort_run();
    }
    out_file = std::fopen(outname->c_str(), "w");
    if (out_file == nullptr) {
        int error = errno;
        out_file = stdout;
        report_file_failure("unable to open ", *outname, error);
    }
    std::setvbuf(out_file, nullptr, _IOFBF, stream_buffer_size);
    // Only a file this run may remove is registered: removing a device or a
    // pipe named as the output (say /dev/null) would break the system.
    output_is_removable = is_regular_file(out_file);
    if (output_is_removable) register_output_file(*outname);
}

void write_includes(const OptionalName& infile, bool with_port_mapper) {
    std::fputs("#include <stdio.h>\n", out_file);
    std::fputs("#include <rpc/rpc.h>\n", out_file);
    if (with_port_mapper) std::fputs("#include <rpc/pmap_cln.h>\n", out_file);
    if (infile) std::fprintf(out_file, "#include \"%s\"\n", derive_file_name(*infile, ".h").c_str());
}

OptionalName output_name_for(const OptionalName& infile, bool derive, const OptionalName& out) {
    if (!derive) return out;
    return derive_file_name(infile ? *infile : std::string(), out ? *out : std::string());
}

void begin_pass(const OptionalName& infile, const std::string& define, const OptionalName& outname) {
    prepare_input(infile, define, outname);
    open_pass_output(infile, outname);
}

// ---- Passes -------------------------------------------------------------------

using DefinitionHook = void (*)(const Definition&);

// Reads every definition, handing each to the generator as it comes; true
// when the pass wrote anything, text passed through by the scanner included.
bool emit_each_definition(DefinitionHook emit) {
    long start = std::ftell(out_file);
    while (const Definition* definition = next_definition()) emit(*definition);
    return std::ftell(out_file) != start;
}

// Reads every definition; true when one of them was a program.
bool read_all_definitions() {
    bool any_program = false;
    while (const Definition* definition = next_definition())
        if (definition->kind == DefinitionKind::def_program) any_program = true;
    return any_program;
}

void run_xdr_pass(const OptionalName& infile, const std::string& define, bool derive,
                  const OptionalName& out) {
    OptionalName outname = output_name_for(infile, derive, out);
    begin_pass(infile, define, outname);
    write_includes(infile, false);
    bool produced = emit_each_definition(emit_xdr_routine);
    output_marked_for_removal = derive && !produced;
}

void run_header_pass(const OptionalName& infile, const std::string& define, bool derive,
                     const OptionalName& out) {
    OptionalName outname = output_name_for(infile, derive, out);
    begin_pass(infile, define, outname);
    bool produced = emit_each_definition(emit_header_definition);
    output_marked_for_removal = derive && !produced;
}

void run_client_pass(const OptionalName& infile, const std::string& define, bool derive,
                     const OptionalName& out) {
    OptionalName outname = output_name_for(infile, derive, out);
    begin_pass(infile, define, outname);
    write_includes(infile, true);
    bool any_program = read_all_definitions();
    output_marked_for_removal = derive && !any_program;
    if (!output_marked_for_removal) emit_client_stubs();
}

// Writes one transport block per "-s" pair, in command-line order. The name
// after "-o" is stepped over with its option: an output named "-s" is no
// transport option.
void walk_transport_options(int argc, const char* const* argv) {
    for (int i = 1; i < argc;) {
        bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "-s") == 0 && has_value) {
            emit_transport_setup(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(argv[i], "-o") == 0 && has_value) {
            i += 2;
        } else {
            i += 1;
        }
    }
}

void run_server_pass(int argc, const char* const* argv, const OptionalName& infile,
                     const std::string& define, bool derive, const OptionalName& out,
                     bool m_flag) {
    OptionalName outname = output_name_for(infile, derive, out);
    begin_pass(infile, define, outname);
    write_includes(infile, true);
    bool any_program = read_all_definitions();
    output_marked_for_removal = derive && !any_program;
    if (output_marked_for_removal) return;
    if (m_flag) {
        emit_dispatch_routines("");
        return;
    }
    emit_main_opening();
    walk_transport_options(argc, argv);
    emit_main_closing();
    emit_dispatch_routines("static");
}

// Closes the pass's streams and removes its intermediate file. An output
// that could not be written in full ends the run like any failed output.
void end_pass() {
    // A write that failed earlier usually fails again at the close, where
    // errno then tells why; only when nothing was left to write is the
    // reason unknown.
    bool write_failed = std::ferror(out_file) != 0;
    int error = write_failed ? EIO : 0;
    if (std::fclose(out_file) != 0) {
        write_failed = true;
        error = errno;
    }
    out_file = nullptr;
    if (output_marked_for_removal && output_is_removable && pass_output_name)
        std::remove(pass_output_name->c_str());
    if (in_file != nullptr) std::fclose(in_file);
    in_file = nullptr;
    std::remove(intermediate_name.c_str());
    if (write_failed && !output_marked_for_removal) {
        out_file = stdout;
        report_file_failure("unable to write ", pass_output_name.value_or("<stdout>"), error);
    }
    out_file = stdout;
}

void run_all_files(const CommandOptions& options) {
    const OptionalName& infile = options.infile;
    std::atexit(stop_early_preprocessors);
    later_pass_defines = {"-DRPC_HDR", "-DRPC_CLNT", "-DRPC_SVC"};
    run_xdr_pass(infile, "-DRPC_XDR", true, "_xdr.c");
    reset_definitions();
    end_pass();
    run_header_pass(infile, "-DRPC_HDR", true, ".h");
    reset_definitions();
    end_pass();
    run_client_pass(infile, "-DRPC_CLNT", true, "_clnt.c");
    reset_definitions();
    end_pass();
    run_server_pass(default_server_argument_count, default_server_arguments, infile, "-DRPC_SVC",
                    true, "_svc.c", false);
    end_pass();
}

}  // namespace

int main(int argc, char** argv) {
    CommandOptions options;
    if (!parse_command_line(argc, argv, options)) {
        print_usage();
        return 1;
    }
    const OptionalName& infile = options.infile;
    const OptionalName& outfile = options.outfile;
    if (options.c_flag)
        run_xdr_pass(infile, "-DRPC_XDR", false, outfile);
    else if (options.h_flag)
        run_header_pass(infile, "-DRPC_HDR", false, outfile);
    else if (options.l_flag)
        run_client_pass(infile, "-DRPC_CLNT", false, outfile);
    else if (options.s_flag || options.m_flag)
        run_server_pass(argc, argv, infile, "-DRPC_SVC", false, outfile, options.m_flag);
    else {
        run_all_files(options);
        return 0;
    }
    end_pass();
    return 0;
}

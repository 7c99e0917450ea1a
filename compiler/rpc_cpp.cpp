#include "rpc_cpp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// ---- Line markers ------------------------------------------------------------

namespace {

constexpr bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_white_space(text[at])) ++at;
    return at;
}

// The number the way the C library's conversion reads it: an optional
// sign, then digits; no digits give 0. Clamped to the range of an int.
long long marker_number(std::string_view text, std::size_t at) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && is_digit(text[at]); ++at)
        if (value <= INT_MAX) value = value * 10 + (text[at] - '0');
    value = negative ? -value : value;
    return std::clamp<long long>(value, INT_MIN + 1LL, INT_MAX);
}

}  // namespace

std::optional<LineMarker> parse_line_marker(std::string_view rest) {
    std::size_t at = skip_white_space(rest, 0);
    LineMarker marker;
    marker.number = marker_number(rest, at);
    while (at < rest.size() && is_digit(rest[at])) ++at;
    at = skip_white_space(rest, at);
    if (at >= rest.size() || rest[at] != '"') return std::nullopt;
    for (++at; at < rest.size() && rest[at] != '"'; ++at) {
        if (rest[at] == '\n' || rest[at] == '\0') return std::nullopt;
        if (rest[at] == '\\' && at + 1 < rest.size() && (rest[at + 1] == '\\' || rest[at + 1] == '"'))
            ++at;
        marker.file_name += rest[at];
    }
    if (at >= rest.size()) return std::nullopt;
    return marker;
}

std::string line_directive(std::string_view number, std::string_view file_name) {
    std::string directive = "#line ";
    directive.append(number).append(" \"");
    for (char c : file_name) {
        if (c == '\\' || c == '"') directive += '\\';
        directive += c;
    }
    directive += '"';
    return directive;
}

namespace {

// cpp's own markers: '#' ' ' and a digit.
bool is_cpp_marker(std::string_view line) {
    return line.size() > 2 && line[0] == '#' && line[1] == ' ' && is_digit(line[2]);
}

std::string_view marker_number_text(std::string_view line) {
    std::size_t end = 2;
    while (end < line.size() && is_digit(line[end])) ++end;
    return line.substr(2, end - 2);
}

// A streamed run's text as it is held: a growing text, noting when it
// could not take a piece (all that comes after one is dropped).
struct GrowingHold {
    GrowingText* text = nullptr;
    bool full = false;
};

void hold(std::string& held, std::string_view piece) { held += piece; }

void hold(GrowingHold& held, std::string_view piece) {
    if (!held.full && !append_text(*held.text, piece)) held.full = true;
}

// Where the scanner's text goes as it is made. With an expected text, the
// pieces are only compared with it as long as they match it, so that a
// text that turns out to be the expected one is never held twice.
template <typename Held>
struct TextSink {
    Held text;
    std::string_view expected;
    std::size_t matched = 0;     // of expected, while the text is its start
    bool diverged = true;        // the text is held in text

    void append(std::string_view piece) {
        if (!diverged && expected.substr(matched, piece.size()) == piece) {
            matched += piece.size();
            return;
        }
        diverge();
        hold(text, piece);
    }
    // From here on the text is held, starting with what matched so far.
    void diverge() {
        if (diverged) return;
        hold(text, expected.substr(0, matched));
        diverged = true;
    }
    bool is_expected() const { return !diverged && matched == expected.size(); }
};

template <typename Sink>
void add_line(Sink& text, std::string_view line, const std::optional<std::string>& stdin_name) {
    std::optional<LineMarker> marker;
    if (is_cpp_marker(line)) marker = parse_line_marker(line.substr(1));
    if (!marker) {
        text.append(line);
        return;
    }
    if (stdin_name && marker->file_name == "<stdin>") marker->file_name = *stdin_name;
    text.append(line_directive(marker_number_text(line), marker->file_name));
    if (line.ends_with('\n')) text.append("\n");
}

}  // namespace

namespace {

// Adds whole lines of cpp's output to the text. Only a line that starts
// with '#' can change, so the lines between two of them are added in one
// piece.
template <typename Sink>
void add_lines(Sink& text, std::string_view lines, const std::optional<std::string>& stdin_name) {
    while (!lines.empty()) {
        bool directive = lines.front() == '#';
        std::size_t end = directive ? lines.find('\n') : lines.find("\n#");
        std::size_t taken = end == std::string_view::npos ? lines.size() : end + 1;
        if (directive)
            add_line(text, lines.substr(0, taken), stdin_name);
        else
            text.append(lines.substr(0, taken));
        lines.remove_prefix(taken);
    }
}

// Makes the scanner's text from cpp's output as it arrives, so that cpp's
// own text is never held as well. Only whole lines reach the sink until
// finish, which adds the last line if it has no line end.
template <typename Sink>
struct ScannerTextBuilder {
    std::optional<std::string> stdin_name;
    Sink text;
    std::string partial;  // the start of a line whose end has not come yet

    void add(std::string_view chunk) {
        if (!partial.empty()) {
            std::size_t end = chunk.find('\n');
            std::size_t taken = end == std::string_view::npos ? chunk.size() : end + 1;
            partial.append(chunk.substr(0, taken));
            chunk.remove_prefix(taken);
            if (end == std::string_view::npos) return;
            add_lines(text, partial, stdin_name);
            partial.clear();
        }
        std::size_t last = chunk.rfind('\n');
        std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
        add_lines(text, chunk.substr(0, whole), stdin_name);
        partial.assign(chunk.substr(whole));
    }

    // The last line, if it has no line end.
    void finish() {
        add_lines(text, partial, stdin_name);
        partial.clear();
    }
};

template <typename Held>
TextSink<Held> sink_expecting(Held held, std::optional<std::string_view> expected) {
    TextSink<Held> sink{std::move(held), {}, 0, true};
    if (expected) {
        sink.expected = *expected;
        sink.diverged = false;
    }
    return sink;
}

}  // namespace

std::string scanner_text(std::string_view cpp_output, const std::optional<std::string>& stdin_name) {
    ScannerTextBuilder<TextSink<std::string>> builder{stdin_name, {}, {}};
    builder.text.text.reserve(cpp_output.size());
    builder.add(cpp_output);
    builder.finish();
    return std::move(builder.text.text);
}

// ---- Running cpp ---------------------------------------------------------------

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : run_ending_signals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

namespace {

// Every cpp of this run that may still be running: the process and
// whether it leads a process group of its own. Read by a signal handler.
struct RunningCpp {
    std::atomic<pid_t> pid{0};
    std::atomic<bool> own_group{false};
};
constexpr std::size_t max_running = 8;
std::array<RunningCpp, max_running> running;

void note_running(pid_t pid, bool own_group) {
    for (RunningCpp& slot : running) {
        if (slot.pid.load() == 0) {
            slot.own_group.store(own_group);
            slot.pid.store(pid);
            return;
        }
    }
}

void forget_running(pid_t pid) {
    for (RunningCpp& slot : running)
        if (slot.pid.load() == pid) slot.pid.store(0);
}

// Where a cpp run reads and writes: -1 keeps the descriptor of this process.
struct CppStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
};

std::vector<std::string> cpp_arguments(const PreprocessorSetup& setup, std::string_view define) {
    std::vector<std::string> arguments = {"cpp", "-traditional-cpp", "-C", "-undef",
                                          "-ffreestanding", std::string(define)};
    arguments.insert(arguments.end(), setup.options.begin(), setup.options.end());
    if (setup.saved_input && setup.infile) {
        // cpp reads the saved text on its standard input; its own includes
        // are still looked for next to the input, as when it reads the file.
        std::string_view name = *setup.infile;
        std::size_t slash = name.rfind('/');
        if (slash != std::string_view::npos)
            arguments.insert(arguments.end(), {"-iquote", std::string(name.substr(0, slash + 1))});
    } else if (setup.infile) {
        arguments.push_back(*setup.infile);
    }
    return arguments;
}

// Starts cpp; returns 0 and the process, or the error of starting it. A
// cpp that does not read this process's standard input (which may be a
// terminal, where only the foreground group may read) gets a process group
// of its own, so that it is ended together with what it starts.
int spawn_cpp(const PreprocessorSetup& setup, std::string_view define, const CppStreams& streams,
              pid_t& pid) {
    std::vector<std::string> arguments = cpp_arguments(setup, define);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    bool own_group = setup.infile.has_value();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0) posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    if (streams.errors >= 0) posix_spawn_file_actions_adddup2(&actions, streams.errors, STDERR_FILENO);

    HeldSignals held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigmask(&attributes, &held.before);
    int rc = posix_spawnp(&pid, "cpp", &actions, &attributes, argv.data(), environ);
    if (rc == 0) note_running(pid, own_group);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Waits for cpp; true when it ended normally with status 0.
bool cpp_succeeded(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    forget_running(pid);
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An unnamed temporary file, closed on exec.
std::FILE* unnamed_temporary_file() {
    std::FILE* file = std::tmpfile();
    if (file != nullptr) fcntl(fileno(file), F_SETFD, FD_CLOEXEC);
    return file;
}

// A fresh descriptor on the saved input, at its start, for one cpp's
// standard input; -1 when there is no saved input or it cannot be made.
int saved_input_descriptor(const PreprocessorSetup& setup) {
    if (!setup.saved_input) return -1;
    std::FILE* file = unnamed_temporary_file();
    if (file == nullptr) return -1;
    std::fwrite(setup.saved_input->data(), 1, setup.saved_input->size(), file);
    int fd = std::fflush(file) == 0 ? dup(fileno(file)) : -1;
    std::fclose(file);
    if (fd >= 0) lseek(fd, 0, SEEK_SET);
    return fd;
}

// The name that stands for "<stdin>" in the markers of a saved input.
std::optional<std::string> name_for_standard_input(const PreprocessorSetup& setup) {
    return setup.saved_input ? setup.infile : std::nullopt;
}

PreprocessResult finished(bool succeeded, TextSink<std::string> text) {
    PreprocessResult result;
    result.is_expected = succeeded && text.is_expected();
    // Anything else is held: the text a failure leaves is kept after it,
    // though it may be the expected one or the start of it.
    if (!result.is_expected) text.diverge();
    bool empty = result.is_expected ? text.expected.empty() : text.text.empty();
    result.status = !succeeded ? PreprocessStatus::failed
                    : empty    ? PreprocessStatus::no_output
                               : PreprocessStatus::ok;
    result.text = std::move(text.text);
    return result;
}

// cpp writes into a pipe this large where the system allows it, so that it
// seldom waits for a pass that is busy generating.
constexpr int cpp_pipe_size = 1 << 20;

// Starts cpp with its output on a pipe; 0 with the process and the pipe's
// read end, or the error of starting it.
int spawn_cpp_into_pipe(const PreprocessorSetup& setup, std::string_view define, pid_t& pid,
                        int& output) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    fcntl(pipe_fds[0], F_SETPIPE_SZ, cpp_pipe_size);
    CppStreams streams;
    streams.output = pipe_fds[1];
    streams.input = saved_input_descriptor(setup);
    int rc = spawn_cpp(setup, define, streams, pid);
    close(pipe_fds[1]);
    if (streams.input >= 0) close(streams.input);
    if (rc != 0) {
        close(pipe_fds[0]);
        return rc;
    }
    output = pipe_fds[0];
    return 0;
}

// Runs cpp with its output on a pipe, reads all of it and waits for it.
PreprocessResult run_cpp(const PreprocessorSetup& setup, std::string_view define,
                         std::optional<std::string_view> expected) {
    pid_t pid = 0;
    int output = -1;
    if (int rc = spawn_cpp_into_pipe(setup, define, pid, output); rc != 0)
        return {PreprocessStatus::cannot_start, rc, {}};
    ScannerTextBuilder<TextSink<std::string>> builder{name_for_standard_input(setup),
                                                      sink_expecting(std::string(), expected), {}};
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(output, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        builder.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    close(output);
    builder.finish();
    return finished(cpp_succeeded(pid), std::move(builder.text));
}

// ---- Streamed runs -----------------------------------------------------------
//
// A pass that reads its own text scans it while cpp still writes it: the
// text grows in place, whole lines at a time, and the scanner asks for
// more whenever it has read all there is.

// The run of cpp whose output is being read, if any.
struct StreamedRun {
    pid_t pid = -1;
    int output = -1;  // the read end of cpp's output; -1 once it has ended
    ScannerTextBuilder<TextSink<GrowingHold>> builder;
};

StreamedRun streamed;

// ---- Early runs -----------------------------------------------------------------
//
// In the all-files mode cpp for the later passes starts as soon as the
// first pass's cpp has ended, so that it runs while the passes before
// them parse and write. Its output and messages go to unnamed temporary
// files, and its pass takes the output only when nothing could tell it
// from a run made at the pass's start: the run ended with status 0, wrote
// nothing to its standard error, and read no file but the input (which no
// pass writes). In every other case the early run is dropped unseen and
// the pass runs cpp itself, so every message and file comes about as
// without it.

struct EarlyRun {
    std::string define;
    pid_t pid = -1;
    std::FILE* output = nullptr;
    std::FILE* errors = nullptr;
};

std::vector<EarlyRun> early_runs;

// The size of the blocks an early run's output is read in.
constexpr std::size_t early_block_size = 1 << 16;

void close_early_files(EarlyRun& run) {
    if (run.output != nullptr) std::fclose(run.output);
    if (run.errors != nullptr) std::fclose(run.errors);
    run.output = nullptr;
    run.errors = nullptr;
}

bool is_regular_input(const PreprocessorSetup& setup) {
    struct stat info {};
    return setup.infile && !setup.saved_input && stat(setup.infile->c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

// Tells from cpp's output, handed over piece by piece, whether cpp read
// no file but its input: every line that starts with '#' is a line marker
// naming the input (the name of the first marker) or cpp's own
// "<built-in>" and "<command-line>".
struct InputOnlyCheck {
    std::optional<std::string> input;
    std::string line;          // a line that starts with '#', while its end has not come
    bool in_hash_line = false;
    bool at_line_start = true;
    bool holds = true;

    void add(std::string_view chunk) {
        while (holds && !chunk.empty()) {
            if (in_hash_line) {
                std::size_t end = chunk.find('\n');
                line.append(chunk.substr(0, end));
                if (end == std::string_view::npos) return;
                check_line();
                chunk.remove_prefix(end + 1);
                at_line_start = true;
            } else if (at_line_start && chunk.front() == '#') {
                in_hash_line = true;
            } else {
                std::size_t next = chunk.find("\n#");
                if (next == std::string_view::npos) {
                    at_line_start = chunk.back() == '\n';
                    return;
                }
                chunk.remove_prefix(next + 1);
                at_line_start = true;
            }
        }
    }

    // The end of the output: a last line without its line end.
    void finish() {
        if (holds && in_hash_line) check_line();
    }

    void check_line() {
        in_hash_line = false;
        std::optional<LineMarker> marker;
        if (is_cpp_marker(line)) marker = parse_line_marker(std::string_view(line).substr(1));
        line.clear();
        if (!marker) {
            holds = false;
            return;
        }
        if (!input) input = marker->file_name;
        if (marker->file_name != *input && marker->file_name != "<built-in>" &&
            marker->file_name != "<command-line>")
            holds = false;
    }
};

bool is_empty_file(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && info.st_size == 0;
}

}  // namespace

// The output is read in blocks into one small buffer and made into the
// text (or compared with the expected one) as it comes, so that it is
// never held whole beside the text.
std::optional<PreprocessResult> take_early_run(std::string_view define,
                                               std::optional<std::string_view> expected) {
    auto found = std::find_if(early_runs.begin(), early_runs.end(),
                              [&](const EarlyRun& run) { return run.define == define; });
    if (found == early_runs.end()) return std::nullopt;
    EarlyRun run = std::move(*found);
    early_runs.erase(found);
    bool usable = cpp_succeeded(run.pid) && is_empty_file(run.errors) && !is_empty_file(run.output);
    InputOnlyCheck check;
    ScannerTextBuilder<TextSink<std::string>> builder{std::nullopt, sink_expecting(std::string(), expected), {}};
    std::vector<char> buffer(usable ? early_block_size : 0);
    for (off_t offset = 0; usable && check.holds;) {
        ssize_t n = pread(fileno(run.output), buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            usable = n == 0;
            break;
        }
        std::string_view block(buffer.data(), static_cast<std::size_t>(n));
        check.add(block);
        builder.add(block);
        offset += n;
    }
    close_early_files(run);
    check.finish();
    if (!usable || !check.holds) return std::nullopt;
    builder.finish();
    return finished(true, std::move(builder.text));
}

GrowingText::~GrowingText() {
    if (start != nullptr) munmap(start, reserved);
}

namespace {

// Memory for the text is taken in steps of at least this much.
constexpr std::size_t commit_step = std::size_t{1} << 20;

// Reserves the address range: as large as the system gives, from 64 GiB
// down. Reserved only, it takes no memory.
bool reserve_range(GrowingText& text) {
    for (std::size_t size = std::size_t{1} << 36; size >= commit_step; size /= 2) {
        void* range = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range != MAP_FAILED) {
            text.start = static_cast<char*>(range);
            text.reserved = size;
            return true;
        }
    }
    return false;
}

}  // namespace

bool append_text(GrowingText& text, std::string_view piece) {
    if (text.start == nullptr && !reserve_range(text)) return false;
    if (piece.size() > text.usable - text.size) {
        if (piece.size() > text.reserved - text.size) return false;
        std::size_t wanted = std::max({text.size + piece.size(), text.usable * 2, commit_step});
        wanted = std::min((wanted + commit_step - 1) / commit_step * commit_step, text.reserved);
        if (mprotect(text.start + text.usable, wanted - text.usable, PROT_READ | PROT_WRITE) != 0)
            return false;
        text.usable = wanted;
    }
    std::memcpy(text.start + text.size, piece.data(), piece.size());
    text.size += piece.size();
    return true;
}

bool has_early_run(std::string_view define) {
    return std::any_of(early_runs.begin(), early_runs.end(),
                       [&](const EarlyRun& run) { return run.define == define; });
}

PreprocessResult start_streamed_run(const PreprocessorSetup& setup, std::string_view define,
                                    GrowingText& text, std::optional<std::string_view> expected) {
    pid_t pid = 0;
    int output = -1;
    if (int rc = spawn_cpp_into_pipe(setup, define, pid, output); rc != 0)
        return {PreprocessStatus::cannot_start, rc, {}};
    streamed = StreamedRun{
        pid, output, {name_for_standard_input(setup), sink_expecting(GrowingHold{&text, false}, expected), {}}};
    return {};
}

bool read_more_streamed() {
    if (streamed.output < 0) return false;
    static std::vector<char> buffer(1 << 16);
    TextSink<GrowingHold>& sink = streamed.builder.text;
    const GrowingText& text = *sink.text.text;
    std::size_t before = text.size;
    // A text that ran out of room stops here: cpp, whose output is then
    // closed, fails on its next write.
    while (text.size == before && !sink.text.full) {
        ssize_t n = read(streamed.output, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            streamed.builder.finish();
            // A text that stopped short of the expected one is held.
            if (!sink.is_expected()) sink.diverge();
            break;
        }
        streamed.builder.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (text.size != before && !sink.text.full) return true;
    close(streamed.output);
    streamed.output = -1;
    return false;
}

PreprocessResult finish_streamed_run() {
    while (read_more_streamed()) {}
    TextSink<GrowingHold>& sink = streamed.builder.text;
    bool succeeded = cpp_succeeded(streamed.pid) && !sink.text.full;
    PreprocessResult result;
    result.is_expected = succeeded && sink.is_expected();
    // The text a failure leaves is kept after it, though it may be the
    // expected one.
    if (!result.is_expected) sink.diverge();
    bool empty = result.is_expected ? sink.expected.empty() : sink.text.text->size == 0;
    result.status = !succeeded ? PreprocessStatus::failed
                    : empty    ? PreprocessStatus::no_output
                               : PreprocessStatus::ok;
    streamed = StreamedRun{};
    return result;
}

PreprocessResult preprocess(const PreprocessorSetup& setup, std::string_view define,
                            std::optional<std::string_view> expected) {
    if (std::optional<PreprocessResult> early = take_early_run(define, expected)) return *early;
    return run_cpp(setup, define, expected);
}

void start_early_runs(const PreprocessorSetup& setup, const std::vector<std::string>& defines) {
    if (!is_regular_input(setup)) return;
    for (const std::string& define : defines) {
        EarlyRun run{define, -1, unnamed_temporary_file(), unnamed_temporary_file()};
        CppStreams streams;
        if (run.output != nullptr && run.errors != nullptr) {
            streams.output = fileno(run.output);
            streams.errors = fileno(run.errors);
        }
        if (streams.output < 0 || spawn_cpp(setup, define, streams, run.pid) != 0) {
            close_early_files(run);
            continue;
        }
        early_runs.push_back(std::move(run));
    }
}

void stop_preprocessors_now() {
    for (RunningCpp& slot : running) {
        pid_t pid = slot.pid.load();
        if (pid > 0) kill(slot.own_group.load() ? -pid : pid, SIGKILL);
    }
}

void stop_early_runs() {
    for (EarlyRun& run : early_runs) {
        kill(-run.pid, SIGKILL);
        cpp_succeeded(run.pid);
        close_early_files(run);
    }
    early_runs.clear();
}

#include "rpc_cpp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "rpc_markers.h"
#include "rpc_spawn.h"

// ---- Running cpp ---------------------------------------------------------------

PreprocessResult preprocess_result(bool succeeded, TextSink<std::string> text) {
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

namespace {

// A streamed run's text as it is held: a growing text, noting when it
// could not take a piece (all that comes after one is dropped).
struct GrowingHold {
    GrowingText* text = nullptr;
    bool full = false;
};

void hold(GrowingHold& held, std::string_view piece) {
    if (!held.full && !append_text(*held.text, piece)) held.full = true;
}

// The name that stands for "<stdin>" in the markers of a saved input.
std::optional<std::string> name_for_standard_input(const PreprocessorSetup& setup) {
    return setup.saved_input ? setup.infile : std::nullopt;
}

// cpp writes into a pipe this large where the system allows it, so that it
// seldom waits for a pass that is busy generating.
constexpr int cpp_pipe_size = 1 << 20;

// Starts cpp with its output on a pipe; 0 with the process and the pipe's
// read end, or the error of starting it; input_not_copied tells that the
// error was the copy of the saved input.
int spawn_cpp_into_pipe(const PreprocessorSetup& setup, std::string_view define, pid_t& pid,
                        int& output, bool& input_not_copied) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    fcntl(pipe_fds[0], F_SETPIPE_SZ, cpp_pipe_size);
    CppStreams streams;
    streams.output = pipe_fds[1];
    int copy_error = 0;
    streams.input = saved_input_descriptor(setup, copy_error);
    input_not_copied = copy_error != 0;
    int rc = input_not_copied ? copy_error : spawn_cpp(setup, define, streams, pid);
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
    bool input_not_copied = false;
    if (int rc = spawn_cpp_into_pipe(setup, define, pid, output, input_not_copied); rc != 0)
        return {input_not_copied ? PreprocessStatus::input_not_copied : PreprocessStatus::cannot_start, rc, {}};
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
    return preprocess_result(cpp_succeeded(pid), std::move(builder.text));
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

}  // namespace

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

PreprocessResult start_streamed_run(const PreprocessorSetup& setup, std::string_view define,
                                    GrowingText& text, std::optional<std::string_view> expected) {
    pid_t pid = 0;
    int output = -1;
    bool input_not_copied = false;
    if (int rc = spawn_cpp_into_pipe(setup, define, pid, output, input_not_copied); rc != 0)
        return {input_not_copied ? PreprocessStatus::input_not_copied : PreprocessStatus::cannot_start, rc, {}};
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

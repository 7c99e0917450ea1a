#include "rpc_cpp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "rpc_markers.h"
#include "rpc_spawn.h"

namespace {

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
    return preprocess_result(true, std::move(builder.text));
}

bool has_early_run(std::string_view define) {
    return std::any_of(early_runs.begin(), early_runs.end(),
                       [&](const EarlyRun& run) { return run.define == define; });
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

void stop_early_runs() {
    for (EarlyRun& run : early_runs) {
        kill(-run.pid, SIGKILL);
        cpp_succeeded(run.pid);
        close_early_files(run);
    }
    early_runs.clear();
}

// Preprocessing: running cpp on the input for one pass and turning its
// output into the text the scanner reads, with cpp's line markers in the
// "#line" form. The all-files mode may start the runs of its later passes
// early; a pass takes such a run only when it cannot differ from a run made
// at the pass's own start.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A line marker: the line number and the file name it gives.
struct LineMarker {
    long long number = 0;   // clamped to the range of an int
    std::string file_name;  // with the escapes resolved; empty for ""
};

// Parses what follows the start of a line marker ("#" in cpp's output,
// "#line" in the scanner's text): white space, a decimal number (a sign is
// taken by the conversion but not stepped over; no digits give 0), white
// space, and the file name in double quotes, in which \\ and \" stand for
// a backslash and a double quote. Anything after the closing quote is
// ignored. Nothing when the opening or the closing quote is missing; the
// name ends at a line end too.
std::optional<LineMarker> parse_line_marker(std::string_view rest);

// The "#line" form of a line marker as the scanner reads it.
std::string line_directive(std::string_view number, std::string_view file_name);

// Rewrites cpp's output for the scanner: each of cpp's line markers
// ('#' ' ' digits ...) becomes a "#line" directive without cpp's flags;
// every other byte stays. When stdin_name is set, the name "<stdin>" in a
// marker is replaced by it.
std::string scanner_text(std::string_view cpp_output,
                         const std::optional<std::string>& stdin_name = std::nullopt);

// What one run of stubwright hands to cpp.
struct PreprocessorSetup {
    std::optional<std::string> infile;      // as given; none for standard input
    std::vector<std::string> options;       // "-Idir", "-Dname=value", in order
    // The text of an input that is no regular file (a pipe, a device): read
    // once, given to every run of cpp on its standard input.
    std::optional<std::string> saved_input;
};

enum class PreprocessStatus {
    ok,
    cannot_start,  // error: why cpp could not be started
    failed,        // cpp ended with a failure; text holds what it wrote
    no_output,     // cpp ended well but wrote nothing
};

struct PreprocessResult {
    PreprocessStatus status = PreprocessStatus::ok;
    int error = 0;
    std::string text;  // for the scanner (see scanner_text)
    // cpp ended well and the text is the expected one, which is then not
    // copied into text.
    bool is_expected = false;
};

// Preprocesses the input for the pass with this define ("-DRPC_HDR"): takes
// the pass's early run if it may, else runs cpp and waits for it. With an
// expected text, a text that turns out to be that one is only compared
// with it, never held.
PreprocessResult preprocess(const PreprocessorSetup& setup, std::string_view define,
                            std::optional<std::string_view> expected = std::nullopt);
// The first half of preprocess: the result of the pass's early run if the
// pass may take it (see start_early_runs); nothing when it must run cpp
// itself, as its early run, if any, is dropped.
std::optional<PreprocessResult> take_early_run(std::string_view define,
                                               std::optional<std::string_view> expected);

// Text that only grows at its end and never moves: views into it stay
// valid while more is added, so a pass can read the start of its text
// while cpp still writes the rest. It lies in an address range reserved
// once, of which only what the text fills takes memory.
struct GrowingText {
    char* start = nullptr;
    std::size_t size = 0;
    std::size_t usable = 0;    // bytes that may be written
    std::size_t reserved = 0;  // bytes of the range
    GrowingText() = default;
    ~GrowingText();
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;
    std::string_view view() const { return {start, size}; }
};

// Adds the piece at the end; false when no memory for it can be had.
bool append_text(GrowingText& text, std::string_view piece);

// Whether the pass with this define has an early run waiting for it.
bool has_early_run(std::string_view define);

// Starts cpp for a pass that reads its text as cpp writes it (one such run
// at a time); the text is made in text, which must stay where it is until
// the run has ended. With an expected text, cpp's output is only compared
// with it, and held in text from where it differs (see preprocess). ok, or
// cannot_start with the error.
PreprocessResult start_streamed_run(const PreprocessorSetup& setup, std::string_view define,
                                    GrowingText& text,
                                    std::optional<std::string_view> expected = std::nullopt);
// Reads cpp's output until the text has grown by at least one whole line
// (or by the last line, which has no line end) or cpp has closed its
// output; false when nothing more will come. The text always ends at a
// line end or at the end of cpp's output. With an expected text, the text
// grows only once cpp's output differs from it (or stops short of it).
bool read_more_streamed();
// Reads what is left of cpp's output into the text and waits for cpp: the
// status (ok, failed, or no_output when it ended well and wrote nothing)
// and whether the text was the expected one, which is then not held.
PreprocessResult finish_streamed_run();

// Starts cpp for each of the defines, for the later passes of the
// all-files mode; only for a regular input file, which every run reads
// alike. A run that cannot be started is left to its pass.
void start_early_runs(const PreprocessorSetup& setup, const std::vector<std::string>& defines);

// The signals that end a run. They are held back while a cpp is started
// and noted, so that none can end the run between the two.
inline constexpr int run_ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Holds the signals that end a run back for its lifetime; before is the
// signal mask it found.
struct HeldSignals {
    sigset_t before;
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Ends every cpp this run started that is still running, each with every
// process it started (each cpp has a process group of its own). Safe in a
// signal handler.
void stop_preprocessors_now();
// Ends and reaps the early runs no pass took.
void stop_early_runs();

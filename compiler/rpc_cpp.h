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

#include "rpc_markers.h"
#include "rpc_spawn.h"

enum class PreprocessStatus {
    ok,
    cannot_start,  // error: why cpp could not be started
    input_not_copied,  // error: why the saved input could not be copied for cpp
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

// The result of a cpp run whose text has come to its end: whether cpp
// succeeded, and the text as the sink holds it (or that it was the
// expected one).
PreprocessResult preprocess_result(bool succeeded, TextSink<std::string> text);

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

// Ends and reaps the early runs no pass took.
void stop_early_runs();

// A pass's input: cpp's text of it, from the pass's own cpp run (read as
// cpp writes it, or whole), from a run started early, or the first pass's
// text when cpp made the same; and that text handed to the scanner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_cpp.h"
#include "rpc_plan.h"
#include "rpc_replay.h"

// Where the pass's text is.
enum class TextSource {
    own,         // held whole in text
    growing,     // in growing, made as cpp writes it
    first_pass,  // the first pass's text, byte for byte: the pass works from what it read
};

// How far the pass's cpp run is.
enum class CppProgress {
    ended,
    writing,             // its text is read to the end before the pass reads it
    read_while_writing,  // the scanner reads the text while it grows
};

struct PassInput {
    TextSource source = TextSource::own;
    CppProgress cpp = CppProgress::ended;
    std::string text;
    GrowingText growing;
    std::string_view first_pass_text;
    // cpp for these passes starts once this pass's cpp has ended (the first
    // pass of the all-files mode, when they do not start with it).
    std::vector<std::string> later_defines;
};

// Ends the run, with its message, when cpp gave a pass no text to read.
void check_preprocessing(PreprocessStatus status, int error, const RunPlan& plan);

// The text the pass reads.
std::string_view pass_text(const PassInput& input);

// Starts the pass's input: takes its early run (given when the driver took
// it already), or starts cpp and reads it as it writes. With a record, a
// text that turns out to be the one the record was read from becomes
// TextSource::first_pass. A cpp that cannot start or gives no text ends
// the run with its message.
void prepare_pass_input(PassInput& input, const Pass& pass, const RunPlan& plan,
                        const ReadRecord* record, std::optional<PreprocessResult> preprocessed);

// Reads what is left of a text that cpp still writes and waits for cpp,
// which may end the run (see prepare_pass_input).
void finish_pass_input(PassInput& input, const RunPlan& plan);

// Starts cpp for the later passes once this pass's cpp has ended; nothing
// before that, or once they have started.
void start_later_preprocessors(PassInput& input, const RunPlan& plan);

// The pass's text becomes what the scanner reads, where it is: the records
// of the pass are views into it, so it stays until the pass has ended (the
// first pass's for the whole run, as what that pass read refers to it).
// A text that cpp still writes grows while the scanner reads it.
void hand_text_to_scanner(PassInput& input, const RunPlan& plan);

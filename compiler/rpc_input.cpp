#include "rpc_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "rpc_output.h"
#include "rpc_run.h"
#include "rpc_scan.h"
#include "rpc_util.h"

void check_preprocessing(PreprocessStatus status, int error, const RunPlan& plan) {
    switch (status) {
    case PreprocessStatus::ok: return;
    case PreprocessStatus::cannot_start:
        errno = error;
        std::perror("spawnlp");
        end_run(1);
    case PreprocessStatus::input_not_copied:
        // cpp would read part of the input as if it were all of it.
        std::fprintf(stderr, "%s: unable to copy %s to a temporary file in %s: %s\n", program_name.c_str(),
                     plan.shown_input.c_str(), temporary_folder().c_str(), std::strerror(error));
        abort_run();
    case PreprocessStatus::failed:
        // cpp has said what went wrong; its text may stop short (a missing
        // include), so no output may be made from it.
        std::fprintf(stderr, "%s: preprocessing %s failed\n", program_name.c_str(), plan.shown_input.c_str());
        abort_run();
    case PreprocessStatus::no_output:
        std::fprintf(stderr, "%s: preprocessing %s produced no output\n", program_name.c_str(),
                     plan.shown_input.c_str());
        abort_run();
    }
}

namespace {

// The text cpp writes has come to its end: a text that turned out to be
// the expected one becomes the first pass's; the run ends here if cpp gave
// no text.
void end_streamed_input(PassInput& input, const RunPlan& plan,
                        std::optional<std::string_view> expected = std::nullopt) {
    input.cpp = CppProgress::ended;
    PreprocessResult ended = finish_streamed_run();
    if (ended.is_expected) {
        input.source = TextSource::first_pass;
        input.first_pass_text = *expected;
    }
    check_preprocessing(ended.status, ended.error, plan);
}

// Sizes the definition index for the text once, so that it never grows
// step by step while the pass reads: a definition takes some dozens of
// bytes, so this many entries leave room for nearly any input.
void reserve_index_for(std::size_t text_size) {
    constexpr std::size_t bytes_per_entry = 64;
    reserve_definitions(definition_list, text_size / bytes_per_entry);
}

// The pass whose text grows while the scanner reads it.
struct StreamingPass {
    PassInput* input = nullptr;
    const RunPlan* plan = nullptr;
};
StreamingPass streaming;

// The scanner's source of more text for that pass; at the end cpp is
// waited for, and a failed cpp ends the run before anything is said.
bool more_streamed_text(std::string_view& text) {
    if (read_more_streamed()) {
        text = streaming.input->growing.view();
        return true;
    }
    StreamingPass ended = std::exchange(streaming, StreamingPass{});
    end_streamed_input(*ended.input, *ended.plan);
    return false;
}

}  // namespace

std::string_view pass_text(const PassInput& input) {
    switch (input.source) {
    case TextSource::first_pass: return input.first_pass_text;
    case TextSource::growing: return input.growing.view();
    case TextSource::own: break;
    }
    return input.text;
}

void prepare_pass_input(PassInput& input, const Pass& pass, const RunPlan& plan, const ReadRecord* record,
                        std::optional<PreprocessResult> preprocessed) {
    std::optional<std::string_view> expected;
    if (record != nullptr) expected = recorded_text(*record);
    if (!preprocessed && !has_early_run(pass.define)) {
        // cpp is read as it writes. A text to compare with is only compared
        // while cpp's output is that text; once it differs, the pass has a
        // text of its own to read.
        PreprocessResult started = start_streamed_run(plan.preprocessor, pass.define, input.growing, expected);
        check_preprocessing(started.status, started.error, plan);
        input.source = TextSource::growing;
        input.cpp = !expected || read_more_streamed() ? CppProgress::writing : CppProgress::ended;
        if (input.cpp == CppProgress::ended) end_streamed_input(input, plan, expected);
        return;
    }
    PreprocessResult result =
        preprocessed ? std::move(*preprocessed) : preprocess(plan.preprocessor, pass.define, expected);
    input.text = std::move(result.text);
    if (result.is_expected) {
        input.source = TextSource::first_pass;
        input.first_pass_text = *expected;
    }
    check_preprocessing(result.status, result.error, plan);
}

void finish_pass_input(PassInput& input, const RunPlan& plan) {
    if (input.cpp != CppProgress::ended) end_streamed_input(input, plan);
}

void start_later_preprocessors(PassInput& input, const RunPlan& plan) {
    if (input.cpp != CppProgress::ended || input.later_defines.empty()) return;
    start_early_runs(plan.preprocessor, std::exchange(input.later_defines, {}));
}

void hand_text_to_scanner(PassInput& input, const RunPlan& plan) {
    if (input.cpp == CppProgress::read_while_writing) {
        streaming = {&input, &plan};
        set_growing_scanner_text(input.growing.view(), more_streamed_text);
        reserve_index_for(plan.input_size);
        return;
    }
    std::string_view text = pass_text(input);
    set_scanner_text(text);
    reserve_index_for(text.size());
}

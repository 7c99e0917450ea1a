#include "rpc_drive.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

#include "rpc_commit.h"
#include "rpc_cpp.h"
#include "rpc_generate.h"
#include "rpc_input.h"
#include "rpc_lines.h"
#include "rpc_parse.h"
#include "rpc_registry.h"
#include "rpc_replay.h"
#include "rpc_rule.h"
#include "rpc_run.h"
#include "rpc_scan.h"

namespace {

// A pass on its road.
struct PassRun {
    const Pass& pass;
    PassInput input{};
    OutputInMaking output{};
    OutputFate fate = OutputFate::keep;
    // A pass written beside those before it: its thread, and what the
    // thread works from.
    std::optional<pthread_t> writer{};
    const RunPlan* plan = nullptr;
    const ReadRecord* record = nullptr;
    bool out_of_memory = false;  // the writer ran out of memory
};

// The pass whose text an abort keeps; none once its output is complete.
PassRun* current_pass = nullptr;

// What the first pass of the all-files mode read. Never destroyed, like
// definition_list: freeing every record as the process ends would only
// cost time.
ReadRecord& first_pass_reading = *new ReadRecord;

// The abort's first step: the text of the failing pass stays for
// inspection under the intermediate name.
void keep_failing_pass_text() {
    PassRun* run = std::exchange(current_pass, nullptr);
    if (run != nullptr) keep_intermediate_text(run->pass.intermediate_name, pass_text(run->input));
}

[[noreturn]] void report_refusal(const RunPlan& plan) {
    std::fprintf(stderr, "%s: output would overwrite %s\n", program_name.c_str(), plan.shown_input.c_str());
    abort_run();
}

// A pass whose cpp still writes reads while cpp writes only into an output
// that nobody sees before it is named (a new hidden file), since nothing
// may be said, and nothing written where it shows, before cpp has ended
// well. Otherwise, and whenever the output is refused, cpp's text is read
// to its end first, and the output opened after, as for any pass.
void start_reading_streamed(PassRun& run, const RunPlan& plan) {
    const Pass& pass = run.pass;
    if (pass.output && pass.refusal == Refusal::none && open_pass_output(pass, run.output, Opening::unseen))
        run.input.cpp = CppProgress::read_while_writing;
    if (run.input.cpp == CppProgress::read_while_writing) return;
    finish_pass_input(run.input, plan);
    start_later_preprocessors(run.input, plan);
}

void open_output_in_turn(PassRun& run, const RunPlan& plan) {
    const Pass& pass = run.pass;
    if (run.output.stream != nullptr) return;
    if (!pass.output) {
        run.output.stream = stdout;
        return;
    }
    if (pass.refusal == Refusal::overwrites_input) report_refusal(plan);
    open_pass_output_or_end(pass, run.output);
}

// One pass up to its output's end, in the main thread, when every pass
// before it is complete; in the all-files mode a pass that reads its text
// and is followed by another clears the front end for it. With a record,
// the first pass notes what it reads in it, and a later pass whose text is
// the same works from it; the first pass's state, whose text the record
// refers to, outlives the later ones. A pass whose early run was taken
// already is given its result.
void write_in_turn(PassRun& run, const RunPlan& plan, bool another_follows, ReadRecord* record,
                   std::optional<PreprocessResult> preprocessed) {
    current_pass = &run;
    input_name = plan.shown_input;
    prepare_pass_input(run.input, run.pass, plan, record, std::move(preprocessed));
    // cpp for the later passes of the all-files mode runs while the passes
    // before them work; started before this pass opens its output, so that
    // cpp inherits no descriptor of it.
    start_later_preprocessors(run.input, plan);
    if (run.input.cpp == CppProgress::writing) start_reading_streamed(run, plan);
    ReadRecord* recording = record != nullptr && !record->complete ? record : nullptr;
    bool from_record = run.input.source == TextSource::first_pass;
    DefinitionSource source;
    if (!from_record) {
        if (record != nullptr && record->complete) put_back_definitions(*record);
        hand_text_to_scanner(run.input, plan);
        if (recording != nullptr) start_recording(*recording);
        source.recording = recording;
    }
    open_output_in_turn(run, plan);
    if (from_record) {
        lend_definitions(*record);
        restore_input_name(*record);
        source.replay = record;
    }
    Emission emission;
    emission.out = run.output.stream;
    pass_text_through_to(run.output.stream);
    run.fate = write_pass(emission, run.pass, plan, source);
    // The scanner has read the text to its end, and cpp has ended with it.
    finish_pass_input(run.input, plan);
    start_later_preprocessors(run.input, plan);
    if (recording != nullptr) finish_recording(*recording, pass_text(run.input));
    if (another_follows && !from_record) reset_definitions();
}

// ---- Passes beside each other -------------------------------------------------
//
// In the all-files mode the later passes that work from the first pass's
// reading write their outputs at the same time, each in a thread of its
// own. Everything else stays in the main thread in pass order: taking each
// pass's early run, opening its output, every message, giving the outputs
// their names, removing them and the status. So a run shows exactly what a
// run of the passes in turn shows.

// The main thread is done writing the pass's output, which stays open
// until the pass is committed.
void set_output_aside() { set_output_being_written(nullptr); }

// What a writer thread does: it writes the pass's output into the stream
// opened for it, and nothing else (no message, no end of the run).
// Running out of memory there is noted for the main thread, which ends the
// run once every writer has ended.
void* write_in_thread(void* state) {
    PassRun& run = *static_cast<PassRun*>(state);
    Emission emission;
    emission.out = run.output.stream;
    DefinitionSource source;
    source.replay = run.record;
    try {
        run.fate = write_pass(emission, run.pass, *run.plan, source);
    } catch (const std::bad_alloc&) {
        run.out_of_memory = true;
    }
    return nullptr;
}

// Hands the pass, its output open, to a thread of its own, which the
// run-ending signals never reach: they stay with the main thread, whose
// handler ends everything. Should no thread be had, the pass is written
// here and now.
void start_writer(PassRun& run, const RunPlan& plan, const ReadRecord& record) {
    run.plan = &plan;
    run.record = &record;
    set_output_aside();
    pthread_t thread;
    int error;
    {
        HeldSignals held;  // the thread starts with them held
        error = pthread_create(&thread, nullptr, write_in_thread, &run);
    }
    if (error == 0)
        run.writer = thread;
    else
        write_in_thread(&run);
}

// Waits for the pass's writer; its output is the main thread's again.
void join_writer(PassRun& run) {
    if (run.writer) pthread_join(*run.writer, nullptr);
    run.writer.reset();
    set_output_being_written(run.output.stream);
}

// Whether a pass may be written now, while the passes started before it
// are still being written: in a thread of its own, its output opened now
// as a new hidden file and named once they are complete. Only where
// nothing could tell the run from one of the passes in turn:
// - the run has a writer to spare (one writer: the passes in turn);
// - the pass's text is the first pass's, byte for byte, from an early cpp
//   run that ended with status 0, said nothing and read no file but the
//   input, so it needs no cpp at its turn (which would see what the passes
//   before it write) and reads nothing again;
// - no message can come at its opening: its output is not refused;
// - its output is apart from theirs: none of them is written in place, and
//   none gives a file the name of this output or the file its name leads
//   to.
bool may_write_beside(const PassRun& run, const std::optional<PreprocessResult>& early,
                      const std::vector<PassRun*>& started, const RunPlan& plan) {
    if (static_cast<int>(started.size()) >= plan.schedule.writers) return false;
    if (!early || !early->is_expected) return false;
    const Pass& pass = run.pass;
    if (!pass.output || pass.refusal != Refusal::none) return false;
    for (const PassRun* earlier : started) {
        Placement placement = earlier->output.pending.placement;
        if (placement == Placement::in_place || placement == Placement::spooled) return false;
        if (is_same_file(*pass.output, earlier->output.pending.target) ||
            (earlier->pass.output && is_same_file(*pass.output, *earlier->pass.output)))
            return false;
    }
    return true;
}

// Starts a later pass beside the passes started before it, if it may and
// its output opens unseen; false, with nothing opened, where it must be
// written in turn.
bool start_beside(PassRun& run, const RunPlan& plan, ReadRecord& record,
                  const std::optional<PreprocessResult>& early, const std::vector<PassRun*>& started) {
    if (!may_write_beside(run, early, started, plan)) return false;
    current_pass = &run;
    input_name = plan.shown_input;
    run.input.source = TextSource::first_pass;
    run.input.first_pass_text = *recorded_text(record);
    if (!open_pass_output(run.pass, run.output, Opening::unseen)) return false;
    lend_definitions(record);
    restore_input_name(record);
    start_writer(run, plan, record);
    return true;
}

// Commits the started passes in pass order: each output gets its name, or
// is removed when empty. When one could not be written in full, every
// writer is waited for before that is reported; the passes after it then
// leave nothing, as an abort removes their outputs.
void commit_started_passes(std::vector<PassRun*>& started) {
    for (std::size_t i = 0; i < started.size(); ++i) {
        join_writer(*started[i]);
        if (started[i]->out_of_memory) {
            for (std::size_t j = i + 1; j < started.size(); ++j) join_writer(*started[j]);
            throw std::bad_alloc();
        }
        CommitOutcome outcome = commit_pass_output(started[i]->pass, started[i]->output, started[i]->fate);
        current_pass = nullptr;
        if (!outcome.failed) continue;
        for (std::size_t j = i + 1; j < started.size(); ++j) join_writer(*started[j]);
        report_write_failure(started[i]->pass, outcome.error);
    }
    started.clear();
}

}  // namespace

// The first pass reads its own text, noting what it read when later passes
// may work from it. Each later pass takes its early run, if any; it starts
// beside the passes before it where may_write_beside allows, and else waits
// until they are committed and is written in turn. Every pass's output is
// committed in pass order.
void run_passes(const RunPlan& plan) {
    catch_ending_signals();
    allow_nameless_files(plan.nameless_files);
    set_abort_hook(keep_failing_pass_text);
    std::atexit(stop_early_runs);
    ReadRecord* record = plan.schedule.writers > 1 ? &first_pass_reading : nullptr;
    std::vector<std::string> later_defines;
    for (std::size_t i = 1; i < plan.passes.size(); ++i) later_defines.emplace_back(plan.passes[i].define);
    // The first pass's state, whose text the record refers to, lives for
    // the whole run.
    std::deque<PassRun> runs;
    std::vector<PassRun*> started;
    PassRun& first = runs.emplace_back(plan.passes.front());
    if (plan.schedule.cpp_at_once)
        start_early_runs(plan.preprocessor, later_defines);
    else if (plan.schedule.early_cpp)
        first.input.later_defines = std::move(later_defines);
    write_in_turn(first, plan, plan.passes.size() > 1, record, std::nullopt);
    set_output_aside();
    started.push_back(&first);
    for (std::size_t i = 1; i < plan.passes.size(); ++i) {
        PassRun& run = runs.emplace_back(plan.passes[i]);
        std::optional<PreprocessResult> early;
        if (record != nullptr) {
            early = take_early_run(run.pass.define, recorded_text(*record));
            if (start_beside(run, plan, *record, early, started)) {
                started.push_back(&run);
                continue;
            }
        }
        commit_started_passes(started);
        write_in_turn(run, plan, i + 1 < plan.passes.size(), record, std::move(early));
        set_output_aside();
        started.push_back(&run);
    }
    commit_started_passes(started);
    // The rule of "-MD" names the outputs just committed; an abort while
    // it is written still puts back what they replaced.
    if (plan.rule.request == RuleRequest::with_outputs) write_rule_file(plan);
    discard_replaced_files();
}

void end_out_of_memory() {
    current_pass = nullptr;
    stop_preprocessors_now();
    std::fprintf(stderr, "%s: out of memory\n", program_name.c_str());
    abort_run();
}

// The commit stage: a pass's output from its opening to its end. It alone
// (with the file routines of rpc_output beneath it) creates, names and
// removes outputs, and it alone knows what a signal must undo.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_generate.h"
#include "rpc_output.h"
#include "rpc_plan.h"

// A pass's output while it is being written.
struct OutputInMaking {
    std::FILE* stream = nullptr;  // once opened
    PendingOutput pending;
    bool registered = false;      // removed by an abort
};

// How an output may be opened.
enum class Opening {
    any,     // replacing the file, or in place where it cannot be replaced
    unseen,  // only as a new hidden file that nobody sees until it is named
};

// Opens the pass's output as output.stream, held against the run-ending
// signals while the file comes into being; an abort closes it while the
// main thread writes it. False, with nothing made, when it cannot be
// opened that way.
bool open_pass_output(const Pass& pass, OutputInMaking& output, Opening opening);

// As open_pass_output with Opening::any; a failure ends the run with its
// message.
void open_pass_output_or_end(const Pass& pass, OutputInMaking& output);

// How committing an output went.
struct CommitOutcome {
    bool failed = false;  // it could not be written in full
    int error = 0;
};

// Ends the pass's output, output.stream: a complete one takes its name,
// one the pass left empty in the all-files mode is removed.
CommitOutcome commit_pass_output(const Pass& pass, OutputInMaking& output, OutputFate fate);

// The outputs committed so far under their names, in their order.
const std::vector<std::string>& committed_outputs();

// Reports an output that could not be written in full and ends the run.
[[noreturn]] void report_write_failure(const Pass& pass, int error);

// Reports that the file could not be opened or written ("unable to open ")
// and ends the run.
[[noreturn]] void report_file_failure(const char* what, const std::string& name, int error);

// Keeps the failing pass's text under its intermediate name, replacing
// whatever has that name; a failure to do so is reported.
void keep_intermediate_text(const std::string& name, std::string_view text);

// From here on SIGINT, SIGTERM, SIGHUP and SIGPIPE end the run like an
// abort: every cpp is ended, the outputs made so far are removed, and the
// process ends by the signal. Signals the caller ignores stay ignored.
void catch_ending_signals();

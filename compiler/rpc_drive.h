// The road of a run: every pass of the plan through its input
// (rpc_input), its text (rpc_generate) and its output's end (rpc_commit),
// in pass order, with later passes written beside the ones before them
// where nothing could tell.
#pragma once

#include "rpc_plan.h"

// Runs the passes of the plan; an error ends the run on the way.
void run_passes(const RunPlan& plan);

// Ends the run when memory ran out: every cpp is ended, the outputs made
// so far are removed, and the run ends with status 1.
[[noreturn]] void end_out_of_memory();

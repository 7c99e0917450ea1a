// The road of a run: every pass of the plan through its input
// (rpc_input), its text (rpc_generate) and its output's end (rpc_commit),
// in pass order, with later passes written beside the ones before them
// where nothing could tell.
#pragma once

#include "rpc_plan.h"

// Runs the passes of the plan; an error ends the run on the way.
void run_passes(const RunPlan& plan);

// The prepare stage: the command line (read by rpc_options) and the input
// become the plan of the run. Every refusal
// is decided here (a refused command line, an unreadable input, an output
// that would overwrite the input); the later stages only carry it out.
#pragma once

#include <cstdio>

#include "rpc_options.h"
#include "rpc_plan.h"

// Reads the command line into a plan; the request says whether it is a
// run. For a run the input is checked and, when it is no regular file,
// read here once (an unreadable input ends the run with its message).
RunPlan prepare_run(int argc, char** argv);

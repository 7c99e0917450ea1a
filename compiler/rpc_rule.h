// The make rule of a run ("-M", "-MD"): its outputs as targets, and the
// input and every file cpp read for any of its passes as prerequisites.
#pragma once

#include "rpc_plan.h"

// "-M": runs cpp for each pass as the run would, and prints the rule on
// standard output or writes it to its file; no output is written. A
// failing cpp ends the run as it would end a pass.
void make_rule_only(const RunPlan& plan);

// A rule file that would overwrite the input ends the run before anything
// is written.
void refuse_rule_file_over_input(const RunPlan& plan);

// "-MD", once every pass is committed (by run_passes): writes the rule, naming the
// outputs the run wrote, to its file.
void write_rule_file(const RunPlan& plan);

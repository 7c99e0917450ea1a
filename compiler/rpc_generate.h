// The generate stage: a pass's output text from the definitions it reads,
// written to the pass's Emission. It decides nothing about files: the output is open
// when it starts, and what becomes of it is rpc_commit's business.
#pragma once

#include "rpc_plan.h"
#include "rpc_emission.h"
#include "rpc_replay.h"

// Where a pass's definitions come from: its own text through the scanner
// (noting what it reads when recording is set: the first pass of the
// all-files mode), or what the first pass read, lent to definition_list.
struct DefinitionSource {
    const ReadRecord* replay = nullptr;
    ReadRecord* recording = nullptr;
};

// What becomes of a pass's output: the all-files mode removes one that
// holds nothing the pass produced.
enum class OutputFate { keep, remove };

// Writes the pass's output to e.out: its opening, the definitions as they
// come, its closing and what follows the whole input. The Emission is the
// pass's own, fresh for it.
OutputFate write_pass(Emission& e, const Pass& pass, const RunPlan& plan, const DefinitionSource& source);

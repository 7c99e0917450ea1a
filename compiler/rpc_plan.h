// The plan of a run: what the prepare stage makes of the command line and
// the input, and what the later stages (rpc_drive, rpc_generate,
// rpc_commit) work from. Nothing in it changes once the run has begun.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_cpp.h"

// What the command line asks for.
enum class Request { run, help, version, refused };

// What a pass writes; the all-files mode runs them in this order.
enum class PassRole { xdr, header, client, server };

// Why a pass ends the run at its turn, before it opens its output.
enum class Refusal {
    none,
    overwrites_input,  // the output is the input file (or the file stdin reads)
};

// One pass of the run.
struct Pass {
    PassRole role = PassRole::xdr;
    std::string_view define;            // names the pass to cpp: "-DRPC_XDR"
    std::optional<std::string> output;  // none: standard output
    std::string intermediate_name;      // where its text is kept after an error
    Refusal refusal = Refusal::none;
    // "--keep-unchanged": an output equal to the file it replaces leaves
    // that file untouched, time stamp and all.
    bool keep_if_unchanged = false;
};

// How the passes share the work. With one writer every pass reads its own
// text in turn; with more, a later pass whose text is the first pass's
// works from what the first pass read, in a thread of its own (see
// may_write_beside in rpc_drive.cpp).
struct Schedule {
    int writers = 1;
    // cpp for a later pass may run before the passes before it are
    // committed: not where the input could tell (it tests whether a file
    // exists, which may be one this run writes).
    bool early_cpp = true;
    // cpp for the later passes starts with the first pass's cpp; else once
    // the first pass's cpp has ended.
    bool cpp_at_once = false;
};

// What "-M", "-MD", "-MF", "-MT" and "-MP" ask for: a make rule naming
// the outputs and every file cpp read.
enum class RuleRequest {
    none,
    only,           // "-M": the rule alone, no output written
    with_outputs,   // "-MD": the outputs, and the rule in a file of its own
};

struct DependencyRule {
    RuleRequest request = RuleRequest::none;
    std::optional<std::string> file;   // none: standard output ("-M" alone)
    std::vector<std::string> targets;  // "-MT", as given; none: the outputs
    bool phony_targets = false;        // "-MP"
    Refusal refusal = Refusal::none;   // of the rule's file
};

struct RunPlan {
    Request request = Request::refused;
    std::optional<std::string> infile;  // none: standard input
    std::string shown_input;            // the input's name in messages
    bool all_files = false;             // outputs derived from the input's name
    std::vector<std::string> transports;  // of the server's main, in order
    bool dispatch_only = false;           // "-m": the server without its main
    PreprocessorSetup preprocessor;       // the input and cpp's options
    std::size_t input_size = 0;           // 0 when unknown
    std::vector<Pass> passes;
    Schedule schedule;
    // New files may be made without a name where the file system allows;
    // STUBWRIGHT_NAMED_TEMPORARIES=1 has them named, to test that way.
    bool nameless_files = true;
    // "--header": the name the C files include, instead of the header
    // named after the input.
    std::optional<std::string> header_name;
    DependencyRule rule;
};

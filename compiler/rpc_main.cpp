// stubwright: the three stages of a run. prepare_run reads the command
// line into a plan (rpc_prepare), run_passes takes every pass of it
// through its input, its text and its output's commit (rpc_drive); the
// make rule of "-M" and "-MD" comes from rpc_rule.
#include <cerrno>
#include <cstdio>
#include <new>

#include "rpc_commit.h"
#include "rpc_drive.h"
#include "rpc_prepare.h"
#include "rpc_rule.h"
#include "rpc_run.h"

namespace {

// Ends the help or version text; a standard output that could not take it
// fails the run, as for any output.
void finish_standard_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        report_file_failure("unable to write ", "<stdout>", errno != 0 ? errno : EIO);
}

int run(int argc, char** argv) {
    RunPlan plan = prepare_run(argc, argv);
    switch (plan.request) {
    case Request::refused:
        print_usage(stderr);
        return 1;
    case Request::help:
        print_help(stdout);
        finish_standard_output();
        return 0;
    case Request::version:
        std::printf("stubwright %s\n", STUBWRIGHT_VERSION);
        finish_standard_output();
        return 0;
    case Request::run:
        break;
    }
    if (plan.rule.request == RuleRequest::only) {
        make_rule_only(plan);
        return 0;
    }
    refuse_rule_file_over_input(plan);
    run_passes(plan);
    return 0;
}

}  // namespace

// Memory that cannot be had ends the run like any failure: with a message,
// every cpp ended and the outputs made so far removed.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        end_out_of_memory();
    }
}

#include "rpc_rule.h"

#include <cerrno>
#include <cstdio>

#include "rpc_commit.h"
#include "rpc_cpp.h"
#include "rpc_deps.h"
#include "rpc_input.h"
#include "rpc_run.h"

namespace {

// The input (when named) and the files cpp read, each once.
std::vector<std::string> prerequisites(const RunPlan& plan) {
    std::vector<std::string> files;
    if (plan.infile) files.push_back(*plan.infile);
    for (const std::string& file : files_cpp_read())
        if (!plan.infile || file != *plan.infile) files.push_back(file);
    return files;
}

// "-MT" targets stand as given; output names are quoted.
std::vector<std::string> targets(const RunPlan& plan, const std::vector<std::string>& outputs) {
    if (!plan.rule.targets.empty()) return plan.rule.targets;
    std::vector<std::string> quoted;
    for (const std::string& output : outputs) quoted.push_back(quoted_for_make(output));
    return quoted;
}

std::string rule_text(const RunPlan& plan, const std::vector<std::string>& outputs) {
    std::vector<std::string> files = prerequisites(plan);
    std::vector<std::string> phony;
    // Every file but the input gets a target of its own with "-MP", so
    // that make goes on when an included file is removed.
    if (plan.rule.phony_targets) phony.assign(files.begin() + (plan.infile ? 1 : 0), files.end());
    return make_rule(targets(plan, outputs), files, phony);
}

// The rule file goes through the commit stage like any output: it appears
// whole or not at all, and "--keep-unchanged" leaves an equal one alone.
void commit_rule_file(const RunPlan& plan, const std::string& text) {
    Pass pass;
    pass.output = plan.rule.file;
    pass.keep_if_unchanged = !plan.passes.empty() && plan.passes.front().keep_if_unchanged;
    OutputInMaking output;
    open_pass_output_or_end(pass, output);
    std::fwrite(text.data(), 1, text.size(), output.stream);
    CommitOutcome outcome = commit_pass_output(pass, output, OutputFate::keep);
    if (outcome.failed) report_write_failure(pass, outcome.error);
}

}  // namespace

void refuse_rule_file_over_input(const RunPlan& plan) {
    if (plan.rule.refusal != Refusal::overwrites_input) return;
    std::fprintf(stderr, "%s: output would overwrite %s\n", program_name.c_str(), plan.shown_input.c_str());
    abort_run();
}

void make_rule_only(const RunPlan& plan) {
    refuse_rule_file_over_input(plan);
    catch_ending_signals();
    allow_nameless_files(plan.nameless_files);
    std::vector<std::string> outputs;
    for (const Pass& pass : plan.passes) {
        PreprocessResult result = preprocess(plan.preprocessor, pass.define);
        check_preprocessing(result.status, result.error, plan);
        if (pass.output) outputs.push_back(*pass.output);
    }
    std::string text = rule_text(plan, outputs);
    if (plan.rule.file) {
        commit_rule_file(plan, text);
        discard_replaced_files();
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        report_file_failure("unable to write ", "<stdout>", errno != 0 ? errno : EIO);
}

void write_rule_file(const RunPlan& plan) { commit_rule_file(plan, rule_text(plan, committed_outputs())); }

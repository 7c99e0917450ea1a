#include "rpc_commit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "rpc_cpp.h"
#include "rpc_run.h"

namespace {

std::vector<std::string> committed;

// Buffers the opened output and notes it for removal on abort.
void prepare_output_stream(const Pass& pass, OutputInMaking& output) {
    std::FILE* stream = output.stream;
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    const PendingOutput& pending = output.pending;
    if (pending.placement == Placement::in_place) {
        // Only a regular file is registered for removal: removing a device
        // or a pipe named as the output (say /dev/null) would break the
        // system.
        struct stat info {};
        output.registered = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
        if (output.registered) register_output_file(*pass.output, fileno(stream), pending.created);
    } else if (pending.placement == Placement::spooled) {
        // A file that was there is only removed once the output is in it.
        output.registered = pending.created;
        if (output.registered) register_output_file(*pass.output, pending.place_fd, true);
    } else if (output.pending.placement == Placement::stand_in) {
        // A named stand-in goes again on abort; a nameless one needs nothing.
        register_output_file(output.pending.temporary, fileno(stream), true);
        output.registered = true;
    }
}

// Leaves the file the output would replace as it is, when it holds the
// output's text already ("--keep-unchanged"), and drops the output; an
// abort then removes that file as it would the output. False when the
// output is to take its name.
bool keep_unchanged_target(const Pass& pass, OutputInMaking& output) {
    if (!pass.keep_if_unchanged) return false;
    const PendingOutput& pending = output.pending;
    int target = open_unchanged_target(output.stream, pending);
    if (target < 0) return false;
    drop_output(pending);
    if (output.registered)
        repoint_registered_output(pending.temporary, *pass.output, target);
    else
        register_output_file(*pass.output, target, false);
    output.registered = true;
    close(target);
    return true;
}

// Gives a complete output its name; from then on an abort removes it under
// that name, as any output written so far.
int publish_pass_output(const Pass& pass, OutputInMaking& output) {
    HeldSignals held;
    PendingOutput& pending = output.pending;
    if (keep_unchanged_target(pass, output)) return 0;
    int error = publish_output(output.stream, pending);
    if (error != 0 || pending.placement == Placement::in_place) return error;
    if (pending.placement == Placement::spooled) {
        if (!output.registered) register_output_file(*pass.output, pending.place_fd, false);
        output.registered = true;
        return 0;
    }
    if (output.registered)
        rename_registered_output(pending.temporary, *pass.output, pending.created);
    else
        register_output_file(*pass.output, fileno(output.stream), pending.created);
    output.registered = true;
    if (!pending.replaced.empty()) keep_replaced_file_of(*pass.output, pending.replaced, pending.target);
    return 0;
}

// A signal that ends the run ends it like an abort: every cpp still
// running is stopped with what it started, the outputs are removed, and
// the process ends by the signal itself, so that its parent sees why.
void end_by_signal(int signal) {
    int saved = errno;
    stop_preprocessors_now();
    remove_registered_outputs();
    errno = saved;
    raise(signal);  // the handler was reset to the default
}

}  // namespace

bool open_pass_output(const Pass& pass, OutputInMaking& output, Opening opening) {
    // Held back while the file comes into being, so that none is made that
    // an abort would not know of.
    HeldSignals held;
    std::FILE* stream = opening == Opening::unseen ? open_hidden_output(*pass.output, output.pending)
                                                   : open_output(*pass.output, output.pending);
    if (stream == nullptr) return false;
    output.stream = stream;
    set_output_being_written(stream);
    prepare_output_stream(pass, output);
    return true;
}

void open_pass_output_or_end(const Pass& pass, OutputInMaking& output) {
    if (open_pass_output(pass, output, Opening::any)) return;
    int error = errno;
    report_file_failure("unable to open ", *pass.output, error);
}

CommitOutcome commit_pass_output(const Pass& pass, OutputInMaking& output, OutputFate fate) {
    // A write that failed earlier usually fails again at the close, where
    // errno then tells why; only when nothing was left to write is the
    // reason unknown.
    bool write_failed = std::ferror(output.stream) != 0;
    int error = write_failed ? EIO : 0;
    if (!write_failed && pass.output) {
        error = publish_pass_output(pass, output);
        write_failed = error != 0;
    }
    if (std::fclose(output.stream) != 0) {
        write_failed = true;
        error = errno;
    }
    if (output.pending.place_fd >= 0) close(output.pending.place_fd);
    output.pending.place_fd = -1;
    set_output_being_written(nullptr);
    output.stream = nullptr;
    bool removed = fate == OutputFate::remove;
    if (removed && output.registered) remove_output_file(*pass.output);
    if (!removed && !write_failed && pass.output) committed.push_back(*pass.output);
    return {write_failed && !removed, error};
}

const std::vector<std::string>& committed_outputs() { return committed; }

void report_file_failure(const char* what, const std::string& name, int error) {
    std::fprintf(stderr, "%s: %s", program_name.c_str(), what);
    errno = error;
    // An empty name would leave the report without one.
    std::perror(name.empty() ? "\"\"" : name.c_str());
    abort_run();
}

void report_write_failure(const Pass& pass, int error) {
    report_file_failure("unable to write ", pass.output.value_or("<stdout>"), error);
}

void keep_intermediate_text(const std::string& name, std::string_view text) {
    if (text.empty()) return;
    int error;
    {
        HeldSignals held;
        error = write_replacing(name, text);
    }
    if (error != 0) {
        std::fprintf(stderr, "%s: unable to keep the preprocessed text as ", program_name.c_str());
        errno = error;
        std::perror(name.c_str());
    }
}

void catch_ending_signals() {
    for (int signal : run_ending_signals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = end_by_signal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

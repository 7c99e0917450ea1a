#include "rpc_registry.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "rpc_run.h"

namespace {

// Outputs opened so far in the run, removed again by abort_run. Five is
// exactly enough for the all-files mode with its rule file ("-MD"). A signal handler reads the table,
// so an entry is complete before the count includes it.
struct RegisteredOutput {
    std::string name;
    std::string made_at;  // where the name led when the run made the file
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;  // a duplicate of the output's descriptor, kept open
    // The file the output replaced through a link, kept under this hidden
    // name, and where it goes back on abort.
    std::string replaced;
    std::string replaced_at;
};
constexpr std::size_t max_registered_outputs = 5;
std::array<RegisteredOutput, max_registered_outputs> registered_outputs;
std::atomic<std::size_t> registered_count{0};

void exit_process(int status) { std::exit(status); }

RunExitHandler run_exit_handler = exit_process;
AbortHook abort_hook = nullptr;
// The output the main thread writes, which an abort closes before it
// removes the outputs, so that nothing more is written to a removed file.
std::FILE* output_being_written = nullptr;

// Whether the path, not followed if it is a link, is the opened file.
bool is_opened_file(const RegisteredOutput& output, const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == output.device && info.st_ino == output.inode;
}

// Where the name leads, for a file the run made under it; empty otherwise.
std::string where_made(const std::string& name, bool created) {
    char resolved[PATH_MAX];
    return created && realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

void remove_output(const RegisteredOutput& output) {
    if (!output.replaced.empty())
        rename(output.replaced.c_str(), output.replaced_at.c_str());
    else if (is_opened_file(output, output.name))
        unlink(output.name.c_str());
    else if (is_opened_file(output, output.made_at))
        unlink(output.made_at.c_str());
    else if (output.fd >= 0)
        ftruncate(output.fd, 0);
}

}  // namespace

void set_run_exit_handler(RunExitHandler handler) {
    run_exit_handler = handler != nullptr ? handler : exit_process;
}

void set_abort_hook(AbortHook hook) { abort_hook = hook; }

void set_output_being_written(std::FILE* stream) { output_being_written = stream; }

void end_run(int status) {
    run_exit_handler(status);
    std::exit(status);
}

void abort_run() {
    if (abort_hook != nullptr) abort_hook();
    // Closed first, so that nothing more is written to a removed file.
    if (output_being_written != nullptr) std::fclose(std::exchange(output_being_written, nullptr));
    remove_registered_outputs();
    end_run(1);
}

void register_output_file(const std::string& name, int fd, bool created) {
    std::size_t count = registered_count.load();
    if (count == max_registered_outputs) {
        std::fputs("too many files!\n", stderr);
        abort_run();
    }
    RegisteredOutput& output = registered_outputs[count];
    struct stat info {};
    output.name = name;
    output.made_at = where_made(name, created);
    output.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (output.fd >= 0 && fstat(output.fd, &info) == 0) {
        output.device = info.st_dev;
        output.inode = info.st_ino;
    }
    registered_count.store(count + 1);
}

void rename_registered_output(const std::string& from, const std::string& to, bool created) {
    for (std::size_t i = 0; i < registered_count.load(); ++i) {
        RegisteredOutput& output = registered_outputs[i];
        if (output.name != from) continue;
        output.name = to;
        output.made_at = where_made(to, created);
    }
}

void repoint_registered_output(const std::string& from, const std::string& to, int fd) {
    for (std::size_t i = 0; i < registered_count.load(); ++i) {
        RegisteredOutput& output = registered_outputs[i];
        if (output.name != from) continue;
        struct stat info {};
        if (fstat(fd, &info) != 0) continue;
        if (output.fd >= 0) close(output.fd);
        output.name = to;
        output.made_at.clear();
        output.device = info.st_dev;
        output.inode = info.st_ino;
        output.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
}

void remove_output_file(const std::string& name) {
    for (std::size_t i = 0; i < registered_count.load(); ++i)
        if (registered_outputs[i].name == name) remove_output(registered_outputs[i]);
}

// The last first, so that of two outputs that replaced one file through
// links, the first one's kept file is what it holds in the end.
void remove_registered_outputs() {
    for (std::size_t i = registered_count.load(); i-- > 0;) remove_output(registered_outputs[i]);
}

void keep_replaced_file_of(const std::string& name, const std::string& replaced, const std::string& at) {
    for (std::size_t i = 0; i < registered_count.load(); ++i) {
        RegisteredOutput& output = registered_outputs[i];
        if (output.name != name) continue;
        output.replaced_at = at;
        output.replaced = replaced;
    }
}

void discard_replaced_files() {
    for (std::size_t i = 0; i < registered_count.load(); ++i) {
        RegisteredOutput& output = registered_outputs[i];
        if (!output.replaced.empty()) unlink(output.replaced.c_str());
        output.replaced.clear();
    }
}

void forget_registered_outputs() {
    std::size_t count = registered_count.exchange(0);
    for (std::size_t i = 0; i < count; ++i) {
        if (registered_outputs[i].fd >= 0) close(registered_outputs[i].fd);
        registered_outputs[i] = RegisteredOutput{};
    }
}

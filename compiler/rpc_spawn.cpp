#include "rpc_spawn.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : run_ending_signals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

namespace {

// Every cpp of this run that may still be running: the process and
// whether it leads a process group of its own. Read by a signal handler.
struct RunningCpp {
    std::atomic<pid_t> pid{0};
    std::atomic<bool> own_group{false};
};
constexpr std::size_t max_running = 8;
std::array<RunningCpp, max_running> running;

void note_running(pid_t pid, bool own_group) {
    for (RunningCpp& slot : running) {
        if (slot.pid.load() == 0) {
            slot.own_group.store(own_group);
            slot.pid.store(pid);
            return;
        }
    }
}

void forget_running(pid_t pid) {
    for (RunningCpp& slot : running)
        if (slot.pid.load() == pid) slot.pid.store(0);
}

std::vector<std::string> cpp_arguments(const PreprocessorSetup& setup, std::string_view define) {
    std::vector<std::string> arguments = {"cpp", "-traditional-cpp", "-C", "-undef",
                                          "-ffreestanding", std::string(define)};
    arguments.insert(arguments.end(), setup.options.begin(), setup.options.end());
    if (setup.saved_input && setup.infile) {
        // cpp reads the saved text on its standard input; its own includes
        // are still looked for next to the input, as when it reads the file.
        std::string_view name = *setup.infile;
        std::size_t slash = name.rfind('/');
        if (slash != std::string_view::npos)
            arguments.insert(arguments.end(), {"-iquote", std::string(name.substr(0, slash + 1))});
    } else if (setup.infile) {
        arguments.push_back(*setup.infile);
    }
    return arguments;
}

}  // namespace

int spawn_cpp(const PreprocessorSetup& setup, std::string_view define, const CppStreams& streams,
              pid_t& pid) {
    std::vector<std::string> arguments = cpp_arguments(setup, define);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    bool own_group = setup.infile.has_value();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0) posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    if (streams.errors >= 0) posix_spawn_file_actions_adddup2(&actions, streams.errors, STDERR_FILENO);

    HeldSignals held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigmask(&attributes, &held.before);
    int rc = posix_spawnp(&pid, "cpp", &actions, &attributes, argv.data(), environ);
    if (rc == 0) note_running(pid, own_group);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

bool cpp_succeeded(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    forget_running(pid);
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::FILE* unnamed_temporary_file() {
    std::FILE* file = std::tmpfile();
    if (file != nullptr) fcntl(fileno(file), F_SETFD, FD_CLOEXEC);
    return file;
}

int saved_input_descriptor(const PreprocessorSetup& setup) {
    if (!setup.saved_input) return -1;
    std::FILE* file = unnamed_temporary_file();
    if (file == nullptr) return -1;
    std::fwrite(setup.saved_input->data(), 1, setup.saved_input->size(), file);
    int fd = std::fflush(file) == 0 ? dup(fileno(file)) : -1;
    std::fclose(file);
    if (fd >= 0) lseek(fd, 0, SEEK_SET);
    return fd;
}

void stop_preprocessors_now() {
    for (RunningCpp& slot : running) {
        pid_t pid = slot.pid.load();
        if (pid > 0) kill(slot.own_group.load() ? -pid : pid, SIGKILL);
    }
}

#include "rpc_spawn.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "rpc_deps.h"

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

// A cpp that lists the files it read writes its rule into this
// descriptor, an unnamed temporary file of this process.
constexpr int files_read_descriptor = 3;

// The rule files of the cpp runs that list what they read, until each run
// is waited for. Only the main thread starts and waits for cpp.
struct FilesReadListing {
    pid_t pid = 0;
    std::FILE* rule = nullptr;
};
std::vector<FilesReadListing> listings;

std::vector<std::string> cpp_arguments(const PreprocessorSetup& setup, std::string_view define) {
    std::vector<std::string> arguments = {"cpp", "-traditional-cpp", "-C", "-undef",
                                          "-ffreestanding", std::string(define)};
    if (setup.note_files_read)
        arguments.insert(arguments.end(), {"-MD", "-MF", "/dev/fd/" + std::to_string(files_read_descriptor),
                                           "-MT", std::string(cpp_rule_target)});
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
    // Moved above the descriptor first, so that the copy never lands on
    // itself, which would leave it closed on exec.
    std::FILE* rule = setup.note_files_read ? unnamed_temporary_file() : nullptr;
    int rule_fd = rule != nullptr ? fcntl(fileno(rule), F_DUPFD_CLOEXEC, files_read_descriptor + 1) : -1;
    if (rule_fd >= 0) posix_spawn_file_actions_adddup2(&actions, rule_fd, files_read_descriptor);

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
    if (rule_fd >= 0) close(rule_fd);
    if (rc == 0 && rule != nullptr)
        listings.push_back({pid, rule});
    else if (rule != nullptr)
        std::fclose(rule);
    return rc;
}

namespace {

// Notes the files a cpp run that ended well listed, and forgets its
// listing.
void take_listing(pid_t pid, bool succeeded) {
    for (auto it = listings.begin(); it != listings.end(); ++it) {
        if (it->pid != pid) continue;
        std::FILE* rule = std::exchange(it->rule, nullptr);
        listings.erase(it);
        std::string text;
        char buffer[1 << 12];
        std::rewind(rule);
        for (std::size_t n; succeeded && (n = std::fread(buffer, 1, sizeof buffer, rule)) > 0;) text.append(buffer, n);
        std::fclose(rule);
        note_files_cpp_read(text);
        return;
    }
}

}  // namespace

bool cpp_succeeded(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    forget_running(pid);
    bool succeeded = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    take_listing(pid, succeeded);
    return succeeded;
}

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

namespace {

// A new file without a name in the temporary folder, open for reading and
// writing and closed on exec; where the file system has no nameless files,
// one made under a unique name and unnamed at once. -1 with errno set when
// none can be made.
int unnamed_temporary_descriptor() {
    std::string folder = temporary_folder();
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = folder + "/stubwright-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

std::FILE* unnamed_temporary_file() {
    int fd = unnamed_temporary_descriptor();
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+");
    if (file == nullptr) close(fd);
    return file;
}

int saved_input_descriptor(const PreprocessorSetup& setup, int& error) {
    error = 0;
    if (!setup.saved_input) return -1;
    int fd = unnamed_temporary_descriptor();
    std::string_view text = *setup.saved_input;
    for (std::size_t done = 0; fd >= 0 && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A cut copy would hand cpp part of the input as if it were all.
            if (n == 0) errno = ENOSPC;
            int failed = errno;
            close(fd);
            fd = -1;
            errno = failed;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        error = errno != 0 ? errno : EIO;
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void stop_preprocessors_now() {
    for (RunningCpp& slot : running) {
        pid_t pid = slot.pid.load();
        if (pid > 0) kill(slot.own_group.load() ? -pid : pid, SIGKILL);
    }
}

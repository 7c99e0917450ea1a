/*
 * Runs the installer as a child process on pipes or a pseudo-terminal and builds the folders that
 * stand for its disks and drives. Output is gathered only while a wait or finish is reading, and
 * each wait searches on from where the last match ended. Signals and waits belong before finish,
 * which collects the exit status and forgets the process. The helpers at the end prepare disk
 * folders, swap the disk in A: and inspect what was installed.
 */
#include "install_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>

namespace {

// Bounds one silence, not a whole run: each piece of output starts the ten seconds anew.
constexpr int quiet_limit_ms = 10000;

// Drives come from the session alone: none is inherited from the test's
// own environment.
std::vector<std::string> child_environment(const SessionOptions& options) {
    std::vector<std::string> result = environment_with(options.environment);
    // The session's own entries are taken to be the last ones: with 40 entries and 2 from the
    // options, only the first 38 are filtered, so the drives set by the test survive.
    auto inherited_end = result.end() - static_cast<std::ptrdiff_t>(options.environment.size());
    result.erase(std::remove_if(result.begin(), inherited_end,
                                [](const std::string& text) { return text.rfind("QUILLNET_DRIVE_", 0) == 0; }),
                 inherited_end);
    return result;
}

std::vector<std::string> child_arguments(const std::vector<std::string>& arguments, const SessionOptions& options) {
    std::vector<std::string> result;
    // Root writes through read-only files and stamps files of others
    // unless it gives up the capabilities that bypass those checks.
    if (options.as_nobody)
        result = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    else if (options.unprivileged && geteuid() == 0)
        result = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
                  "--bounding-set=-dac_override,-dac_read_search,-fowner"};
    // With setpriv in front, the installer is its argument; setpriv then executes it in the same
    // process, so pid_ still names the installer.
    result.push_back(installer_path());
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
}

// Runs in the child after the fork. It leaves by _exit, so that exit handlers and buffered output
// copied from the test process do not run or appear twice.
[[noreturn]] void become_program(const SessionOptions& options, std::vector<char*>& argv, std::vector<char*>& envp) {
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, whereas a handler would be reset.
    for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
    // Zero is a real limit; only a negative value leaves the inherited one.
    if (options.file_size_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.open_file_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.open_file_limit), static_cast<rlim_t>(options.open_file_limit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

}  // namespace

std::string installer_path() { return INSTALL_PROGRAM; }

Session::Session(const std::vector<std::string>& arguments, const SessionOptions& options)
    : terminal_(options.terminal) {
    // Writing to a program that has gone then fails in send instead of ending the tests. The child
    // inherits this setting too.
    signal(SIGPIPE, SIG_IGN);
    auto args = child_arguments(arguments, options);
    auto env = child_environment(options);
    auto argv = pointers_to(args);
    auto envp = pointers_to(env);
    if (terminal_) {
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) become_program(options, argv, envp);
        in_fd_ = out_fd_ = master;
        // A second descriptor for the master outlives the one read_some closes at the end of
        // output, so tests can still check the terminal settings after finish.
        terminal_fd_ = dup(master);
        return;
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec drops the child's spare pipe ends, while the dup2 copies stay open. Otherwise
    // the program would hold the write end of its own input and never see it end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        become_program(options, argv, envp);
    }
    // If the test kept the write ends of the output pipes, reading would never reach their end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
}

Session::~Session() {
    // After finish pid_ is -1, which kill would take as every process it may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0 && in_fd_ != out_fd_) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    if (terminal_fd_ >= 0) close(terminal_fd_);
}

bool Session::read_some(int timeout_ms) {
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    std::vector<pollfd> fds;
    if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
    if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), timeout_ms);
    // An interrupted poll counts as progress, so the caller simply tries again.
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buffer[65536];
    for (const auto& fd : fds) {
        // A hang-up alone also sets revents; the read below then finds the end of the stream.
        if (fd.revents == 0) continue;
        ssize_t n = read(fd.fd, buffer, sizeof buffer);
        bool is_out = fd.fd == out_fd_;
        if (n > 0) {
            (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (is_out) {
            // On a terminal both directions share this descriptor. Forgetting it turns later sends
            // into no-ops and keeps the destructor from closing a reused number.
            if (in_fd_ == out_fd_) in_fd_ = -1;
            close(out_fd_);
            out_fd_ = -1;
        } else {
            close(err_fd_);
            err_fd_ = -1;
        }
    }
    // True even if a stream has just ended; once both are closed, the next call returns false.
    return true;
}

std::string Session::transcript() const {
    if (!terminal_) return out_;
    std::string text = out_;
    std::erase(text, '\r');
    return text;
}

bool Session::wait_for(std::string_view text) {
    for (;;) {
        std::string seen = transcript();
        // consumed_ counts in the transcript without CRs, not in out_. Earlier text never changes,
        // so the offset stays valid, and the same prompt must appear again to match twice.
        std::size_t at = seen.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        if (!read_some(quiet_limit_ms)) return false;
    }
}

void Session::send(std::string_view text) {
    if (in_fd_ < 0) return;
    std::size_t written = 0;
    // A write may take only part of the text; on an error the rest is dropped without a report.
    while (written < text.size()) {
        ssize_t n = write(in_fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// The terminal turns this byte into SIGINT while it handles signal keys; over a pipe it is plain
// input.
void Session::interrupt() { send("\x03"); }

void Session::send_signal(int signal_number) { kill(pid_, signal_number); }

bool Session::wait_for_key_mode() {
    for (int waited_ms = 0; waited_ms < quiet_limit_ms; ++waited_ms) {
        termios settings;
        // Over pipes terminal_fd_ is -1, so this fails at once.
        if (tcgetattr(terminal_fd_, &settings) != 0) return false;
        if ((settings.c_lflag & ICANON) == 0) return true;
        usleep(1000);
    }
    return false;
}

int Session::finish() {
    if (!terminal_ && in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    // Output is drained before waitpid, since a program blocked on a full pipe would never exit.
    while (read_some(quiet_limit_ms)) {
    }
    // A stream still open here means the program went quiet or poll failed; the kill makes the
    // result 128 + 9 = 137.
    if (out_fd_ >= 0 || err_fd_ >= 0) kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Kit::Kit() {
    std::filesystem::create_directories(disks());
    std::filesystem::create_directories(hd());
}

void Kit::put(const std::string& disk, const std::string& relative, const std::string& content) const {
    auto path = disks() / disk / relative;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, content);
}

void Kit::insert(const std::string& disk) const {
    auto fresh = root / "floppy.new";
    std::filesystem::remove(fresh);
    std::filesystem::create_directory_symlink(disks() / disk, fresh);
    // The rename replaces the old link in one step, so the installer never finds A: missing during
    // a swap.
    std::filesystem::rename(fresh, floppy());
}

SessionOptions Kit::options(bool terminal) const {
    SessionOptions options;
    options.terminal = terminal;
    options.directory = hd();
    options.environment = {{"QUILLNET_DRIVE_A", floppy().string()}, {"QUILLNET_DRIVE_D", hd().string()}};
    return options;
}

void set_mtime(const std::filesystem::path& path, long seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // Stamps a link itself, not its target, whereas mtime_of follows links.
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed on " + path.string());
}

Mtime mtime_of(const std::filesystem::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return {-1, -1};
    return {static_cast<long>(status.st_mtim.tv_sec), static_cast<long>(status.st_mtim.tv_nsec)};
}

std::vector<std::string> files_below(const std::filesystem::path& directory) {
    std::vector<std::string> result;
    std::error_code error;
    // A directory that cannot be opened gives an empty list rather than an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) result.push_back(std::filesystem::relative(it->path(), directory).generic_string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

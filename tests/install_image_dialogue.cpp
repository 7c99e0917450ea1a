/*
 * Runs a program with its three standard streams on pipes and holds a scripted conversation with
 * it. The constructor starts the child. Both the wait for a text and the final collection of
 * output read through pump, which appends to the two transcripts and sets a stream's descriptor to
 * -1 once it has ended. finish comes last: it closes the child's input, drains its output and
 * reaps it, so the destructor then finds no process left to kill.
 */
#include "install_image_dialogue.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        // The comparison takes in the "=", so a setting named A replaces "A=1" but leaves "AB=1"
        // alone.
        for (const auto& [name, value] : settings)
            if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : settings) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used; the
// closing null ends the list for posix_spawn.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

Dialogue::Dialogue(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec leaves the child only the duplicates at 0, 1 and 2. Otherwise it would inherit
    // the write end of its own input and never see that input end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Writing to a child that has gone must come back to send as an error instead of ending the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(environment);
    auto arg_pointers = pointers_to(args);
    auto env_pointers = pointers_to(env);
    int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends have to be closed here: while this process held a write end of the output
    // pipes, read would never report their end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
}

Dialogue::~Dialogue() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Dialogue::pump(int timeout_ms) {
    std::vector<pollfd> fds;
    if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
    if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
    if (fds.empty()) return false;
    // After a timeout or an interrupting signal each revents is still 0, so nothing is read and
    // the caller checks its deadline again.
    if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    for (const pollfd& fd : fds) {
        if (fd.revents == 0) continue;
        char buffer[4096];
        ssize_t n = read(fd.fd, buffer, sizeof buffer);
        bool is_out = fd.fd == out_fd_;
        if (n > 0) (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        else close_fd(is_out ? out_fd_ : err_fd_);
    }
    return true;
}

bool Dialogue::wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::size_t at = out_.find(text, seen_);
        if (at != std::string::npos) {
            // Moving past the match means that the same prompt must be printed again before a
            // second wait for it succeeds.
            seen_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) return false;
    }
}

void Dialogue::send(const std::string& bytes) {
    std::size_t written = 0;
    while (in_fd_ >= 0 && written < bytes.size()) {
        ssize_t n = write(in_fd_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program is gone; its transcript tells the rest
        written += static_cast<std::size_t>(n);
    }
}

int Dialogue::finish() {
    close_fd(in_fd_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && pump(1000)) {
    }
    // A stream still open at the deadline means a program that may never exit, and waitpid would
    // then block.
    if (out_fd_ >= 0 || err_fd_ >= 0) kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

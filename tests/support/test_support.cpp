/*
 * Runs a child program over three pipes and gathers its output, with small helpers for files,
 * scratch directories and word lists. run_program builds the argument and environment arrays,
 * spawns the child, lets exchange move data until both output pipes end, and then collects the
 * exit status. A failing pipe, poll or mkdtemp throws, while a child that cannot start is reported
 * in the result.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Feeds the input and drains both output pipes together, so that a child
// that writes much never blocks on a full pipe.
void exchange(int in_fd, int out_fd, int err_fd, const std::string& input, RunResult& result) {
    std::size_t written = 0;
    // With nothing to feed, closing at once gives the child end of input instead of leaving it
    // waiting.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (const auto& fd : fds) {
            // Any event counts, not just POLLIN: a closed writer may raise only POLLHUP, and the
            // read then returns 0.
            if (fd.revents == 0) continue;
            if (fd.fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A failed write, such as EPIPE from a child that closed its input, ends the
                // feeding but not the reading.
                if (n < 0 || written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t n = read(fd.fd, buffer, sizeof buffer);
            std::string& sink = fd.fd == out_fd ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fd.fd);
                (fd.fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        // The "=" is part of the match: a change to HOME compares five characters, so HOMEDIR=/x
        // is kept.
        for (const auto& [name, value] : changes)
            if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : changes) result.push_back(name + "=" + value);
    return result;
}

// The pointers borrow the strings' storage, so texts must outlive them and stay unmodified.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the original ends out of the child, which would otherwise hold its own input
    // open and never see its end; the copies dup2 makes on 0, 1 and 2 lack the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // A child that stops reading its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(options.environment);
    auto arg_pointers = pointers_to(args);
    auto env_pointers = pointers_to(env);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(),
                          env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends, or its reads would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // No child exists here, so there is nothing to wait for and status stays -1.
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
        return result;
    }
    // Draining comes before waiting, since a child blocked on a full pipe would never exit.
    exchange(in_pipe[1], out_pipe[0], err_pipe[0], options.input, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X's in place, so path_ is taken from pattern afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillnet-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Tests may leave read-only directories behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator yields a directory before entering it, so the added permissions apply in
        // time for the descent.
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// Blank text gives no words, and quotes have no special meaning.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

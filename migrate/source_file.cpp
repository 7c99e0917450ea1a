/*
 * Reads a source file into memory whole, and swaps a file for a new text in one rename. Both
 * halves report failure as a text for the user, made from errno where a system call failed. The
 * replacement goes through a temporary file beside the target, which is written, synced and closed
 * before the rename, so a failure at an earlier step leaves the target untouched and the temporary
 * file is unlinked.
 */
#include "source_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string error_text(int error) { return std::strerror(error); }

// The folder part of path, with its slash ("" for none).
std::string folder_of(const std::string& path) {
    // For src/a.c the slash is at 3 and the result is src/; a bare a.c gives an empty folder,
    // which keeps the temporary name relative to the current one.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // write may take fewer bytes than asked, so the next round starts after those already
        // taken.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Holds back the signals that end a run while it lives.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

SourceRead read_source(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, errno == ELOOP ? "is a symbolic link; name the file it leads to" : error_text(errno)};
    struct stat status;
    if (fstat(fd, &status) != 0) {
        // Kept before close, which may set errno itself.
        int error = errno;
        close(fd);
        return {std::nullopt, error_text(error)};
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return {std::nullopt, "is not a regular file"};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return {std::nullopt, error_text(error)};
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return {std::move(text), ""};
}

std::optional<std::string> replace_source(const std::string& path, const std::string& text) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return error_text(errno);
    if (!S_ISREG(status.st_mode)) return std::string("is no longer a regular file");

    HeldSignals held;
    // rename works only within one file system, hence the target's own folder. mkstemp overwrites
    // the six X in place.
    std::string temporary = folder_of(path) + ".stubwright-migrate-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return "cannot make a new file beside it: " + error_text(errno);
    bool written = fchmod(fd, status.st_mode & 07777) == 0 && write_all(fd, text) && fsync(fd) == 0;
    int error = errno;
    // close can be the first call to report a failed write, so its failure stops the rename too;
    // an earlier error is kept rather than overwritten.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return std::nullopt;
    if (written) error = errno;
    unlink(temporary.c_str());
    return error_text(error);
}

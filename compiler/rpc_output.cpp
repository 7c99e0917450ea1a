#include "rpc_output.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "rpc_run.h"
#include "rpc_standin.h"

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Cleared only to test the way taken where the file system has none.
bool nameless_files_allowed = true;

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Decides where an output of that name goes. True when it replaces
// pending.target; false when it is written in place.
bool replaces_a_file(const std::string& name, PendingOutput& pending) {
    if (name.empty()) return false;
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) {
        pending.created = true;
        pending.target = name;
        // Another failure (a missing folder, no right to search it) is
        // left to the opening in place, which reports it.
        return errno == ENOENT;
    }
    if (S_ISREG(info.st_mode)) {
        pending.target = name;
        return true;
    }
    if (!S_ISLNK(info.st_mode) || stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) == nullptr) return false;
    pending.target = resolved;
    pending.through_link = true;
    return true;
}

// A nameless file in the target's folder, or a named stand-in where the
// file system has no nameless files; -1 when neither can be made there.
int open_new_file(PendingOutput& pending) {
    std::string folder = folder_of(pending.target);
    // A nameless file is named later through /proc; without it, it could
    // not be named at all.
    if (nameless_files_allowed && access("/proc/self/fd", F_OK) == 0) {
        // Readable, so that it can be compared with the file it replaces.
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending.placement = Placement::nameless;
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    remove_dead_runs_stand_ins(folder);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = stand_in_name(folder, attempt);
        int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, new_file_mode());
        if (fd >= 0) {
            pending.temporary = name;
            pending.placement = Placement::stand_in;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the nameless file a hidden name beside the target; 0 or the error.
int name_nameless_file(int fd, const PendingOutput& pending, std::string& named) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = stand_in_name(folder_of(pending.target), attempt);
        if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            named = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Gives the complete new file behind fd the target's name; 0 or the error,
// after which nothing of it is left under any name.
int give_target_name(int fd, const PendingOutput& pending) {
    std::string named = pending.temporary;
    if (pending.placement == Placement::nameless) {
        int error = name_nameless_file(fd, pending, named);
        if (error != 0) return error;
    }
    if (rename(named.c_str(), pending.target.c_str()) != 0) {
        int error = errno;
        unlink(named.c_str());
        return error;
    }
    return 0;
}

}  // namespace

namespace {

// Opens the new file that is to replace pending.target. nullptr with errno
// set and refused true when the output may not be written or no stream can
// be made; nullptr and refused false when the folder takes no new file.
std::FILE* open_replacement(PendingOutput& pending, bool& refused) {
    refused = true;
    if (!pending.created && faccessat(AT_FDCWD, pending.target.c_str(), W_OK, AT_EACCESS) != 0)
        return nullptr;
    int fd = open_new_file(pending);
    if (fd < 0) {
        refused = false;
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        if (pending.placement == Placement::stand_in) unlink(pending.temporary.c_str());
        errno = error;
    }
    return stream;
}

// A regular file that cannot be replaced (its folder takes no new file) is
// written in place, but only once the output is complete: until then the
// output goes into a file in memory, and the file keeps what it holds, so
// that an error or a signal meanwhile leaves it as it was. Opened now all
// the same, so that one that may not be written is refused at once.
std::FILE* open_spooled(const std::string& name, PendingOutput& pending) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    int spool = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? memfd_create("stubwright", MFD_CLOEXEC) : -1;
    std::FILE* stream = spool >= 0 ? fdopen(spool, "w+") : nullptr;
    if (stream == nullptr) {
        // Written straight into the file after all, as it stands.
        if (spool >= 0) close(spool);
        close(fd);
        return std::fopen(name.c_str(), "w");
    }
    pending.placement = Placement::spooled;
    pending.place_fd = fd;
    return stream;
}

// Copies the complete output from its file in memory into the file it
// goes to: room for all of it is taken first, so that a full disk leaves
// the file as it was; then the new bytes go over the old ones, and what
// is left of the old ones is cut off.
int write_spooled(int spool, int fd) {
    struct stat info {};
    if (fstat(spool, &info) != 0) return errno;
    off_t size = info.st_size;
    if (size > 0 && fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) return errno;
    std::vector<char> buffer(1 << 20);
    for (off_t done = 0; done < size;) {
        ssize_t n = pread(spool, buffer.data(), buffer.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        for (ssize_t written = 0; written < n;) {
            ssize_t w = pwrite(fd, buffer.data() + written, static_cast<std::size_t>(n - written), done + written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            written += w;
        }
        done += n;
    }
    return ftruncate(fd, size) != 0 ? errno : 0;
}

}  // namespace

void allow_nameless_files(bool allowed) { nameless_files_allowed = allowed; }

std::FILE* open_output(const std::string& name, PendingOutput& pending) {
    pending = PendingOutput{};
    pending.name = name;
    if (replaces_a_file(name, pending)) {
        bool refused = false;
        std::FILE* stream = open_replacement(pending, refused);
        // A folder that takes no new file may still hold a file that can
        // be written.
        if (stream != nullptr || refused) return stream;
    }
    struct stat before {};
    pending.created = stat(name.c_str(), &before) != 0;
    pending.placement = Placement::in_place;
    pending.temporary.clear();
    if (pending.created || S_ISREG(before.st_mode)) return open_spooled(name, pending);
    return std::fopen(name.c_str(), "w");
}

std::FILE* open_hidden_output(const std::string& name, PendingOutput& pending) {
    pending = PendingOutput{};
    pending.name = name;
    bool refused = false;
    return replaces_a_file(name, pending) ? open_replacement(pending, refused) : nullptr;
}

// Keeps the file a link leads to under a hidden name beside it (a second
// link to it), so that an abort can put it back after the output replaced
// it; nothing where it cannot be kept.
void keep_replaced_file(PendingOutput& pending) {
    std::string folder = folder_of(pending.target);
    remove_dead_runs_stand_ins(folder);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = stand_in_name(folder, attempt);
        if (link(pending.target.c_str(), name.c_str()) == 0) {
            pending.replaced = name;
            return;
        }
        if (errno != EEXIST) return;
    }
}

int publish_output(std::FILE* stream, PendingOutput& pending) {
    if (pending.placement == Placement::in_place) return 0;
    if (std::fflush(stream) != 0) return errno;
    if (pending.placement == Placement::spooled) return write_spooled(fileno(stream), pending.place_fd);
    if (pending.through_link && !pending.created) keep_replaced_file(pending);
    int error = give_target_name(fileno(stream), pending);
    if (error != 0 && !pending.replaced.empty()) {
        unlink(pending.replaced.c_str());
        pending.replaced.clear();
    }
    return error;
}

namespace {

// Whether the two files hold the same bytes, read through their own
// positions from the start.
bool same_content(int a, int b, off_t size) {
    std::vector<char> left(1 << 16), right(1 << 16);
    for (off_t done = 0; done < size;) {
        std::size_t wanted = static_cast<std::size_t>(std::min<off_t>(size - done, left.size()));
        ssize_t n = pread(a, left.data(), wanted, done);
        if (n <= 0) return false;
        std::size_t got = static_cast<std::size_t>(n);
        for (std::size_t at = 0; at < got;) {
            ssize_t m = pread(b, right.data() + at, got - at, done + static_cast<off_t>(at));
            if (m <= 0) return false;
            at += static_cast<std::size_t>(m);
        }
        if (std::memcmp(left.data(), right.data(), got) != 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

int open_unchanged_target(std::FILE* stream, const PendingOutput& pending) {
    if (pending.placement == Placement::in_place || pending.created) return -1;
    if (std::fflush(stream) != 0) return -1;
    int target = open(pending.target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (target < 0) return -1;
    struct stat old_file {}, new_file {};
    if (fstat(target, &old_file) == 0 && fstat(fileno(stream), &new_file) == 0 && S_ISREG(old_file.st_mode) &&
        old_file.st_size == new_file.st_size && same_content(fileno(stream), target, new_file.st_size))
        return target;
    close(target);
    return -1;
}

void drop_output(const PendingOutput& pending) {
    if (pending.placement == Placement::stand_in) unlink(pending.temporary.c_str());
}

int write_replacing(const std::string& name, std::string_view text) {
    // The name itself is replaced, whatever it is: a link is not followed.
    PendingOutput pending;
    pending.name = name;
    pending.target = name;
    int fd = open_new_file(pending);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (error == 0) error = give_target_name(fd, pending);
    else if (pending.placement == Placement::stand_in) unlink(pending.temporary.c_str());
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

// ---- File identity -----------------------------------------------------------

namespace {

// The file a name stands for, as an absolute path with ".", ".." and
// symbolic links resolved as far as it exists; empty when that fails.
std::filesystem::path resolved_path(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    if (!error) path = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path() : path;
}

}  // namespace

// True when the two names are the same file: the same text, the same path
// however written ("./spec.x", a symbolic link), or two links to one file.
bool is_same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    std::filesystem::path path_a = resolved_path(a);
    return !path_a.empty() && path_a == resolved_path(b);
}

// True when the name is the regular file this process reads as its
// standard input.
bool is_standard_input(const std::string& name) {
    struct stat input {}, named {};
    return fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) &&
           stat(name.c_str(), &named) == 0 && input.st_dev == named.st_dev &&
           input.st_ino == named.st_ino;
}

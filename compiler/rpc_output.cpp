#include "rpc_output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A hidden name beside the target that nothing has yet, of a fixed length
// whatever the target's name: ".stubwright-XXXXXX".
std::string stand_in_name(const std::string& target, unsigned attempt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(getpid()) << 32) ^ (attempt * 2654435761ULL);
    std::string name = folder_of(target) + "/.stubwright-";
    for (int i = 0; i < 6; ++i, seed /= 36) name += digits[seed % 36];
    return name;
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
    return true;
}

// A nameless file in the target's folder, or a named stand-in where the
// file system has no nameless files; -1 when neither can be made there.
int open_new_file(PendingOutput& pending) {
    std::string folder = folder_of(pending.target);
    // A nameless file is named later through /proc; without it, it could
    // not be named at all.
    if (access("/proc/self/fd", F_OK) == 0) {
        int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending.nameless = true;
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = stand_in_name(pending.target, attempt);
        int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, new_file_mode());
        if (fd >= 0) {
            pending.temporary = name;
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
        std::string name = stand_in_name(pending.target, attempt);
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
    if (pending.nameless) {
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
        if (!pending.temporary.empty()) unlink(pending.temporary.c_str());
        errno = error;
    }
    return stream;
}

}  // namespace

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
    pending.in_place = true;
    pending.nameless = false;
    pending.temporary.clear();
    return std::fopen(name.c_str(), "w");
}

std::FILE* open_hidden_output(const std::string& name, PendingOutput& pending) {
    pending = PendingOutput{};
    pending.name = name;
    bool refused = false;
    return replaces_a_file(name, pending) ? open_replacement(pending, refused) : nullptr;
}

int publish_output(std::FILE* stream, const PendingOutput& pending) {
    if (pending.in_place) return 0;
    if (std::fflush(stream) != 0) return errno;
    return give_target_name(fileno(stream), pending);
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
    else if (!pending.temporary.empty()) unlink(pending.temporary.c_str());
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

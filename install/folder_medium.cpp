// A folder of the host as a drive's medium. A path is walked from the
// drive's root one directory descriptor at a time; no link below the root is
// followed except within the destination's own path. Each directory's
// listing, needed for the case-blind match of a name that is not there as
// written, is kept while the directory does not change.
#include "media.h"

#include "interrupts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace dos {
namespace {

// The names of one directory by their upper-case form: a name of that form
// and how many there are.
struct Listing {
    timespec modified{};
    std::unordered_map<std::string, std::pair<std::string, int>> by_upper;
};
std::map<std::pair<dev_t, ino_t>, Listing> listings;

std::string upper(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

const Listing* listing_of(int directory) {
    struct stat status;
    if (fstat(directory, &status) != 0) return nullptr;
    auto [at, fresh] = listings.try_emplace({status.st_dev, status.st_ino});
    Listing& listing = at->second;
    if (!fresh && same_time(listing.modified, status.st_mtim)) return &listing;
    int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = readable < 0 ? nullptr : fdopendir(readable);
    if (entries == nullptr) {
        if (readable >= 0) close(readable);
        listings.erase(at);
        return nullptr;
    }
    listing.by_upper.clear();
    while (dirent* entry = readdir(entries)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto& slot = listing.by_upper[upper(name)];
        slot.first = name;
        ++slot.second;
    }
    closedir(entries);
    listing.modified = status.st_mtim;
    return &listing;
}

// Our own change to a directory: a new name in it (none for a change that
// adds no name), so its kept listing stays valid.
void note_change(int directory, const std::string& new_name) {
    struct stat status;
    if (fstat(directory, &status) != 0) return;
    auto at = listings.find({status.st_dev, status.st_ino});
    if (at == listings.end()) return;
    if (!new_name.empty()) {
        auto& slot = at->second.by_upper[upper(new_name)];
        slot.first = new_name;
        ++slot.second;
    }
    at->second.modified = status.st_mtim;
}

// The name of an entry of the directory for a DOS name: the name itself
// when it is there, else its only case-blind match, else as written.
// `there` tells whether it is there; a lookup that failed for another
// reason than a missing name leaves that reason in errno.
std::string matching_name(int directory, const std::string& part, bool& there) {
    struct stat status;
    there = fstatat(directory, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (there || errno != ENOENT) return part;
    const Listing* listing = listing_of(directory);
    if (listing == nullptr) return part;
    auto match = listing->by_upper.find(upper(part));
    if (match == listing->by_upper.end() || match->second.second != 1) return part;
    there = true;
    return match->second.first;
}

std::string matching_name(int directory, const std::string& part) {
    bool there = false;
    return matching_name(directory, part, there);
}

// Opens a directory below `directory` for walking on, through a link only
// when `follow` is set.
int open_directory_below(int directory, const std::string& name, bool follow) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = follow ? 0 : RESOLVE_NO_SYMLINKS;
    long fd;
    do fd = syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Directories walked to lately, by the drive's path and the names below
// it, so that the files of one folder do not walk the same way again. Kept
// small, and forgotten whenever the disk in a drive may have changed.
constexpr std::size_t walked_room = 8;
std::map<std::string, int> walked;

std::string walk_key(const Place& place, std::size_t levels) {
    std::string key = place.root;
    for (std::size_t i = 0; i < levels; ++i) key += (i < place.trusted ? '\n' : '\0') + place.parts[i];
    return key;
}

// The directory that holds the place's last name (the place itself when it
// has none): a descriptor that stays open while it is remembered, or -1
// with errno set.
int open_parent(const Place& place) {
    std::size_t levels = place.parts.empty() ? 0 : place.parts.size() - 1;
    std::string key = walk_key(place, levels);
    if (auto known = walked.find(key); known != walked.end()) return known->second;
    int directory = open(place.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < levels && directory >= 0; ++i) {
        int next = open_directory_below(directory, matching_name(directory, place.parts[i]), i < place.trusted);
        int error = errno;
        close(directory);
        errno = error;
        directory = next;
    }
    if (directory < 0) return -1;
    if (walked.size() >= walked_room) forget_walked_directories();
    walked[key] = directory;
    return directory;
}

// The place's parent directory and its last name as found there.
struct Spot {
    int directory = -1;
    std::string name;
    bool there = false;
    int lookup_error = 0;  // why the name could not be looked up, if not missing
};

bool find_spot(const Place& place, Spot& spot) {
    spot.directory = open_parent(place);
    if (spot.directory < 0) return false;
    if (place.parts.empty()) {
        spot.name = ".";
        spot.there = true;
        return true;
    }
    errno = 0;
    spot.name = matching_name(spot.directory, place.parts.back(), spot.there);
    if (!spot.there && errno != ENOENT) spot.lookup_error = errno;
    return true;
}

bool last_name_is_trusted(const Place& place) { return place.parts.size() <= place.trusted; }

// A copy being written. Where the file system allows, it has no name until
// it is complete (so nothing of it can be left behind, whatever ends the
// program); else it has a name of its own beside the target.
struct Replacement {
    int directory = -1;
    std::string new_name;  // empty while the copy has no name
    std::string target;
    bool target_is_new = false;
};
std::map<int, Replacement> replacements;
unsigned replacement_count = 0;

std::string fresh_name() {
    static const std::string prefix = ".install-" + std::to_string(getpid()) + "-";
    return prefix + std::to_string(++replacement_count);
}

// Gives the nameless copy `fd` the name `name` in the directory; false with
// errno set (EEXIST when the name is taken).
bool link_nameless(int fd, int directory, const std::string& name) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, path.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A new file with a name of its own, noted for removal should a signal end
// the program before it is renamed.
int create_named(Replacement& replacement) {
    interrupts::hold();
    int fd = -1;
    while (fd < 0) {
        replacement.new_name = fresh_name();
        fd = openat(replacement.directory, replacement.new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) interrupts::note_new_file(replacement.directory, replacement.new_name.c_str());
    int error = errno;
    interrupts::release();
    errno = error;
    return fd;
}

// Names a nameless copy beside its target, held against signals until it
// is renamed.
bool name_beside(int fd, Replacement& replacement) {
    for (;;) {
        replacement.new_name = fresh_name();
        if (link_nameless(fd, replacement.directory, replacement.new_name)) break;
        if (errno != EEXIST) return false;
    }
    interrupts::note_new_file(replacement.directory, replacement.new_name.c_str());
    return true;
}

PathStatus folder_status(const Place& place) {
    Spot spot;
    if (!find_spot(place, spot)) return {};
    struct stat status;
    int flags = last_name_is_trusted(place) ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fstatat(spot.directory, spot.name.c_str(), &status, flags) != 0) return {};
    return {true, S_ISDIR(status.st_mode)};
}

MadeDirectory folder_make_directory(const Place& place) {
    Spot spot;
    if (place.parts.empty()) {
        errno = EEXIST;
        return MadeDirectory::failed;
    }
    if (!find_spot(place, spot)) return errno == ENOENT || errno == ENOTDIR ? MadeDirectory::no_parent : MadeDirectory::failed;
    if (mkdirat(spot.directory, spot.name.c_str(), 0777) != 0) return MadeDirectory::failed;
    note_change(spot.directory, spot.name);
    return MadeDirectory::made;
}

int open_for_reading(const Place& place, bool& missing) {
    missing = false;
    Spot spot;
    if (!find_spot(place, spot)) {
        missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
        return -1;
    }
    int fd = openat(spot.directory, spot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) missing = errno == ENOENT || errno == ENAMETOOLONG;
    return fd;
}

long read_some(int fd, void* buffer, std::size_t size) {
    ssize_t count;
    do count = read(fd, buffer, size);
    while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

bool folder_read_whole(const Place& place, std::string& content) {
    bool missing = false;
    int fd = open_for_reading(place, missing);
    if (fd < 0) return false;
    content.clear();
    char block[65536];
    long count;
    while ((count = read_some(fd, block, sizeof block)) > 0) content.append(block, static_cast<std::size_t>(count));
    int error = errno;
    close(fd);
    errno = error;
    return count == 0;
}

long write_all(int fd, const void* buffer, std::size_t size) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = write(fd, bytes + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) errno = ENOSPC;
        if (count <= 0) return -1;
        written += static_cast<std::size_t>(count);
    }
    return static_cast<long>(written);
}

bool folder_get_stamp(int fd, FileStamp& stamp) {
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    stamp.modified = status.st_mtim;
    return true;
}

bool folder_set_stamp(int fd, const FileStamp& stamp) {
    timespec times[2] = {{0, UTIME_OMIT}, stamp.modified};
    return futimens(fd, times) == 0;
}

void folder_close(int fd) { close(fd); }

// The target must be a file (or a link, which is replaced, never written
// through) that the user may write, and not the source itself.
bool target_may_be_replaced(const Spot& spot, int source, Refusal& refusal) {
    refusal = Refusal::failed;
    if (!spot.there) {
        errno = spot.lookup_error;
        return spot.lookup_error == 0;
    }
    struct stat target;
    if (fstatat(spot.directory, spot.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(target.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISLNK(target.st_mode)) return true;
    struct stat open_source;
    if (source >= 0 && fstat(source, &open_source) == 0 && open_source.st_dev == target.st_dev &&
        open_source.st_ino == target.st_ino) {
        refusal = Refusal::same_file;
        return false;
    }
    return faccessat(spot.directory, spot.name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool proc_links_files() {
    static const bool present = access("/proc/self/fd", X_OK) == 0;
    return present;
}

int folder_create_replacement(const Place& place, int source, Refusal& refusal) {
    Spot spot;
    if (place.parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    if (!find_spot(place, spot) || !target_may_be_replaced(spot, source, refusal)) return -1;
    refusal = Refusal::failed;
    Replacement replacement{fcntl(spot.directory, F_DUPFD_CLOEXEC, 0), {}, spot.name, !spot.there};
    if (replacement.directory < 0) return -1;
    int fd = -1;
    if (proc_links_files()) fd = openat(replacement.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (!proc_links_files() || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = create_named(replacement);
    if (fd < 0) {
        int error = errno;
        close(replacement.directory);
        errno = error;
        return -1;
    }
    replacements[fd] = std::move(replacement);
    return fd;
}

void end_replacement(int fd, Replacement& replacement) {
    close(fd);
    close(replacement.directory);
    replacements.erase(fd);
}

// Puts the copy in the target's place: a nameless copy of a new target
// takes its name at once; any other copy gets a name beside the target and
// is renamed over it.
bool put_in_place(int fd, Replacement& replacement) {
    if (replacement.new_name.empty() && replacement.target_is_new &&
        link_nameless(fd, replacement.directory, replacement.target))
        return true;
    if (replacement.new_name.empty() && !name_beside(fd, replacement)) return false;
    if (renameat(replacement.directory, replacement.new_name.c_str(), replacement.directory,
                 replacement.target.c_str()) == 0)
        return true;
    int error = errno;
    unlinkat(replacement.directory, replacement.new_name.c_str(), 0);
    errno = error;
    return false;
}

bool folder_commit(int fd) {
    Replacement& replacement = replacements.at(fd);
    interrupts::hold();
    bool placed = put_in_place(fd, replacement);
    int error = errno;
    interrupts::forget_new_file();
    interrupts::release();
    note_change(replacement.directory, placed && replacement.target_is_new ? replacement.target : std::string());
    end_replacement(fd, replacement);
    errno = error;
    return placed;
}

void folder_discard(int fd) {
    Replacement& replacement = replacements.at(fd);
    if (!replacement.new_name.empty()) {
        interrupts::hold();
        unlinkat(replacement.directory, replacement.new_name.c_str(), 0);
        interrupts::forget_new_file();
        interrupts::release();
        note_change(replacement.directory, {});
    }
    end_replacement(fd, replacement);
}

int folder_create_log(const Place& place) {
    Spot spot;
    if (!find_spot(place, spot)) return -1;
    int fd = openat(spot.directory, spot.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 && !spot.there) note_change(spot.directory, spot.name);
    return fd;
}

// The last name of the folder the drive's path leads to at this moment, its
// first 11 characters.
std::optional<std::string> folder_label(const Place& root) {
    char resolved[PATH_MAX];
    if (realpath(root.root.c_str(), resolved) == nullptr) return std::nullopt;
    std::string path = resolved;
    return path.substr(path.rfind('/') + 1, 11);
}

}  // namespace

void forget_walked_directories() {
    for (const auto& [key, directory] : walked) close(directory);
    walked.clear();
}

bool copy_in_kernel(int from, int to) {
    for (;;) {
        ssize_t count = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0;
    }
}

const MediumOps folder_medium = {
    folder_status,
    folder_make_directory,
    folder_read_whole,
    open_for_reading,
    read_some,
    folder_get_stamp,
    folder_close,
    folder_create_replacement,
    write_all,
    folder_set_stamp,
    folder_commit,
    folder_discard,
    folder_create_log,
    folder_label,
};

}  // namespace dos

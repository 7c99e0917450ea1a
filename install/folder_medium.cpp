#include "folder_medium.h"

#include "interrupts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dos {

// The place's parent directory and its last name as found there.
struct FolderMedium::Spot {
    int directory = -1;
    std::string name;
    bool there = false;
    int lookup_error = 0;  // why the name could not be looked up, if not missing
};

namespace {

constexpr std::size_t walked_room = 8;

std::string upper(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The error errno names, `missing` when it says a name is not there.
Error failure_from_errno() {
    Error error = last_system_error();
    error.missing = error.code == ENOENT || error.code == ENOTDIR;
    return error;
}

// A file that is no regular file (a named pipe, a device, a socket) is
// never read or written: opening it could wait for ever, or read for ever.
Error not_regular() {
    Error error = system_error(EINVAL);
    error.reason = "it is not a regular file";
    return error;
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

std::string walk_key(const Place& place, std::size_t levels) {
    std::string key = place.root;
    for (std::size_t i = 0; i < levels; ++i) key += (i < place.trusted ? '\n' : '\0') + place.parts[i];
    return key;
}

bool last_name_is_trusted(const Place& place) { return place.parts.size() <= place.trusted; }

// Gives the nameless copy `fd` the name `name` in the directory; false with
// errno set (EEXIST when the name is taken). Linking the descriptor itself
// spares the walk through /proc, the dearest step of a small file's copy;
// where the kernel allows it only to the privileged, `by_descriptor` is
// cleared and /proc serves from then on.
bool link_nameless(int fd, int directory, const std::string& name, bool& by_descriptor) {
    if (by_descriptor) {
        if (linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
        by_descriptor = false;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, path.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

long read_some(int fd, void* buffer, std::size_t size) {
    ssize_t count;
    do count = ::read(fd, buffer, size);
    while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

// The target must be a file (or a link, which is replaced, never written
// through) that the user may write, and not the source itself.
// `kept` gets the target's mode and owner, for the copy to keep.
Outcome target_may_be_replaced(const FolderMedium::Spot& spot, int source, std::optional<struct stat>& kept) {
    if (!spot.there) {
        if (spot.lookup_error == 0) return Done{};
        return system_error(spot.lookup_error);
    }
    struct stat target;
    if (fstatat(spot.directory, spot.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Outcome(Done{}) : Outcome(last_system_error());
    if (S_ISDIR(target.st_mode)) return system_error(EISDIR);
    if (S_ISLNK(target.st_mode)) return Done{};
    if (!S_ISREG(target.st_mode)) return not_regular();
    kept = target;
    struct stat open_source;
    if (source >= 0 && fstat(source, &open_source) == 0 && open_source.st_dev == target.st_dev &&
        open_source.st_ino == target.st_ino) {
        Error same = system_error(EINVAL);
        same.reason = "it is the source file itself";
        return same;
    }
    if (faccessat(spot.directory, spot.name.c_str(), W_OK, AT_EACCESS) != 0) return last_system_error();
    return Done{};
}

// The copy keeps the mode of the file it replaces, and its owner where the
// installer may give it one (as root).
// The mode goes first: once the copy is another's, only a process that
// may change any file's mode can still set it; a change of owner clears
// the set-user and set-group bits, which such a process puts back.
void keep_mode_and_owner(int fd, const struct stat& old) {
    fchmod(fd, old.st_mode & 07777);
    if (geteuid() != 0 || fchown(fd, old.st_uid, old.st_gid) != 0) return;
    if ((old.st_mode & (S_ISUID | S_ISGID)) != 0) fchmod(fd, old.st_mode & 07777);
}

std::string first_line_of(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    long count = read_some(fd, text, sizeof text - 1);
    ::close(fd);
    if (count <= 0) return {};
    std::string line(text, static_cast<std::size_t>(count));
    return line.substr(0, line.find('\n'));
}

// When the process started, in clock ticks since the boot (the 22nd field
// of its stat line); empty when it is not running.
std::string start_time_of(const std::string& pid) {
    std::string stat = first_line_of(("/proc/" + pid + "/stat").c_str());
    std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return {};
    std::size_t at = end_of_name + 2;  // the state, field 3
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = stat.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return stat.substr(at, stat.find(' ', at) - at);
}

// The boot this process runs in, as 8 hex digits.
std::string boot_tag() {
    std::string id = first_line_of("/proc/sys/kernel/random/boot_id");
    std::erase(id, '-');
    return id.size() >= 8 ? id.substr(0, 8) : std::string("00000000");
}

bool all_of_digits(std::string_view text, bool hex) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The fields of a copy's name ".install-PID-START-BOOT-N"; empty when the
// name is not of that form.
std::vector<std::string_view> copy_name_fields(std::string_view name) {
    constexpr std::string_view prefix = ".install-";
    if (!name.starts_with(prefix)) return {};
    name.remove_prefix(prefix.size());
    std::vector<std::string_view> fields;
    for (std::size_t dash; (dash = name.find('-')) != std::string_view::npos; name.remove_prefix(dash + 1))
        fields.push_back(name.substr(0, dash));
    fields.push_back(name);
    if (fields.size() != 4 || !all_of_digits(fields[0], false) || !all_of_digits(fields[1], false) ||
        fields[2].size() != 8 || !all_of_digits(fields[2], true) || !all_of_digits(fields[3], false))
        return {};
    return fields;
}

}  // namespace

FolderMedium::FolderMedium() : proc_links_files_(access("/proc/self/fd", X_OK) == 0) {
    std::string pid = std::to_string(getpid());
    boot_ = boot_tag();
    name_prefix_ = ".install-" + pid + "-" + start_time_of(pid) + "-" + boot_ + "-";
}

void FolderMedium::use_named_copies() { proc_links_files_ = false; }

// A run's copy is a dead run's leftover when that run was in an earlier
// boot, or its process is gone (or its number was taken by another one
// since).
bool FolderMedium::is_dead_runs_copy(std::string_view name) const {
    auto fields = copy_name_fields(name);
    if (fields.empty() || name.starts_with(name_prefix_)) return false;
    if (fields[2] != boot_) return true;
    return start_time_of(std::string(fields[0])) != fields[1];
}

// The copies that runs killed before they could remove them (kill -9, a
// power cut) left in a directory this run writes into go, once a run.
void FolderMedium::sweep_dead_copies(int directory) {
    struct stat status;
    if (fstat(directory, &status) != 0 || !swept_.insert({status.st_dev, status.st_ino}).second) return;
    int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = readable < 0 ? nullptr : fdopendir(readable);
    if (entries == nullptr) {
        if (readable >= 0) ::close(readable);
        return;
    }
    std::vector<std::string> dead;
    while (dirent* entry = readdir(entries))
        if (is_dead_runs_copy(entry->d_name)) dead.emplace_back(entry->d_name);
    closedir(entries);
    for (const auto& name : dead) {
        struct stat leftover;
        if (fstatat(directory, name.c_str(), &leftover, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(leftover.st_mode))
            unlinkat(directory, name.c_str(), 0);
    }
    if (!dead.empty()) listings_.erase({status.st_dev, status.st_ino});
}

FolderMedium::~FolderMedium() { forget_walked(); }

const FolderMedium::Listing* FolderMedium::listing_of(int directory) {
    struct stat status;
    if (fstat(directory, &status) != 0) return nullptr;
    auto [at, fresh] = listings_.try_emplace({status.st_dev, status.st_ino});
    Listing& listing = at->second;
    if (!fresh && same_time(listing.modified, status.st_mtim)) return &listing;
    int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = readable < 0 ? nullptr : fdopendir(readable);
    if (entries == nullptr) {
        if (readable >= 0) ::close(readable);
        listings_.erase(at);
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
void FolderMedium::note_change(int directory, const std::string& new_name) {
    struct stat status;
    if (fstat(directory, &status) != 0) return;
    auto at = listings_.find({status.st_dev, status.st_ino});
    if (at == listings_.end()) return;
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
std::string FolderMedium::matching_name(int directory, const std::string& part, bool& there) {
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

// The directory that holds the place's last name (the place itself when it
// has none): a descriptor that stays open while it is remembered.
Result<int> FolderMedium::open_parent(const Place& place) {
    std::size_t levels = place.parts.empty() ? 0 : place.parts.size() - 1;
    std::string key = walk_key(place, levels);
    if (auto known = walked_.find(key); known != walked_.end()) return known->second;
    int directory = open(place.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < levels && directory >= 0; ++i) {
        bool there = false;
        int next = open_directory_below(directory, matching_name(directory, place.parts[i], there), i < place.trusted);
        int error = errno;
        ::close(directory);
        errno = error;
        directory = next;
    }
    if (directory < 0) return failure_from_errno();
    if (walked_.size() >= walked_room) forget_walked();
    walked_[key] = directory;
    return directory;
}

Result<FolderMedium::Spot> FolderMedium::find_spot(const Place& place) {
    auto directory = open_parent(place);
    if (!directory) return directory.error();
    Spot spot;
    spot.directory = *directory;
    if (place.parts.empty()) {
        spot.name = ".";
        spot.there = true;
        return spot;
    }
    errno = 0;
    spot.name = matching_name(spot.directory, place.parts.back(), spot.there);
    if (!spot.there && errno != ENOENT) spot.lookup_error = errno;
    return spot;
}

std::string FolderMedium::fresh_name() { return name_prefix_ + std::to_string(++replacement_count_); }

// A new file with a name of its own, noted for removal should a signal end
// the program before it is renamed.
Result<int> FolderMedium::create_named(Replacement& replacement) {
    interrupts::hold();
    int fd = -1;
    while (fd < 0) {
        replacement.new_name = fresh_name();
        fd = openat(replacement.directory, replacement.new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    Error error = last_system_error();
    if (fd >= 0) interrupts::note_new_file(replacement.directory, replacement.new_name.c_str());
    interrupts::release();
    if (fd < 0) return error;
    return fd;
}

// Names a nameless copy beside its target, held against signals until it
// is renamed.
Outcome FolderMedium::name_beside(int fd, Replacement& replacement) {
    for (;;) {
        replacement.new_name = fresh_name();
        if (link_nameless(fd, replacement.directory, replacement.new_name, links_by_descriptor_)) break;
        if (errno != EEXIST) {
            Error error = last_system_error();
            replacement.new_name.clear();
            return error;
        }
    }
    interrupts::note_new_file(replacement.directory, replacement.new_name.c_str());
    return Done{};
}

Result<PathStatus> FolderMedium::status(const Place& place) {
    auto spot = find_spot(place);
    if (!spot) return spot.error();
    struct stat status;
    int flags = last_name_is_trusted(place) ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fstatat(spot->directory, spot->name.c_str(), &status, flags) != 0) return failure_from_errno();
    return PathStatus{S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

Outcome FolderMedium::make_directory(const Place& place) {
    if (place.parts.empty()) return system_error(EEXIST);
    auto spot = find_spot(place);
    if (!spot) return spot.error();
    if (mkdirat(spot->directory, spot->name.c_str(), 0777) != 0) {
        Error error = last_system_error();
        error.missing = false;  // the level above is there
        return error;
    }
    note_change(spot->directory, spot->name);
    return Done{};
}

Result<int> FolderMedium::open_source(const Place& place) {
    auto spot = find_spot(place);
    if (!spot) {
        spot.error().missing = spot.error().missing || spot.error().code == ENAMETOOLONG;
        return spot.error();
    }
    int fd = openat(spot->directory, spot->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Error error = last_system_error();
        error.missing = error.code == ENOENT || error.code == ENAMETOOLONG;
        return error;
    }
    // A folder opens, as it did on DOS; reading it fails ("Is a
    // directory").
    struct stat status;
    if (fstat(fd, &status) != 0) {
        Error error = last_system_error();
        ::close(fd);
        return error;
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        ::close(fd);
        return not_regular();
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<std::size_t> FolderMedium::read(int id, std::span<char> buffer) {
    long count = read_some(id, buffer.data(), buffer.size());
    if (count < 0) return last_system_error();
    return static_cast<std::size_t>(count);
}

Result<std::string> FolderMedium::read_whole(const Place& place) {
    auto fd = open_source(place);
    if (!fd) return fd.error();
    std::string content;
    char block[65536];
    long count;
    while ((count = read_some(*fd, block, sizeof block)) > 0) content.append(block, static_cast<std::size_t>(count));
    Error error = last_system_error();
    ::close(*fd);
    if (count < 0) return error;
    return content;
}

Outcome FolderMedium::write(int id, std::string_view& bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(id, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) return system_error(ENOSPC);
        if (count < 0) return last_system_error();
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return Done{};
}

Result<FileStamp> FolderMedium::get_stamp(int id) {
    struct stat status;
    if (fstat(id, &status) != 0) return last_system_error();
    return FileStamp{status.st_mtim};
}

Outcome FolderMedium::set_stamp(int id, const FileStamp& stamp) {
    timespec times[2] = {{0, UTIME_OMIT}, stamp.modified};
    if (futimens(id, times) != 0) return last_system_error();
    return Done{};
}

void FolderMedium::close(int id) { ::close(id); }

Result<int> FolderMedium::create_replacement(const Place& place, int source) {
    if (place.parts.empty()) return system_error(EISDIR);
    auto spot = find_spot(place);
    if (!spot) return spot.error();
    std::optional<struct stat> kept;
    if (Outcome allowed = target_may_be_replaced(*spot, source, kept); !allowed) return allowed.error();
    sweep_dead_copies(spot->directory);
    Replacement replacement{fcntl(spot->directory, F_DUPFD_CLOEXEC, 0), {}, spot->name, !spot->there, {}};
    if (replacement.directory < 0) return last_system_error();
    int fd = -1;
    if (proc_links_files_) fd = openat(replacement.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (!proc_links_files_ || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        auto named = create_named(replacement);
        if (!named) {
            ::close(replacement.directory);
            return named.error();
        }
        fd = *named;
    }
    if (fd < 0) {
        Error error = last_system_error();
        ::close(replacement.directory);
        return error;
    }
    replacement.kept = kept;
    replacements_[fd] = std::move(replacement);
    return fd;
}

void FolderMedium::end_replacement(int fd) {
    ::close(fd);
    ::close(replacements_.at(fd).directory);
    replacements_.erase(fd);
}

// Puts the copy in the target's place: a nameless copy of a new target
// takes its name at once; any other copy gets a name beside the target and
// is renamed over it.
Outcome FolderMedium::put_in_place(int fd, Replacement& replacement) {
    if (replacement.new_name.empty() && replacement.target_is_new &&
        link_nameless(fd, replacement.directory, replacement.target, links_by_descriptor_))
        return Done{};
    if (replacement.new_name.empty())
        if (Outcome named = name_beside(fd, replacement); !named) return named;
    // Only now: a file of another owner could neither be stamped nor
    // linked to a name by the installer.
    if (replacement.kept) keep_mode_and_owner(fd, *replacement.kept);
    if (renameat(replacement.directory, replacement.new_name.c_str(), replacement.directory,
                 replacement.target.c_str()) == 0)
        return Done{};
    Error error = last_system_error();
    unlinkat(replacement.directory, replacement.new_name.c_str(), 0);
    return error;
}

Outcome FolderMedium::commit(int fd) {
    Replacement& replacement = replacements_.at(fd);
    interrupts::hold();
    Outcome placed = put_in_place(fd, replacement);
    interrupts::forget_new_file();
    interrupts::release();
    note_change(replacement.directory, placed && replacement.target_is_new ? replacement.target : std::string());
    end_replacement(fd);
    return placed;
}

void FolderMedium::discard(int fd) {
    Replacement& replacement = replacements_.at(fd);
    if (!replacement.new_name.empty()) {
        interrupts::hold();
        unlinkat(replacement.directory, replacement.new_name.c_str(), 0);
        interrupts::forget_new_file();
        interrupts::release();
        note_change(replacement.directory, {});
    }
    end_replacement(fd);
}

// The log is never written through a link: a symbolic link in its place
// ends the run (ELOOP), a file with other names too is replaced by a new
// one, and anything but a regular file is refused.
Result<int> FolderMedium::create_log(const Place& place) {
    auto spot = find_spot(place);
    if (!spot) return spot.error();
    struct stat status;
    bool there = fstatat(spot->directory, spot->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISLNK(status.st_mode)) return system_error(ELOOP);
    if (there && !S_ISREG(status.st_mode)) return not_regular();
    if (there && status.st_nlink > 1) {
        if (faccessat(spot->directory, spot->name.c_str(), W_OK, AT_EACCESS) != 0) return last_system_error();
        return create_log_anew(spot->directory, spot->name, status);
    }
    int fd = openat(spot->directory, spot->name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return last_system_error();
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1 || ftruncate(fd, 0) != 0) {
        Error error = S_ISREG(status.st_mode) && status.st_nlink <= 1 ? last_system_error() : not_regular();
        ::close(fd);
        return error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!spot->there) note_change(spot->directory, spot->name);
    return fd;
}

// A new, empty log in the place of `name`, with its mode and owner; the
// other names of the old file keep what it held.
Result<int> FolderMedium::create_log_anew(int directory, const std::string& name, const struct stat& old) {
    interrupts::hold();
    std::string new_name;
    int fd = -1;
    while (fd < 0) {
        new_name = fresh_name();
        fd = openat(directory, new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    Error error = last_system_error();
    if (fd >= 0) {
        keep_mode_and_owner(fd, old);
        if (renameat(directory, new_name.c_str(), directory, name.c_str()) != 0) {
            error = last_system_error();
            unlinkat(directory, new_name.c_str(), 0);
            ::close(fd);
            fd = -1;
        }
    }
    interrupts::release();
    if (fd < 0) return error;
    note_change(directory, {});
    return fd;
}

// The last name of the folder the drive's path leads to at this moment, its
// first 11 characters.
std::optional<std::string> FolderMedium::label(const Place& root) {
    char resolved[PATH_MAX];
    if (realpath(root.root.c_str(), resolved) == nullptr) return std::nullopt;
    std::string path = resolved;
    return path.substr(path.rfind('/') + 1, 11);
}

void FolderMedium::forget_walked() {
    for (const auto& [key, directory] : walked_) ::close(directory);
    walked_.clear();
}

bool FolderMedium::copy_in_kernel(int from, int to) {
    for (;;) {
        ssize_t count = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0;
    }
}

}  // namespace dos

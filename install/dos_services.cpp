#include "dos_services.h"

#include "image_medium.h"
#include "media.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dos {
namespace {

constexpr int drive_letters = 26;
constexpr int drive_c = 2;

std::array<MemoryDisk*, drive_letters> memory_disks{};

// The destination as set_destination found it: its drive and names.
struct Destination {
    int drive = -1;
    std::vector<std::string> parts;
};
Destination destination;

// The host path behind a drive, read anew at every access.
std::optional<std::string> drive_root(int drive) {
    if (drive < 0 || drive >= drive_letters) return std::nullopt;
    if (memory_disks[drive] != nullptr) return std::string();
    std::string name = "QUILLNET_DRIVE_";
    name += static_cast<char>('A' + drive);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return value;
    if (drive == drive_c) return "/";
    return std::nullopt;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> split_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> physical_path(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
}

// Whether the physical path inner lies in (or is) the physical path outer.
bool lies_in(const std::string& outer, const std::string& inner) {
    if (outer == "/") return true;
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

struct CurrentPlace {
    int drive = drive_c;
    std::vector<std::string> parts;  // the current directory below the root
    bool lost = false;               // the working directory no longer exists
};

// The current place as last found, with what it was found from: the
// working directory and the drives' host paths. The links those paths lead
// through are followed again once the disk in a drive may have changed,
// which is when its label is read.
struct KnownPlace {
    bool known = false;
    std::string here;
    std::array<std::optional<std::string>, drive_letters> roots;
    CurrentPlace place;
};
KnownPlace known_place;

std::array<std::optional<std::string>, drive_letters> drive_roots() {
    std::array<std::optional<std::string>, drive_letters> roots;
    for (int drive = 0; drive < drive_letters; ++drive) roots[drive] = drive_root(drive);
    return roots;
}

// The current drive is the one whose host path holds the working directory
// most deeply; its current directory is the working directory.
CurrentPlace current_place() {
    CurrentPlace place;
    std::error_code error;
    std::string here = std::filesystem::current_path(error).string();
    if (error) {
        place.lost = true;
        return place;
    }
    auto roots = drive_roots();
    if (known_place.known && known_place.here == here && known_place.roots == roots) return known_place.place;
    std::size_t deepest = 0;
    bool found = false;
    for (int drive = 0; drive < drive_letters; ++drive) {
        const auto& root = roots[drive];
        if (!root || root->empty()) continue;
        auto physical = physical_path(*root);
        if (!physical || !lies_in(*physical, here)) continue;
        if (!found || physical->size() > deepest) {
            found = true;
            deepest = physical->size();
            place.drive = drive;
            place.parts = split_parts(std::string_view(here).substr(*physical == "/" ? 0 : deepest));
        }
    }
    known_place = {true, here, roots, place};
    return place;
}

bool has_drive_letter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A DOS path taken apart: its drive and the names below the drive's root.
struct Location {
    int drive = drive_c;
    std::vector<std::string> parts;
    bool lost = false;  // taken from a working directory that is gone
};

// The working directory is looked at only for a path that starts from it.
Location lexical_location(std::string_view path) {
    Location where;
    std::optional<int> lettered;
    if (has_drive_letter(path)) {
        lettered = (path[0] & ~0x20) - 'A';
        path.remove_prefix(2);
    }
    bool from_root = !path.empty() && is_separator(path.front());
    if (lettered && from_root) {
        where.drive = *lettered;
    } else {
        CurrentPlace here = current_place();
        where.drive = lettered.value_or(here.drive);
        if (where.drive == here.drive && !from_root) {
            where.parts = std::move(here.parts);
            where.lost = here.lost;
        }
    }
    for (auto& part : split_parts(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!where.parts.empty()) where.parts.pop_back();
            continue;
        }
        where.parts.push_back(std::move(part));
    }
    return where;
}

// How many leading names of `parts` belong to the destination's own path.
std::size_t trusted_names(const Location& where) {
    if (where.drive != destination.drive) return 0;
    std::size_t common = 0;
    while (common < where.parts.size() && common < destination.parts.size() &&
           where.parts[common] == destination.parts[common])
        ++common;
    return common == destination.parts.size() || common == where.parts.size() ? common : 0;
}

enum class Kind { none, folder, image, memory };

Kind host_medium_of(const std::string& root) {
    struct stat status;
    if (stat(root.c_str(), &status) != 0) return Kind::none;
    if (S_ISDIR(status.st_mode)) return Kind::folder;
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return Kind::image;
    return Kind::none;
}

// The kind of medium behind each host path as last found; looked at anew
// whenever the disk in a drive may have changed.
std::map<std::string, Kind> known_kinds;

Kind medium_of(const Place& place) {
    if (place.memory != nullptr) return Kind::memory;
    if (auto known = known_kinds.find(place.root); known != known_kinds.end()) return known->second;
    Kind kind = host_medium_of(place.root);
    if (kind != Kind::none) known_kinds[place.root] = kind;
    return kind;
}


const MediumOps* ops_of(Kind kind) {
    switch (kind) {
    case Kind::folder:
        return &folder_medium;
    case Kind::image:
        return &image_medium;
    case Kind::memory:
        return &memory_medium;
    case Kind::none:
        break;
    }
    return nullptr;
}

// The table row of each open file's medium, by the File's `medium` index.
constexpr std::array<const MediumOps*, 3> media = {&folder_medium, &image_medium, &memory_medium};

int index_of(const MediumOps* ops) {
    return static_cast<int>(std::find(media.begin(), media.end(), ops) - media.begin());
}

// A DOS path resolved to its medium once for this access: none with errno
// set when the drive does not exist, holds no medium, or the path is taken
// from a lost working directory.
struct Resolved {
    const MediumOps* ops = nullptr;
    Place place;
};

std::optional<Resolved> resolve(std::string_view path) {
    Location where = lexical_location(path);
    if (where.lost) {
        errno = ENOENT;
        return std::nullopt;
    }
    auto root = drive_root(where.drive);
    if (!root) {
        errno = ENODEV;
        return std::nullopt;
    }
    Resolved resolved;
    resolved.place.root = *root;
    resolved.place.memory = memory_disks[where.drive];
    resolved.place.trusted = trusted_names(where);
    resolved.place.parts = std::move(where.parts);
    resolved.ops = ops_of(medium_of(resolved.place));
    if (resolved.ops == nullptr) {
        errno = ENOMEDIUM;
        return std::nullopt;
    }
    return resolved;
}

std::string without_carriage_returns(const std::string& content) {
    std::string text;
    text.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];
    return text;
}

const MediumOps& ops_of(const File& file) { return *media[static_cast<std::size_t>(file.medium)]; }

constexpr std::size_t block_size = 128 * 1024;

}  // namespace

int current_drive() { return current_place().drive; }

int logical_drive_count() {
    int count = drive_c + 1;
    for (int drive = 0; drive < drive_letters; ++drive)
        if (drive_root(drive)) count = std::max(count, drive + 1);
    return count;
}

bool lies_in_lost_directory(std::string_view path) { return lexical_location(path).lost; }

void attach_memory_disk(char drive, MemoryDisk* disk) {
    int index = (drive & ~0x20) - 'A';
    if (index >= 0 && index < drive_letters) memory_disks[index] = disk;
}

void set_destination(std::string_view path) {
    Location where = lexical_location(path);
    destination = {where.drive, std::move(where.parts)};
}

PathStatus path_status(std::string_view path) {
    auto resolved = resolve(path);
    if (!resolved) return {};
    return resolved->ops->status(resolved->place);
}

bool path_exists(std::string_view path) { return path_status(path).exists; }

MadeDirectory make_directory(std::string_view path) {
    auto resolved = resolve(path);
    if (!resolved) return errno == ENOENT ? MadeDirectory::no_parent : MadeDirectory::failed;
    return resolved->ops->make_directory(resolved->place);
}

bool read_text_file(std::string_view path, std::string& content) {
    auto resolved = resolve(path);
    if (!resolved || !resolved->ops->read_whole(resolved->place, content)) return false;
    content = without_carriage_returns(content);
    return true;
}

Opened open_source(std::string_view path, File& file) {
    file = {};
    auto resolved = resolve(path);
    if (!resolved) return Opened::missing;
    bool missing = false;
    int id = resolved->ops->open_source(resolved->place, missing);
    if (id < 0) return missing ? Opened::missing : Opened::failed;
    file = {index_of(resolved->ops), id};
    return Opened::opened;
}

File create_replacement(std::string_view path, const File& source, Refusal& refusal) {
    refusal = Refusal::failed;
    auto resolved = resolve(path);
    if (!resolved) return {};
    int medium = index_of(resolved->ops);
    int id = resolved->ops->create_replacement(resolved->place, source.medium == medium ? source.id : -1, refusal);
    if (id < 0) return {};
    refusal = Refusal::none;
    return {medium, id};
}

Moved copy_contents(const File& from, const File& to) {
    if (&ops_of(from) == &folder_medium && &ops_of(to) == &folder_medium && copy_in_kernel(from.id, to.id))
        return Moved::all;
    static std::vector<char> block(block_size);
    for (;;) {
        long count = ops_of(from).read(from.id, block.data(), block.size());
        if (count < 0) return Moved::read_failed;
        if (count == 0) return Moved::all;
        if (ops_of(to).write(to.id, block.data(), static_cast<std::size_t>(count)) != count) return Moved::write_failed;
    }
}

bool get_file_stamp(const File& file, FileStamp& stamp) { return ops_of(file).get_stamp(file.id, stamp); }

bool set_file_stamp(const File& file, const FileStamp& stamp) { return ops_of(file).set_stamp(file.id, stamp); }

bool commit_replacement(File& file) {
    bool committed = ops_of(file).commit(file.id);
    file = {};
    return committed;
}

void discard_replacement(File& file) {
    if (!file) return;
    ops_of(file).discard(file.id);
    file = {};
}

void close_file(File& file) {
    if (!file) return;
    ops_of(file).close(file.id);
    file = {};
}

File create_log(std::string_view path) {
    auto resolved = resolve(path);
    if (!resolved) return {};
    int id = resolved->ops->create_log(resolved->place);
    if (id < 0) return {};
    return {index_of(resolved->ops), id};
}

bool append_to_log(const File& log, std::string_view line) {
    return ops_of(log).write(log.id, line.data(), line.size()) == static_cast<long>(line.size());
}

std::optional<std::string> volume_label(char drive) {
    known_place.known = false;
    known_kinds.clear();
    forget_walked_directories();
    int index = (drive & ~0x20) - 'A';
    auto root = drive_root(index);
    if (!root) return std::nullopt;
    Place place;
    place.root = *root;
    place.memory = memory_disks[index];
    const MediumOps* ops = ops_of(medium_of(place));
    if (ops == nullptr) return std::nullopt;
    auto label = ops->label(place);
    if (!label || label->empty()) return std::nullopt;
    return label;
}

std::string error_text() {
    if (auto reason = image_failure_text()) return *reason;
    return std::strerror(errno);
}

}  // namespace dos

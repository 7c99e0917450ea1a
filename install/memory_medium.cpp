/*
 * File operations on disks held in memory, where a disk's entries map slash-separated paths to
 * content, stamp and flags. An open file is an id in open_files that leads to a disk and a path,
 * not to the content, so operations look the entry up again. A new copy is an entry of its own
 * beside its target until memory_commit moves it there or memory_discard removes it. Failures are
 * told by the return value, mostly with the reason in errno, and many operations add a line to the
 * disk's operations list.
 */
#include "memory_medium.h"

#include "media.h"

#include <cerrno>

namespace dos {
namespace {

// For a replacement, path is the temporary entry being written and target the final one. Only
// memory_read moves position; writes append.
struct OpenMemoryFile {
    MemoryDisk* disk = nullptr;
    std::string path;
    std::size_t position = 0;
    std::string target;  // for a replacement: the path it is to take
};
// Shared by all memory disks. Ids count up from 1 and are not reused after a close, so a negative
// number can stand for failure.
std::map<int, OpenMemoryFile> open_files;
int last_id = 0;
unsigned replacement_count = 0;

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only the ASCII letters are folded ('a', 97, becomes 'A', 65); other bytes must match
        // exactly.
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The root is the empty string, so its children get no leading slash: "" and "LIB" give "LIB",
// "LIB" and "X" give "LIB/X".
std::string child(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// The path of a name in a directory: the name itself when it is there, else
// its only case-blind match, else as written.
std::string matching_path(const MemoryDisk& disk, const std::string& directory, const std::string& name) {
    std::string exact = child(directory, name);
    if (disk.entries.contains(exact)) return exact;
    std::string match;
    int matches = 0;
    std::string prefix = directory.empty() ? "" : directory + "/";
    for (const auto& [path, entry] : disk.entries) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        std::string_view rest = std::string_view(path).substr(prefix.size());
        // A slash in the rest means the entry lies deeper than this directory.
        if (rest.find('/') == std::string_view::npos && same_ignoring_case(rest, name)) {
            match = path;
            ++matches;
        }
    }
    // With only "Lib" on the disk, "lib" finds it. With both "Lib" and "LIB" the match is
    // ambiguous, so "lib" stays as written and is then not found.
    return matches == 1 ? match : exact;
}

// The path of the place on its disk; false with errno set when a level
// above it is missing or no directory.
bool find_path(const Place& place, std::string& path) {
    const MemoryDisk& disk = *place.memory;
    path.clear();
    for (std::size_t i = 0; i < place.parts.size(); ++i) {
        path = matching_path(disk, path, place.parts[i]);
        // The last name need not exist: callers that create something need its path too, and the
        // others look it up themselves.
        if (i + 1 == place.parts.size()) break;
        auto at = disk.entries.find(path);
        if (at == disk.entries.end() || !at->second.is_directory) {
            errno = at == disk.entries.end() ? ENOENT : ENOTDIR;
            return false;
        }
    }
    return true;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Names and directories cost nothing. An unfinished copy and the target it will replace both
// count, so a replacement needs room for the two together.
std::size_t bytes_held(const MemoryDisk& disk) {
    std::size_t total = 0;
    for (const auto& [path, entry] : disk.entries) total += entry.content.size();
    return total;
}

int open_id(OpenMemoryFile file) {
    open_files[++last_id] = std::move(file);
    return last_id;
}

PathStatus memory_status(const Place& place) {
    if (place.parts.empty()) return {true, true};
    std::string path;
    if (!find_path(place, path)) return {};
    auto at = place.memory->entries.find(path);
    if (at == place.memory->entries.end()) {
        errno = ENOENT;
        return {};
    }
    return {true, at->second.is_directory};
}

MadeDirectory memory_make_directory(const Place& place) {
    std::string path;
    if (place.parts.empty()) {
        errno = EEXIST;
        return MadeDirectory::failed;
    }
    // Covers both a missing level and one that is a file; only the last level is made, never its
    // parents.
    if (!find_path(place, path)) return MadeDirectory::no_parent;
    // The path may come from a case-blind match, so making "lib" beside an existing "LIB" fails as
    // well.
    if (place.memory->entries.contains(path)) {
        errno = EEXIST;
        return MadeDirectory::failed;
    }
    place.memory->entries[path].is_directory = true;
    place.memory->operations.push_back("mkdir " + path);
    return MadeDirectory::made;
}

int memory_open_source(const Place& place, bool& missing) {
    std::string path;
    missing = true;
    if (place.parts.empty() || !find_path(place, path)) return -1;
    auto at = place.memory->entries.find(path);
    if (at == place.memory->entries.end()) {
        errno = ENOENT;
        return -1;
    }
    // From here on the entry exists, so a directory fails with EISDIR but does not count as
    // missing.
    missing = false;
    if (at->second.is_directory) {
        errno = EISDIR;
        return -1;
    }
    place.memory->operations.push_back("read " + path);
    return open_id({place.memory, path, 0, {}});
}

long memory_read(int id, void* buffer, std::size_t size) {
    OpenMemoryFile& file = open_files.at(id);
    // Looked up by path at each call, so the entry must stay on the disk while the file is open;
    // at() throws otherwise.
    const std::string& content = file.disk->entries.at(file.path).content;
    // With 10 bytes of content and a buffer of 4, successive calls give 4, 4, 2 and then 0, the
    // end.
    std::size_t count = std::min(size, content.size() - file.position);
    content.copy(static_cast<char*>(buffer), count, file.position);
    file.position += count;
    return static_cast<long>(count);
}

bool memory_read_whole(const Place& place, std::string& content) {
    bool missing = false;
    // Going through memory_open_source gives the same checks, errno and "read" record as an
    // ordinary open; the id is dropped again below.
    int id = memory_open_source(place, missing);
    if (id < 0) return false;
    OpenMemoryFile& file = open_files.at(id);
    content = file.disk->entries.at(file.path).content;
    open_files.erase(id);
    return true;
}

bool memory_get_stamp(int id, FileStamp& stamp) {
    OpenMemoryFile& file = open_files.at(id);
    stamp.modified = file.disk->entries.at(file.path).modified;
    return true;
}

void memory_close(int id) { open_files.erase(id); }

int memory_create_replacement(const Place& place, int source, Refusal& refusal) {
    std::string path;
    refusal = Refusal::failed;
    if (place.parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    if (!find_path(place, path)) return -1;
    MemoryDisk& disk = *place.memory;
    if (auto at = disk.entries.find(path); at != disk.entries.end()) {
        // Tested before the directory and read-only checks, so copying a file onto itself is told
        // by the refusal and not by errno. A negative source skips the test.
        if (source >= 0 && open_files.at(source).disk == &disk && open_files.at(source).path == path) {
            refusal = Refusal::same_file;
            return -1;
        }
        // Also set to EACCES for a writable file, where it means nothing because the call goes on.
        errno = at->second.is_directory ? EISDIR : EACCES;
        if (at->second.is_directory || at->second.read_only) return -1;
    }
    // Placed in the target's own directory: for "LIB/X.LIB" the first copy is "LIB/.install-1".
    // The target keeps its old content until the commit.
    std::string new_path = child(parent_of(path), ".install-" + std::to_string(++replacement_count));
    disk.entries[new_path] = {};
    disk.operations.push_back("create " + new_path);
    return open_id({&disk, new_path, 0, path});
}

long memory_write(int id, const void* buffer, std::size_t size) {
    OpenMemoryFile& file = open_files.at(id);
    // A write goes in whole or not at all. With a capacity of 100 and 90 held, 10 bytes fit
    // exactly, while 20 fail and leave the content unchanged.
    if (bytes_held(*file.disk) + size > file.disk->capacity) {
        errno = ENOSPC;
        return -1;
    }
    file.disk->entries.at(file.path).content.append(static_cast<const char*>(buffer), size);
    return static_cast<long>(size);
}

bool memory_set_stamp(int id, const FileStamp& stamp) {
    OpenMemoryFile& file = open_files.at(id);
    if (file.disk->refuses_stamps) {
        errno = EPERM;
        return false;
    }
    file.disk->entries.at(file.path).modified = stamp.modified;
    file.disk->operations.push_back("stamp " + file.path);
    return true;
}

bool memory_commit(int id) {
    // A copy, because the erase on the next line destroys the record that the rest still needs.
    OpenMemoryFile file = open_files.at(id);
    open_files.erase(id);
    MemoryDisk& disk = *file.disk;
    // Replaces the whole target entry, so content, stamp and flags all come from the new file and
    // nothing of the old one remains.
    disk.entries[file.target] = disk.entries.at(file.path);
    disk.entries.erase(file.path);
    disk.operations.push_back("rename " + file.path + " " + file.target);
    return true;
}

void memory_discard(int id) {
    OpenMemoryFile file = open_files.at(id);
    open_files.erase(id);
    // Removes only the temporary entry; the target was never touched.
    file.disk->entries.erase(file.path);
    file.disk->operations.push_back("remove " + file.path);
}

int memory_create_log(const Place& place) {
    std::string path;
    if (place.parts.empty() || !find_path(place, path)) return -1;
    MemoryDisk& disk = *place.memory;
    if (auto at = disk.entries.find(path); at != disk.entries.end() && (at->second.is_directory || at->second.read_only)) {
        errno = at->second.is_directory ? EISDIR : EACCES;
        return -1;
    }
    // Unlike a replacement, the log takes its final path at once, and an existing file is emptied
    // here. Its record has no target, so the id is not one for memory_commit.
    disk.entries[path] = {};
    disk.operations.push_back("create " + path);
    return open_id({&disk, path, 0, {}});
}

std::optional<std::string> memory_label(const Place& root) { return root.memory->label; }

}  // namespace

// Fills a disk directly: the capacity is not checked and no operation is recorded. For "A/B/C" the
// loop marks "A" and "A/B" as directories, then any entry already at the full path is overwritten.
void put_memory_file(MemoryDisk& disk, const std::string& path, const std::string& content, timespec modified) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        disk.entries[path.substr(0, slash)].is_directory = true;
    disk.entries[path] = {false, content, modified, false};
}

// The list is positional, so its order must follow the members of MediumOps.
const MediumOps memory_medium = {
    memory_status,        memory_make_directory, memory_read_whole, memory_open_source, memory_read,
    memory_get_stamp,     memory_close,          memory_create_replacement, memory_write, memory_set_stamp,
    memory_commit,        memory_discard,        memory_create_log, memory_label,
};

}  // namespace dos

/*
 * Plays DOS file operations on one sorted map whose keys are slash-joined paths below the root. A
 * place is first resolved to such a key level by level, ignoring case, and the operation then
 * looks the key up and refuses or goes on. Open files are ids in a second map that hold a path
 * rather than a pointer, so reads and writes find the entry afresh. New content grows in an entry
 * of its own beside its target until commit moves it there or discard drops it. Refused operations
 * leave no record.
 */
#include "install_memory_disk.h"

#include <algorithm>
#include <cerrno>

namespace {

// Folds only the ASCII letters a to z, whose capitals lie 32 lower, so "x.lib" equals "X.LIB";
// other bytes must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The root is the empty string, so names in it get no leading slash.
std::string child(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// "LIB/X.LIB" gives "LIB"; "X.LIB" gives the empty string, which child() takes as the root.
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

dos::Error missing(int code) {
    dos::Error error = dos::system_error(code);
    error.missing = true;
    return error;
}

}  // namespace

void MemoryDisk::put(const std::string& path, const std::string& content, timespec modified) {
    // For "A/B/C" this marks "A" and then "A/B", creating the levels not yet there.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        entries[path.substr(0, slash)].is_directory = true;
    // Replaces the whole entry, so read_only falls back to false; a test that wants it must set it
    // after this call.
    entries[path] = {false, content, modified, false};
}

// The path of a name in a directory: the name itself when it is there, else
// its only case-blind match, else as written.
std::string MemoryDisk::matching_path(const std::string& directory, const std::string& name) const {
    std::string exact = child(directory, name);
    if (entries.contains(exact)) return exact;
    std::string match;
    int matches = 0;
    std::string prefix = directory.empty() ? "" : directory + "/";
    for (const auto& [path, entry] : entries) {
        // An empty prefix, for the root, lets every path through. Past this test a path is at
        // least as long as the prefix, so the substr below cannot throw.
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        std::string_view rest = std::string_view(path).substr(prefix.size());
        // A further slash means the entry lies deeper than this directory.
        if (rest.find('/') == std::string_view::npos && same_ignoring_case(rest, name)) {
            match = path;
            ++matches;
        }
    }
    // With both "Lib" and "LIB" present, "lib" is ambiguous and comes back as written, a path
    // without an entry.
    return matches == 1 ? match : exact;
}

// The path of the place on the disk; a `missing` error when a level above
// it is missing or no directory.
dos::Result<std::string> MemoryDisk::find_path(const dos::Place& place) const {
    std::string path;
    for (std::size_t i = 0; i < place.parts.size(); ++i) {
        path = matching_path(path, place.parts[i]);
        // The last name is not checked, so that callers can create it: "lib/new.txt" beside a
        // stored "LIB" gives "LIB/new.txt". Callers look up the result themselves.
        if (i + 1 == place.parts.size()) break;
        auto at = entries.find(path);
        if (at == entries.end()) return missing(ENOENT);
        if (!at->second.is_directory) return missing(ENOTDIR);
    }
    return path;
}

// Unfinished replacements count too, so an old file and its successor both take room until commit.
std::size_t MemoryDisk::bytes_held() const {
    std::size_t total = 0;
    for (const auto& [path, entry] : entries) total += entry.content.size();
    return total;
}

int MemoryDisk::open_id(OpenFile file) {
    // Ids start at 1 and are not reused after a close.
    open_files_[++last_id_] = std::move(file);
    return last_id_;
}

dos::Result<dos::PathStatus> MemoryDisk::status(const dos::Place& place) {
    // The root has no entry in the map, so it is answered before any lookup.
    if (place.parts.empty()) return dos::PathStatus{true};
    auto path = find_path(place);
    if (!path) return path.error();
    auto at = entries.find(*path);
    if (at == entries.end()) return missing(ENOENT);
    return dos::PathStatus{at->second.is_directory, at->second.content.size()};
}

dos::Outcome MemoryDisk::make_directory(const dos::Place& place) {
    if (place.parts.empty()) return dos::system_error(EEXIST);
    auto path = find_path(place);
    if (!path) return path.error();
    if (entries.contains(*path)) return dos::system_error(EEXIST);
    entries[*path].is_directory = true;
    operations.push_back("mkdir " + *path);
    return dos::Done{};
}

dos::Result<int> MemoryDisk::open_source(const dos::Place& place) {
    if (place.parts.empty()) return missing(ENOENT);
    auto path = find_path(place);
    if (!path) return path.error();
    auto at = entries.find(*path);
    if (at == entries.end()) return missing(ENOENT);
    if (at->second.is_directory) return dos::system_error(EISDIR);
    operations.push_back("read " + *path);
    return open_id({*path, 0, {}});
}

dos::Result<std::size_t> MemoryDisk::read(int id, std::span<char> buffer) {
    OpenFile& file = open_files_.at(id);
    const std::string& content = entries.at(file.path).content;
    // With 10 bytes of content, position 8 and a buffer of 4, this gives 2; the next read gives 0,
    // the end of the file.
    std::size_t count = std::min(buffer.size(), content.size() - file.position);
    content.copy(buffer.data(), count, file.position);
    file.position += count;
    return count;
}

dos::Result<std::string> MemoryDisk::read_whole(const dos::Place& place) {
    // Going through open_source brings its checks and its "read" record; the id is dropped again
    // below, so files_open() ends unchanged.
    auto id = open_source(place);
    if (!id) return id.error();
    std::string content = entries.at(open_files_.at(*id).path).content;
    open_files_.erase(*id);
    return content;
}

dos::Result<dos::FileStamp> MemoryDisk::get_stamp(int id) {
    return dos::FileStamp{entries.at(open_files_.at(id).path).modified};
}

// Forgets the id only; the entry and its content stay on the disk.
void MemoryDisk::close(int id) { open_files_.erase(id); }

dos::Result<int> MemoryDisk::create_replacement(const dos::Place& place, int source) {
    if (place.parts.empty()) return dos::system_error(EISDIR);
    auto path = find_path(place);
    if (!path) return path.error();
    if (auto at = entries.find(*path); at != entries.end()) {
        // Both paths are already resolved, so a different spelling in case still counts as the
        // same file. A negative source skips the comparison.
        if (source >= 0 && open_files_.at(source).path == *path) {
            dos::Error same = dos::system_error(EINVAL);
            same.reason = "it is the source file itself";
            return same;
        }
        if (at->second.is_directory) return dos::system_error(EISDIR);
        if (at->second.read_only) return dos::system_error(EACCES);
    }
    // The new name lies in the target's own directory: the first replacement for "LIB/X.LIB" is
    // "LIB/.install-1". The old target stays untouched until commit.
    std::string new_path = child(parent_of(*path), ".install-" + std::to_string(++replacement_count_));
    entries[new_path] = {};
    operations.push_back("create " + new_path);
    return open_id({new_path, 0, *path});
}

dos::Outcome MemoryDisk::write(int id, std::string_view& bytes) {
    OpenFile& file = open_files_.at(id);
    // The inner min keeps the unsigned subtraction from wrapping when a test sets capacity below
    // what is already held; room is then 0.
    std::size_t room = capacity - std::min(capacity, bytes_held());
    std::size_t count = std::min(room, bytes.size());
    entries.at(file.path).content.append(bytes.substr(0, count));
    // The caller's view keeps what did not fit. With capacity 10, 7 bytes held and 5 to write, 3
    // are stored, 2 remain and the result is ENOSPC.
    bytes.remove_prefix(count);
    if (!bytes.empty()) return dos::system_error(ENOSPC);
    return dos::Done{};
}

dos::Outcome MemoryDisk::set_stamp(int id, const dos::FileStamp& stamp) {
    OpenFile& file = open_files_.at(id);
    if (refuses_stamps) return dos::system_error(EPERM);
    entries.at(file.path).modified = stamp.modified;
    operations.push_back("stamp " + file.path);
    return dos::Done{};
}

// Needs an id from create_replacement, as other ids have an empty target.
dos::Outcome MemoryDisk::commit(int id) {
    // A copy, since the erase below would leave a reference dangling.
    OpenFile file = open_files_.at(id);
    open_files_.erase(id);
    // Overwrites the old entry whole, its time and flags included, before the temporary one goes.
    entries[file.target] = entries.at(file.path);
    entries.erase(file.path);
    operations.push_back("rename " + file.path + " " + file.target);
    return dos::Done{};
}

// Erases the entry the id was writing; the target keeps its old content.
void MemoryDisk::discard(int id) {
    OpenFile file = open_files_.at(id);
    open_files_.erase(id);
    entries.erase(file.path);
    operations.push_back("remove " + file.path);
}

dos::Result<int> MemoryDisk::create_log(const dos::Place& place) {
    if (place.parts.empty()) return missing(ENOENT);
    auto path = find_path(place);
    if (!path) return path.error();
    if (auto at = entries.find(*path); at != entries.end()) {
        if (at->second.is_directory) return dos::system_error(EISDIR);
        if (at->second.read_only) return dos::system_error(EACCES);
    }
    // Unlike a replacement, a log is written in place, so an earlier one is emptied at once. It
    // ends with close, not commit.
    entries[*path] = {};
    operations.push_back("create " + *path);
    return open_id({*path, 0, {}});
}

std::optional<std::string> MemoryDisk::label(const dos::Place&) { return disk_label; }

/*
 * Turns DOS paths into a medium and a place on it, and passes each file operation on to that
 * medium. A path is first taken apart by its text alone, then resolve finds the drive and its
 * medium; an open file is afterwards known by its medium and an id. Disks carries the shared
 * state: the drive table, the destination, the copy buffer, and the remembered working place and
 * host kinds, which volume_label drops because the disk may have changed. A replacement is
 * created, filled and stamped, then committed or discarded, and both of these empty the handle.
 */
#include "dos_services.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace dos {

// The file name stays empty until about() fills it in, and missing stays false unless the caller
// knows better.
Error system_error(int code) { return {{}, code, std::strerror(code), false}; }

// To be called right after the failed call, before another one can overwrite errno.
Error last_system_error() { return system_error(errno); }

namespace {

constexpr int drive_c = 2;
constexpr std::size_t block_size = 128 * 1024;
constexpr std::string_view drive_variable = "QUILLNET_DRIVE_";

// Clearing bit 0x20 makes small letters capital: 'c' and 'C' both give 2. Other characters can
// give values outside the table, so the result needs a range check unless the letter was tested
// before.
int drive_index(char letter) { return (letter & ~0x20) - 'A'; }

// Null for an index outside the table and for a drive with neither a host path nor an attached
// medium.
const Drive* drive_at(const Disks& disks, int drive) {
    if (drive < 0 || drive >= drive_letters) return nullptr;
    const Drive& known = disks.drives[static_cast<std::size_t>(drive)];
    return known.root || known.medium != nullptr ? &known : nullptr;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Leading, trailing and doubled separators produce no empty names: "\A\\B/" gives "A" and "B".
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

// canonical follows links and needs an existing path, so a root that is not there gives nothing.
// The resolved form is needed because the working directory is compared with it as text.
std::optional<std::string> physical_path(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
}

// Whether the physical path inner lies in (or is) the physical path outer.
bool lies_in(const std::string& outer, const std::string& inner) {
    // The root already ends in a separator, so the test for a '/' behind the prefix would fail for
    // "/tmp".
    if (outer == "/") return true;
    // The character behind the prefix matters: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// The current drive is the one whose host path holds the working directory
// most deeply; its current directory is the working directory. The links
// those paths lead through are followed again once the disk in a drive may
// have changed, which is when its label is read.
CurrentPlace current_place(Disks& disks) {
    CurrentPlace place;
    std::error_code error;
    std::string here = std::filesystem::current_path(error).string();
    if (error) {
        // Returned without being remembered, so the next call looks again.
        place.lost = true;
        return place;
    }
    if (disks.known_place.known && disks.known_place.here == here) return disks.known_place.place;
    std::size_t deepest = 0;
    bool found = false;
    for (int drive = 0; drive < drive_letters; ++drive) {
        const auto& root = disks.drives[static_cast<std::size_t>(drive)].root;
        if (!root || root->empty()) continue;
        auto physical = physical_path(*root);
        if (!physical || !lies_in(*physical, here)) continue;
        // With C at "/" and D at "/mnt/d", the directory "/mnt/d/src" belongs to D with the single
        // name "src". Two drives on the same path go to the lower letter.
        if (!found || physical->size() > deepest) {
            found = true;
            deepest = physical->size();
            place.drive = drive;
            place.parts = split_parts(std::string_view(here).substr(*physical == "/" ? 0 : deepest));
        }
    }
    disks.known_place = {true, here, place};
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
Location lexical_location(Disks& disks, std::string_view path) {
    Location where;
    std::optional<int> lettered;
    if (has_drive_letter(path)) {
        lettered = drive_index(path[0]);
        path.remove_prefix(2);
    }
    bool from_root = !path.empty() && is_separator(path.front());
    // A path with both a letter and a leading separator is complete, so it works even when the
    // working directory is gone.
    if (lettered && from_root) {
        where.drive = *lettered;
    } else {
        CurrentPlace here = current_place(disks);
        where.drive = lettered.value_or(here.drive);
        // There is one working directory, not one for each drive. With C current, "C:X" starts
        // from it, while "D:X" starts at the root of D.
        if (where.drive == here.drive && !from_root) {
            where.parts = std::move(here.parts);
            where.lost = here.lost;
        }
    }
    for (auto& part : split_parts(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." has no effect: "\A\..\..\B" ends as "B". This is done on the text
            // alone, without following links on the host.
            if (!where.parts.empty()) where.parts.pop_back();
            continue;
        }
        where.parts.push_back(std::move(part));
    }
    return where;
}

// How many leading names of `parts` belong to the destination's own path.
std::size_t trusted_names(const Disks& disks, const Location& where) {
    if (where.drive != disks.destination_drive) return 0;
    const auto& destination = disks.destination_parts;
    std::size_t common = 0;
    while (common < where.parts.size() && common < destination.size() && where.parts[common] == destination[common])
        ++common;
    // A partial match counts only when one path contains the other. For the destination QN\LIB,
    // the path QN\LIB\X gives 2 and QN gives 1, but QN\OTHER gives 0.
    return common == destination.size() || common == where.parts.size() ? common : 0;
}

Kind host_medium_of(const std::string& root) {
    struct stat status;
    // stat follows links, so a root that links to a directory counts as a folder.
    if (stat(root.c_str(), &status) != 0) return Kind::none;
    if (S_ISDIR(status.st_mode)) return Kind::folder;
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return Kind::image;
    return Kind::none;
}

// The medium of the drive; none when its host path holds none.
Medium* medium_of(Disks& disks, const Drive& drive) {
    // An attached medium goes before the host path. Without one, root must be set, which drive_at
    // guarantees for the drives it returns.
    if (drive.medium != nullptr) return drive.medium;
    const std::string& root = *drive.root;
    Kind kind;
    if (auto known = disks.known_kinds.find(root); known != disks.known_kinds.end()) {
        kind = known->second;
    } else {
        kind = host_medium_of(root);
        // An empty drive is not remembered, so a medium that appears later is found at the next
        // access.
        if (kind != Kind::none) disks.known_kinds[root] = kind;
    }
    switch (kind) {
    case Kind::folder:
        return &disks.folder;
    case Kind::image:
        return &disks.image;
    case Kind::none:
        break;
    }
    return nullptr;
}

// A DOS path resolved to its medium once for this access.
struct Resolved {
    Medium* medium = nullptr;
    Place place;
};

// The error of an operation on `path`.
Error about(std::string_view path, Error error) {
    error.file = path;
    return error;
}

// None when the drive does not exist, holds no medium, or the path is taken
// from a lost working directory (a missing file, then).
Result<Resolved> resolve(Disks& disks, std::string_view path) {
    Location where = lexical_location(disks, path);
    if (where.lost) {
        Error error = system_error(ENOENT);
        error.missing = true;
        return about(path, error);
    }
    const Drive* drive = drive_at(disks, where.drive);
    if (drive == nullptr) return about(path, system_error(ENODEV));
    Resolved resolved;
    resolved.place.root = drive->root.value_or("");
    // Has to come before the names are moved out of `where` in the next step.
    resolved.place.trusted = trusted_names(disks, where);
    resolved.place.parts = std::move(where.parts);
    resolved.medium = medium_of(disks, *drive);
    if (resolved.medium == nullptr) return about(path, system_error(ENOMEDIUM));
    return resolved;
}

template <typename T>
Result<T> about(std::string_view path, Result<T> result) {
    if (!result) result.error().file = path;
    return result;
}

std::string without_carriage_returns(const std::string& content) {
    std::string text;
    text.reserve(content.size());
    // Only a carriage return directly before a line feed is dropped: "A\r\nB\r" becomes "A\nB\r".
    for (std::size_t i = 0; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];
    return text;
}

}  // namespace

void set_drives_from(Disks& disks, const char* const* environment) {
    for (auto& drive : disks.drives) drive.root.reset();
    // Drive C stands for the whole host tree unless the environment names another path for it.
    // Attached media are left alone.
    disks.drives[drive_c].root = "/";
    for (; environment != nullptr && *environment != nullptr; ++environment) {
        std::string_view entry = *environment;
        // The two extra characters are the letter and the '='; without this test the reads below
        // could run past the entry. In "QUILLNET_DRIVE_A=/mnt/a" they are at 15 and 16, and the
        // value starts at 17.
        if (!entry.starts_with(drive_variable) || entry.size() < drive_variable.size() + 2) continue;
        char letter = entry[drive_variable.size()];
        if (letter < 'A' || letter > 'Z' || entry[drive_variable.size() + 1] != '=') continue;
        std::string_view value = entry.substr(drive_variable.size() + 2);
        if (!value.empty()) disks.drives[static_cast<std::size_t>(letter - 'A')].root = std::string(value);
    }
    disks.known_place.known = false;
}

// Only the pointer is stored, so the medium must outlive its use here. Null detaches it, and the
// drive falls back to its host path, if it has one.
void attach_medium(Disks& disks, char drive, Medium* medium) {
    int index = drive_index(drive);
    if (index >= 0 && index < drive_letters) disks.drives[static_cast<std::size_t>(index)].medium = medium;
    disks.known_place.known = false;
}

int current_drive(Disks& disks) { return current_place(disks).drive; }

int logical_drive_count(const Disks& disks) {
    // This is the highest drive in use plus one, and at least 3: with only C and F present it is
    // 6.
    int count = drive_c + 1;
    for (int drive = 0; drive < drive_letters; ++drive)
        if (drive_at(disks, drive) != nullptr) count = std::max(count, drive + 1);
    return count;
}

bool lies_in_lost_directory(Disks& disks, std::string_view path) { return lexical_location(disks, path).lost; }

void set_destination(Disks& disks, std::string_view path) {
    Location where = lexical_location(disks, path);
    // Taken apart once and stored, so a later change of the working directory does not move the
    // destination.
    disks.destination_drive = where.drive;
    disks.destination_parts = std::move(where.parts);
}

Result<PathStatus> path_status(Disks& disks, std::string_view path) {
    auto resolved = resolve(disks, path);
    if (!resolved) return resolved.error();
    return about(path, resolved->medium->status(resolved->place));
}

Outcome make_directory(Disks& disks, std::string_view path) {
    auto resolved = resolve(disks, path);
    if (!resolved) return resolved.error();
    return about(path, resolved->medium->make_directory(resolved->place));
}

Result<std::string> read_text_file(Disks& disks, std::string_view path) {
    auto resolved = resolve(disks, path);
    if (!resolved) return resolved.error();
    auto content = resolved->medium->read_whole(resolved->place);
    if (!content) return about(path, content.error());
    return without_carriage_returns(*content);
}

Result<File> open_source(Disks& disks, std::string_view path) {
    auto resolved = resolve(disks, path);
    if (!resolved) {
        // Without a drive or medium the source counts as missing, which makes copy_file give up
        // before it creates directories for it.
        resolved.error().missing = true;
        return resolved.error();
    }
    auto id = resolved->medium->open_source(resolved->place);
    if (!id) return about(path, id.error());
    return File{resolved->medium, *id};
}

Result<File> create_replacement(Disks& disks, std::string_view path, const File& source) {
    auto resolved = resolve(disks, path);
    if (!resolved) return resolved.error();
    Medium* medium = resolved->medium;
    // An id means something only to the medium that gave it, so a source on another medium is
    // passed as -1.
    auto id = medium->create_replacement(resolved->place, source.medium == medium ? source.id : -1);
    if (!id) return about(path, id.error());
    return File{medium, *id};
}

Moved copy_contents(Disks& disks, const File& from, const File& to) {
    // The shortcut needs both files on the folder medium; when it returns false, the block loop
    // below does the copy.
    if (from.medium == &disks.folder && to.medium == &disks.folder && disks.folder.copy_in_kernel(from.id, to.id))
        return {};
    // The buffer stays in Disks and is used again for the next file.
    disks.block.resize(block_size);
    for (;;) {
        auto count = from.medium->read(from.id, disks.block);
        if (!count) return {Moved::End::read_failed, count.error()};
        // A count of zero is the end of the file. With full reads, 300000 bytes arrive as 131072,
        // 131072 and 37856, and then zero.
        if (*count == 0) return {};
        std::string_view bytes(disks.block.data(), *count);
        Outcome written = to.medium->write(to.id, bytes);
        if (!written) return {Moved::End::write_failed, written.error()};
    }
}

Result<FileStamp> get_file_stamp(const File& file) { return file.medium->get_stamp(file.id); }

Outcome set_file_stamp(const File& file, const FileStamp& stamp) { return file.medium->set_stamp(file.id, stamp); }

Outcome commit_replacement(File& file) {
    Outcome committed = file.medium->commit(file.id);
    // Emptied even when the commit failed, so the discard_replacement that follows in
    // replace_target does nothing and the id is not used twice.
    file = {};
    return committed;
}

void discard_replacement(File& file) {
    // An empty handle is accepted, which lets callers discard without asking whether the commit
    // took place.
    if (!file) return;
    file.medium->discard(file.id);
    file = {};
}

void close_file(File& file) {
    if (!file) return;
    file.medium->close(file.id);
    file = {};
}

Result<File> create_log(Disks& disks, std::string_view path) {
    auto resolved = resolve(disks, path);
    if (!resolved) return resolved.error();
    auto id = resolved->medium->create_log(resolved->place);
    if (!id) return about(path, id.error());
    return File{resolved->medium, *id};
}

Outcome append_to_log(const File& log, std::string& pending) {
    std::string_view rest = pending;
    Outcome written = log.medium->write(log.id, rest);
    // write shortens `rest` to what it has not written. If 40 of 100 bytes are left over, the
    // first 60 are removed here, and after a failure too the remainder stays in `pending` for a
    // later attempt.
    pending.erase(0, pending.size() - rest.size());
    return written;
}

std::optional<std::string> volume_label(Disks& disks, char drive) {
    // Dropped before the drive is looked up, so that even a call that finds no drive or label
    // leaves nothing outdated behind.
    disks.known_place.known = false;
    disks.known_kinds.clear();
    disks.folder.forget_walked();
    const Drive* known = drive_at(disks, drive_index(drive));
    if (known == nullptr) return std::nullopt;
    if (known->medium != nullptr) known->medium->forget_walked();
    Medium* medium = medium_of(disks, *known);
    if (medium == nullptr) return std::nullopt;
    // A place without names stands for the root of the medium.
    Place root;
    root.root = known->root.value_or("");
    auto label = medium->label(root);
    // An empty label is treated like none at all.
    if (!label || label->empty()) return std::nullopt;
    return label;
}

}  // namespace dos

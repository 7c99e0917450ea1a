// The MS-DOS services the installer needs, provided on a POSIX host, over
// the media below them.
//
// Drive L: is the host path the environment named as QUILLNET_DRIVE_<L> when
// the program started, or a medium a test attached; C: is "/" unless set,
// other letters exist only when set. The path holds a folder, or a FAT disk
// image (a file or a block device). DOS paths ("[L:][\]part{\part}", '\' or
// '/' as separator) are resolved here, once per access: "." and ".." by
// name, never above the drive's root, and each existing part matched exactly
// or else by a unique case-blind match. No link below a drive's root is
// followed, except within the destination's own path (see set_destination).
// Every failure comes back as an Error that names the DOS path.
#pragma once

#include "folder_medium.h"
#include "image_medium.h"
#include "media.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

constexpr int drive_letters = 26;

// What stands behind one drive letter.
struct Drive {
    std::optional<std::string> root;  // the host path; none: no such drive
    Medium* medium = nullptr;         // a medium of the caller's, else found from the root
};

// The current drive and its current directory, as last found from the
// working directory and the drives' host paths.
struct CurrentPlace {
    int drive = 2;
    std::vector<std::string> parts;  // the current directory below the root
    bool lost = false;               // the working directory no longer exists
};
struct KnownPlace {
    bool known = false;
    std::string here;
    CurrentPlace place;
};

// The kinds of medium a host path can hold.
enum class Kind { none, folder, image };

// The drives and their media, with what is kept between accesses.
struct Disks {
    std::array<Drive, drive_letters> drives;
    FolderMedium folder;
    ImageMedium image;
    // The destination as set_destination found it: its drive and names.
    int destination_drive = -1;
    std::vector<std::string> destination_parts;
    KnownPlace known_place;
    // The kind of medium behind each host path as last found; looked at
    // anew whenever the disk in a drive may have changed.
    std::map<std::string, Kind> known_kinds;
    std::vector<char> block;  // of the block copy
};

// The drives as the environment names them (entries "NAME=value").
void set_drives_from(Disks& disks, const char* const* environment);
// Puts a medium of the caller's into the drive (none takes it out again);
// the drive exists while it holds one.
void attach_medium(Disks& disks, char drive, Medium* medium);

// Get the current drive (function 19h): 0 is A:.
int current_drive(Disks& disks);
// The number of logical drives that selecting a drive reports (function 0Eh).
int logical_drive_count(const Disks& disks);
// Whether the path is taken from a working directory that no longer exists.
bool lies_in_lost_directory(Disks& disks, std::string_view path);

// The directory the user chose to install into: the names of its own path
// may be reached through links (as typed, they are the user's), names
// below it never.
void set_destination(Disks& disks, std::string_view path);

// Whether the path is there, and a directory; the reason when it is not.
Result<PathStatus> path_status(Disks& disks, std::string_view path);
// Make a directory (function 39h). A missing level above it, or one that is
// no directory, is a `missing` error; any other (above all that it exists)
// is not.
Outcome make_directory(Disks& disks, std::string_view path);

// The whole content of a text file, CR LF line ends read as LF.
Result<std::string> read_text_file(Disks& disks, std::string_view path);

// An open file of some medium.
struct File {
    Medium* medium = nullptr;
    int id = -1;
    explicit operator bool() const { return medium != nullptr; }
};

// Opens a file for reading; one that is not there (or whose name cannot be
// one) is a `missing` error.
Result<File> open_source(Disks& disks, std::string_view path);

// Starts the copy that is to replace the file at `path`: a new file beside
// it, created exclusively and never through a link. The target is left as
// it is until commit_replacement. Refused when the target is read-only
// (EACCES), a directory, or the open `source` itself.
Result<File> create_replacement(Disks& disks, std::string_view path, const File& source);

// How moving a file's bytes to its replacement ended.
struct Moved {
    enum class End { all, read_failed, write_failed } end = End::all;
    Error error;
};
Moved copy_contents(Disks& disks, const File& from, const File& to);

Result<FileStamp> get_file_stamp(const File& file);
Outcome set_file_stamp(const File& file, const FileStamp& stamp);

// Renames the finished replacement over its target (the replacement is
// removed when that fails). Either way the file is closed.
Outcome commit_replacement(File& file);
// Removes an unfinished replacement and closes it.
void discard_replacement(File& file);
void close_file(File& file);

// Creates (or empties) a log that gets each line at once; never through a
// link.
Result<File> create_log(Disks& disks, std::string_view path);
// Writes what is pending; what was written goes from `pending`.
Outcome append_to_log(const File& log, std::string& pending);

// The volume label of the disk in the drive as the system reports it (at
// most 12 characters, a dot may be among them); none without a label.
std::optional<std::string> volume_label(Disks& disks, char drive);

}  // namespace dos

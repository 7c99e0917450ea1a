// The MS-DOS services the installer needs, provided on a POSIX host.
//
// Drive L: is the host path named by the environment variable
// QUILLNET_DRIVE_<L>, or a disk in memory attached to it; C: is "/" unless
// set, other letters exist only when set. The path holds a folder, or a FAT
// disk image (a file or a block device). DOS paths ("[L:][\]part{\part}",
// '\' or '/' as separator) are resolved here, once per access: "." and ".."
// by name, never above the drive's root, and each existing part matched
// exactly or else by a unique case-blind match. No link below a drive's
// root is followed, except within the destination's own path (see
// set_destination). Failures leave the reason in errno, as the C library
// does, so that error_text() gives the system's text for it.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

struct MemoryDisk;

// Get the current drive (function 19h): 0 is A:.
int current_drive();
// The number of logical drives that selecting a drive reports (function 0Eh).
int logical_drive_count();
// Whether the path is taken from a working directory that no longer exists.
bool lies_in_lost_directory(std::string_view path);

// Puts a disk held in memory into the drive (none takes it out again).
void attach_memory_disk(char drive, MemoryDisk* disk);

// The directory the user chose to install into: the names of its own path
// may be reached through links (as typed, they are the user's), names
// below it never.
void set_destination(std::string_view path);

struct PathStatus {
    bool exists = false;
    bool is_directory = false;
};
PathStatus path_status(std::string_view path);
bool path_exists(std::string_view path);
// Make a directory (function 39h). No parent: a level above it is missing
// or not a directory. Failed: any other reason, above all that it exists.
enum class MadeDirectory { made, no_parent, failed };
MadeDirectory make_directory(std::string_view path);

// The whole content of a text file, CR LF line ends read as LF.
bool read_text_file(std::string_view path, std::string& content);

// An open file of some medium; `medium` is -1 when none is open.
struct File {
    int medium = -1;
    int id = -1;
    explicit operator bool() const { return medium >= 0; }
};

// Opens a file for reading. Missing: the file is not there (or its name
// cannot be one); failed: it is there but cannot be opened.
enum class Opened { opened, missing, failed };
Opened open_source(std::string_view path, File& file);

// Starts the copy that is to replace the file at `path`: a new file beside
// it, created exclusively and never through a link. The target is left as
// it is until commit_replacement. Refused when the target is read-only
// (EACCES), a directory, or the open `source` itself.
enum class Refusal { none, failed, same_file };
File create_replacement(std::string_view path, const File& source, Refusal& refusal);

// How moving a file's bytes to its replacement ended.
enum class Moved { all, read_failed, write_failed };
Moved copy_contents(const File& from, const File& to);

// A file's date and time stamp (function 57h), kept to the nanosecond.
struct FileStamp {
    timespec modified{};
};
bool get_file_stamp(const File& file, FileStamp& stamp);
bool set_file_stamp(const File& file, const FileStamp& stamp);

// Renames the finished replacement over its target; false with errno set,
// the replacement then removed. Either way the file is closed.
bool commit_replacement(File& file);
// Removes an unfinished replacement and closes it.
void discard_replacement(File& file);
void close_file(File& file);

// Creates (or empties) a log that gets each line at once; never through a
// link.
File create_log(std::string_view path);
bool append_to_log(const File& log, std::string_view line);

// The volume label of the disk in the drive as the system reports it (at
// most 12 characters, a dot may be among them); none without a label.
std::optional<std::string> volume_label(char drive);

// The system's text for the last error.
std::string error_text();

}  // namespace dos

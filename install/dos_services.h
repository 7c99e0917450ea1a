// The MS-DOS services the installer needs, provided on a POSIX host.
//
// Drive L: is the host path named by the environment variable
// QUILLNET_DRIVE_<L>; C: is "/" unless set, other letters exist only when
// set. The path holds a folder, or a FAT disk image (a file or a block
// device, read through image_medium.h). DOS paths ("[L:][\]part{\part}",
// '\' or '/' as separator) are resolved here: "." and ".." by name, never
// above the drive's root, and each existing part matched exactly or else by
// a unique case-blind match. Failures leave the reason in errno, as the C
// library does, so that error_text() and report_system_error() give the
// system's text for it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Get the current drive (function 19h): 0 is A:.
int current_drive();
// The number of logical drives that selecting a drive reports (function 0Eh).
int logical_drive_count();

// One line of standard input without its line end; false when the input
// ends before the first character or the read fails. Flushes standard
// output first, so a prompt is on the screen before the wait.
bool read_console_line(std::string& line);
// Wait for one key without echo (function 08h); false at end of input.
bool wait_for_key();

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
bool remove_file(std::string_view path);

// The whole content of a text file, CR LF line ends read as LF.
bool read_text_file(std::string_view path, std::string& content);

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using TextStream = std::unique_ptr<std::FILE, StreamCloser>;
// Creates (or empties) a text file for writing; empty on failure.
TextStream create_text_file(std::string_view path);

// Low-level file handles; -1 on failure.
int open_for_reading(std::string_view path);
// Creates or truncates the file, with write permission.
int create_for_writing(std::string_view path);
// Reads up to size bytes; the count, 0 at the end, or -1.
long read_handle(int handle, void* buffer, std::size_t size);
// Writes all size bytes; the count, or -1 when not all could be written.
long write_handle(int handle, const void* buffer, std::size_t size);
void close_handle(int handle);
// Whether the path names the very file that is open under the handle.
bool is_open_file(int handle, std::string_view path);

// A file's date and time stamp (function 57h), kept to the nanosecond.
struct FileStamp {
    timespec modified{};
};
bool get_file_stamp(int handle, FileStamp& stamp);
bool set_file_stamp(int handle, const FileStamp& stamp);

// The volume label of the disk in the drive as the system reports it (at
// most 12 characters, a dot may be among them); none without a label.
std::optional<std::string> volume_label(char drive);

// The system's text for the last error.
std::string error_text();
// The C library's error print: text, ": ", the error text, a line end, on
// standard error (standard output is flushed first).
void report_system_error(std::string_view text);

}  // namespace dos

// Disk images as media of the DOS-services layer: a drive whose host path is
// a regular file or a block device holds the FAT12/FAT16 disk inside it. The
// image is opened anew at every access, so re-pointing the path (or changing
// the floppy in the drive) changes the disk; a file once opened keeps reading
// the disk it was opened on. Image media are read-only.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// Whether the host path behind a drive is an image medium (followed through
// symlinks).
bool is_image_medium(const std::string& root);

// Whether the path (names below the disk's root) exists, and is a directory.
struct ImagePathStatus {
    bool exists = false;
    bool is_directory = false;
};
ImagePathStatus image_path_status(const std::string& root, const std::vector<std::string>& parts);

// The whole content of a file of the disk; false with errno set when it
// cannot be found or read.
bool read_image_file(const std::string& root, const std::vector<std::string>& parts, std::string& content);

// Opens a file of the disk for reading; a handle distinct from every other
// open handle, or -1 with errno set.
int open_image_file(const std::string& root, const std::vector<std::string>& parts);
bool is_image_handle(int handle);
// Reads up to size bytes; the count, 0 at the end, or -1 with errno set
// (EIO for a damaged disk, its reason then given by image_failure_text).
long read_image_handle(int handle, void* buffer, std::size_t size);
void close_image_handle(int handle);
// The DOS date and time of the file's directory entry, as local time.
timespec image_handle_stamp(int handle);

// The disk's volume label as DOS reports it; none without one.
std::optional<std::string> image_volume_label(const std::string& root);

// Why the last image read failed, while errno still reports that failure.
std::optional<std::string> image_failure_text();

}  // namespace dos

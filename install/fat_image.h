// Reading FAT12 and FAT16 disk images (image files or block devices holding
// a floppy) directly, without mounting: the volume label, finding a file by
// its 8.3 path, reading its data along the cluster chain, and its DOS date
// and time stamp.
//
// An image that is missing, unreadable, too short for its own tables, or not
// FAT12/FAT16 at all is an unusable disk: it has no label and no files.
// Nothing here trusts the image: every cluster number, chain and directory is
// checked before it is used, so a damaged disk gives a failure, never a crash,
// a hang or wrong bytes reported as success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An open file descriptor, closed when the owner goes.
class ImageHandle {
public:
    ImageHandle() = default;
    explicit ImageHandle(int fd) : fd_(fd) {}
    ~ImageHandle();
    ImageHandle(ImageHandle&& other) noexcept;
    ImageHandle& operator=(ImageHandle&& other) noexcept;
    ImageHandle(const ImageHandle&) = delete;
    ImageHandle& operator=(const ImageHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The layout of a recognised volume, taken from its boot sector.
struct FatGeometry {
    bool fat16 = false;             // else FAT12
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint64_t fat_offset = 0;       // first copy of the allocation table
    std::uint64_t root_offset = 0;      // the fixed root directory
    std::uint32_t root_entries = 0;
    std::uint64_t data_offset = 0;      // cluster 2
    std::uint32_t cluster_count = 0;    // clusters 2 .. cluster_count + 1 exist
};

// A disk image opened for one access. `usable` is false for anything that is
// not a readable FAT12/FAT16 volume; such a disk has no label and no files.
struct FatImage {
    ImageHandle handle;
    std::span<const std::uint8_t> bytes;  // the image itself, when it is not read through `handle`
    bool usable = false;
    FatGeometry geometry;
    std::vector<std::uint8_t> fat;  // the first allocation table, whole
};

// A directory entry of a file or directory.
struct FatEntry {
    std::string name;                // as DOS shows it: NAME.EXT, no blanks
    bool is_directory = false;
    std::uint32_t first_cluster = 0;
    std::uint32_t size = 0;
    std::uint16_t dos_date = 0;      // bits 15-9 year-1980, 8-5 month, 4-0 day
    std::uint16_t dos_time = 0;      // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
};

// A file of an image open for reading: it keeps the image open, so a disk
// change behind the path does not change a file in the middle of its copy.
struct FatFile {
    FatImage image;
    FatEntry entry;
    std::uint32_t position = 0;          // bytes delivered so far
    std::uint32_t cluster = 0;           // cluster holding `position`
    std::vector<bool> visited;           // clusters of the chain walked so far
    std::string failure;                 // once a read failed, every later one fails
};

// The outcome of one read: `count` bytes were delivered; a non-empty
// `failure` says why the read failed (then `count` is 0).
struct FatRead {
    std::size_t count = 0;
    std::string failure;
};

// Opens the image at `host_path` (a regular file or a block device) and reads
// its boot sector and allocation table. Never fails: an unusable image comes
// back with `usable` false.
FatImage open_fat_image(const std::string& host_path);

// The same for an image held in memory, which must outlive the result.
FatImage fat_image_of_bytes(std::span<const std::uint8_t> bytes);

// The root directory's volume-label entry as DOS reports it: the 11
// characters with trailing blanks dropped and a dot after the eighth one when
// more remain ("QUILLNET.KIT"). None when the disk has no label entry (a label
// written only in the boot sector does not count).
std::optional<std::string> fat_volume_label(const FatImage& image);

// Looks up `path` (names separated by '\' or '/', taken from the root) by 8.3
// names, ignoring case. Long-name entries, deleted entries and the label are
// skipped; every part but the last must be a directory.
std::optional<FatEntry> find_fat_entry(const FatImage& image, std::string_view path);

// Starts reading the file of `entry` from its first byte.
FatFile open_fat_file(FatImage image, const FatEntry& entry);

// Delivers the next bytes of the file into `buffer` (up to its size; 0 at the
// end). A chain that leaves the disk, loops or ends before the file's size,
// and data beyond the end of the image, are failures with their reason.
FatRead read_fat_file(FatFile& file, std::span<char> buffer);

// The entry's DOS date and time, which are local time, as a calendar time.
// Fields out of range (a zero date) are carried over as the C library's
// calendar arithmetic normalises them, so every entry has a stamp.
std::time_t fat_entry_time(const FatEntry& entry);

/*
 * Reads files and the volume label out of a FAT12 or FAT16 volume held in a file, a block device
 * or memory. Opening an image takes the layout from the boot sector and loads the allocation
 * table; only when both succeed is the image marked usable, and lookups on any other find nothing.
 * A lookup walks a path from the root directory down to one entry. That entry and the image then
 * make an open file, whose reads follow the cluster chain forward, one cluster at a time. Every
 * access to the medium goes through one routine that hides where the bytes come from.
 */
#include "fat_image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The handle owns its descriptor, and a value below 0 means it holds none. Moving leaves -1
// behind, so the emptied handle closes nothing and no descriptor is closed twice.
ImageHandle::~ImageHandle() {
    if (fd_ >= 0) close(fd_);
}

ImageHandle::ImageHandle(ImageHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The descriptor held so far is closed before the new one is taken over. Without the self-check,
// assigning a handle to itself would close its own descriptor.
ImageHandle& ImageHandle::operator=(ImageHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {

constexpr std::size_t boot_sector_size = 512;
constexpr std::size_t entry_size = 32;
constexpr std::uint8_t attribute_label = 0x08;
constexpr std::uint8_t attribute_directory = 0x10;
constexpr std::uint8_t long_name_attributes = 0x0F;
constexpr std::uint8_t end_of_directory = 0x00;
constexpr std::uint8_t deleted_entry = 0xE5;
constexpr std::uint8_t escaped_e5 = 0x05;  // a name whose first byte really is E5h
// The cluster count alone decides between 12-bit and 16-bit table entries. Both limits keep the
// highest cluster number, count + 1, below the special marks: 4084 clusters end at FF5h, under the
// bad mark FF7h, and 65524 end at FFF5h, under FFF7h.
constexpr std::uint32_t largest_fat12_count = 4084;
constexpr std::uint32_t largest_fat16_count = 65524;

std::uint16_t u16_at(const std::uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// The upper half is widened before the shift; as a promoted signed int, a value from 8000h up
// would not fit once shifted by 16.
std::uint32_t u32_at(const std::uint8_t* bytes) {
    return u16_at(bytes) | static_cast<std::uint32_t>(u16_at(bytes + 2)) << 16;
}

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Reads exactly `size` bytes at `offset`; false at the end of the image or on
// an error (errno then tells which; 0 for the end).
bool read_exactly(const FatImage& image, std::uint64_t offset, void* into, std::size_t size) {
    if (image.handle.fd() < 0) {
        // The offset is tested first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow and let a bad range through.
        if (offset > image.bytes.size() || size > image.bytes.size() - offset) {
            errno = 0;
            return false;
        }
        std::memcpy(into, image.bytes.data() + offset, size);
        return true;
    }
    int fd = image.handle.fd();
    auto* bytes = static_cast<char*>(into);
    // pread may deliver less than asked, so the loop goes on from where it stopped. It leaves the
    // descriptor's own file position alone, and an interrupted call is simply repeated.
    while (size > 0) {
        ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The volume layout from the boot sector's parameter block; none when the
// sector does not describe a FAT12 or FAT16 volume.
std::optional<FatGeometry> geometry_from_boot_sector(const std::uint8_t* boot) {
    std::uint32_t bytes_per_sector = u16_at(boot + 11);
    std::uint32_t sectors_per_cluster = boot[13];
    std::uint32_t reserved_sectors = u16_at(boot + 14);
    std::uint32_t fat_copies = boot[16];
    std::uint32_t root_entries = u16_at(boot + 17);
    // The 16-bit sector count is 0 when the volume is too large for it; the 32-bit field then
    // holds the count.
    std::uint32_t total_sectors = u16_at(boot + 19) != 0 ? u16_at(boot + 19) : u32_at(boot + 32);
    std::uint8_t media = boot[21];
    std::uint32_t fat_sectors = u16_at(boot + 22);
    if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !is_power_of_two(bytes_per_sector)) return {};
    if (!is_power_of_two(sectors_per_cluster) || reserved_sectors == 0 || fat_copies == 0) return {};
    if (root_entries == 0 || fat_sectors == 0) return {};  // FAT32 keeps both at 0
    if (media != 0xF0 && media < 0xF8) return {};

    // Rounded up to whole sectors. For a 1.44 MB floppy, 224 entries of 32 bytes fill 14 sectors
    // of 512; with 1 reserved sector and two tables of 9, the data starts at sector 33, and 2880 -
    // 33 leaves 2847 clusters of one sector: FAT12.
    std::uint32_t root_sectors = (root_entries * entry_size + bytes_per_sector - 1) / bytes_per_sector;
    std::uint64_t data_sector = reserved_sectors + std::uint64_t{fat_copies} * fat_sectors + root_sectors;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (total_sectors <= data_sector) return {};
    std::uint64_t cluster_count = (total_sectors - data_sector) / sectors_per_cluster;
    if (cluster_count == 0 || cluster_count > largest_fat16_count) return {};

    FatGeometry geometry;
    geometry.fat16 = cluster_count > largest_fat12_count;
    geometry.bytes_per_sector = bytes_per_sector;
    geometry.cluster_bytes = bytes_per_sector * sectors_per_cluster;
    geometry.fat_offset = std::uint64_t{reserved_sectors} * bytes_per_sector;
    geometry.root_offset = geometry.fat_offset + std::uint64_t{fat_copies} * fat_sectors * bytes_per_sector;
    geometry.root_entries = root_entries;
    geometry.data_offset = data_sector * bytes_per_sector;
    geometry.cluster_count = static_cast<std::uint32_t>(cluster_count);
    return geometry;
}

// Bytes of the allocation table that hold the entries of every cluster.
std::size_t fat_bytes_needed(const FatGeometry& geometry) {
    std::size_t highest = geometry.cluster_count + 1;
    return geometry.fat16 ? (highest + 1) * 2 : highest * 3 / 2 + 2;
}

// Has to hold before a number goes to fat_entry, cluster_offset or a `visited` list: none of them
// checks its range, and cluster_offset would wrap below 2.
bool is_valid_cluster(const FatGeometry& geometry, std::uint32_t cluster) {
    return cluster >= 2 && cluster <= geometry.cluster_count + 1;
}

// The allocation table's entry for `cluster` (a valid cluster number).
std::uint32_t fat_entry(const FatImage& image, std::uint32_t cluster) {
    if (image.geometry.fat16) return u16_at(&image.fat[std::size_t{cluster} * 2]);
    // Two 12-bit entries share three bytes. With bytes 3 to 5 being 03 40 00, cluster 2 reads
    // 4003h at byte 3 and keeps the low 12 bits, 003h; cluster 3 reads 0040h at byte 4 and keeps
    // the high 12, 004h.
    std::uint32_t pair = u16_at(&image.fat[cluster + cluster / 2]);
    return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

bool is_end_of_chain(const FatGeometry& geometry, std::uint32_t value) {
    return value >= (geometry.fat16 ? 0xFFF8u : 0xFF8u);
}

bool is_bad_cluster(const FatGeometry& geometry, std::uint32_t value) {
    return value == (geometry.fat16 ? 0xFFF7u : 0xFF7u);
}

std::uint64_t cluster_offset(const FatGeometry& geometry, std::uint32_t cluster) {
    return geometry.data_offset + std::uint64_t{cluster - 2} * geometry.cluster_bytes;
}

// The 11 name bytes of a directory entry, with an escaped first E5h undone.
std::string raw_name(const std::uint8_t* raw) {
    std::string name(reinterpret_cast<const char*>(raw), 11);
    if (raw[0] == escaped_e5) name[0] = static_cast<char>(deleted_entry);
    return name;
}

std::string without_trailing_blanks(std::string text) {
    // For text of blanks only, the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// NAME.EXT as DOS shows it, without the padding blanks.
std::string shown_name(const std::string& name11) {
    std::string base = without_trailing_blanks(name11.substr(0, 8));
    std::string extension = without_trailing_blanks(name11.substr(8));
    return extension.empty() ? base : base + "." + extension;
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string text) {
    for (char& c : text) c = upper_ascii(c);
    return text;
}

// The 11-byte padded form of a requested name ("file.lib" gives
// "FILE    LIB"); none when it cannot be an 8.3 name.
std::optional<std::string> padded_name(std::string_view request) {
    // Splits at the first dot, so a second one lands in the extension and is refused. "." and ".."
    // have an empty base and are refused too, while "FILE." gives the same padded name as "FILE".
    std::size_t dot = request.find('.');
    std::string_view base = request.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : request.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return {};
    if (extension.find('.') != std::string_view::npos) return {};
    std::string padded(base);
    padded.resize(8, ' ');
    padded += extension;
    padded.resize(11, ' ');
    return upper_ascii(padded);
}

// Long-name pieces also carry the label bit, so both the label search and the name search must
// rule them out by this test on the whole attribute set.
bool is_long_name_part(const std::uint8_t* raw) { return (raw[11] & 0x3F) == long_name_attributes; }

FatEntry entry_from_raw(const std::uint8_t* raw) {
    FatEntry entry;
    entry.name = shown_name(raw_name(raw));
    entry.is_directory = (raw[11] & attribute_directory) != 0;
    entry.first_cluster = u16_at(raw + 26);
    // A directory's size is given as 0 whatever its field holds; its extent is known only from its
    // cluster chain.
    entry.size = entry.is_directory ? 0 : u32_at(raw + 28);
    entry.dos_time = u16_at(raw + 22);
    entry.dos_date = u16_at(raw + 24);
    return entry;
}

using EntryTest = std::function<bool(const std::uint8_t* raw)>;
using RawEntry = std::array<std::uint8_t, entry_size>;

// The entry is copied out because the pointer leads into a sector buffer local to the search,
// which is gone once the search returns.
RawEntry raw_entry_at(const std::uint8_t* raw) {
    RawEntry entry;
    std::copy(raw, raw + entry_size, entry.begin());
    return entry;
}

// Finds the first live entry of a run of directory entries that passes
// `test`; `ended` is set when the run holds the end-of-directory mark.
const std::uint8_t* first_entry_in(const std::vector<std::uint8_t>& entries, const EntryTest& test, bool& ended) {
    for (std::size_t at = 0; at + entry_size <= entries.size(); at += entry_size) {
        const std::uint8_t* raw = &entries[at];
        // Nothing after the mark counts, even if it looks like an entry. The caller needs `ended`
        // to tell this from a run that merely held no match, after which a subdirectory goes on in
        // its next cluster.
        if (raw[0] == end_of_directory) {
            ended = true;
            return nullptr;
        }
        if (raw[0] != deleted_entry && test(raw)) return raw;
    }
    return nullptr;
}

// The first entry of the root directory that passes `test`.
std::optional<RawEntry> first_root_entry(const FatImage& image, const EntryTest& test) {
    std::vector<std::uint8_t> entries(std::size_t{image.geometry.root_entries} * entry_size);
    if (!read_exactly(image, image.geometry.root_offset, entries.data(), entries.size())) return {};
    bool ended = false;
    const std::uint8_t* raw = first_entry_in(entries, test, ended);
    if (raw == nullptr) return {};
    return raw_entry_at(raw);
}

// The first entry of the subdirectory starting at `first_cluster` that passes
// `test`. A damaged chain ends the directory where it breaks.
std::optional<RawEntry> first_subdirectory_entry(const FatImage& image, std::uint32_t first_cluster,
                                                 const EntryTest& test) {
    const FatGeometry& geometry = image.geometry;
    std::vector<bool> visited(geometry.cluster_count + 2);
    std::vector<std::uint8_t> entries(geometry.cluster_bytes);
    // Cluster numbers come from the disk, so each is checked before use. End marks, bad marks and
    // free entries all fail the range test and end the walk, and `visited` stops a chain that runs
    // in a circle.
    for (std::uint32_t cluster = first_cluster; is_valid_cluster(geometry, cluster) && !visited[cluster];
         cluster = fat_entry(image, cluster)) {
        visited[cluster] = true;
        if (!read_exactly(image, cluster_offset(geometry, cluster), entries.data(), entries.size()))
            return {};
        bool ended = false;
        if (const std::uint8_t* raw = first_entry_in(entries, test, ended)) return raw_entry_at(raw);
        if (ended) return {};
    }
    return {};
}

// Empty parts are dropped, so leading, doubled and trailing separators do not matter: "\A//B\"
// gives "A" and "B". The parts are views into `path` and live no longer than its text.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t end = path.find_first_of("\\/");
        std::string_view part = path.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    }
    return parts;
}

constexpr const char* chain_leaves_disk = "Damaged disk: the file's cluster chain leaves the disk";
constexpr const char* chain_loops = "Damaged disk: the file's cluster chain loops";
constexpr const char* chain_ends_early = "Damaged disk: the file's cluster chain ends before the end of the file";
constexpr const char* chain_hits_bad_cluster = "Damaged disk: the file's cluster chain runs into a cluster marked bad";
constexpr const char* not_a_fat_volume = "Damaged disk: not a FAT12 or FAT16 volume";
constexpr const char* data_past_image = "Damaged disk: the file's data lies beyond the end of the image";

// Moves `file` on to the next cluster of its chain; the reason when the chain
// is damaged there.
std::optional<std::string> step_along_chain(FatFile& file) {
    const FatGeometry& geometry = file.image.geometry;
    // The directory entry names only the first cluster; each later one is found in the table under
    // the cluster before it. So `position` must be 0 exactly when no cluster has been entered yet.
    std::uint32_t next = file.position == 0 ? file.entry.first_cluster : fat_entry(file.image, file.cluster);
    // End and bad marks lie outside the valid range as well, so they are tested first to get their
    // own messages. A 0 here is a free entry, or a file with a size but no first cluster.
    if (next == 0 || is_end_of_chain(geometry, next)) return chain_ends_early;
    if (is_bad_cluster(geometry, next)) return chain_hits_bad_cluster;
    if (!is_valid_cluster(geometry, next)) return chain_leaves_disk;
    if (file.visited[next]) return chain_loops;
    file.visited[next] = true;
    file.cluster = next;
    return {};
}

// Takes the layout from the boot sector and reads the allocation table; the
// image is usable when both are sound.
void read_tables(FatImage& image) {
    std::uint8_t boot[boot_sector_size];
    if (!read_exactly(image, 0, boot, sizeof boot)) return;
    std::optional<FatGeometry> geometry = geometry_from_boot_sector(boot);
    if (!geometry) return;
    image.geometry = *geometry;
    image.fat.resize(fat_bytes_needed(image.geometry));
    // The boot sector may claim more clusters than its table has room for. Refusing that here
    // means fat_entry can look up any valid cluster without leaving the loaded table.
    if (image.fat.size() > std::size_t{u16_at(boot + 22)} * image.geometry.bytes_per_sector) return;
    if (!read_exactly(image, image.geometry.fat_offset, image.fat.data(), image.fat.size())) return;
    image.usable = true;
}

}  // namespace

FatImage open_fat_image(const std::string& host_path) {
    FatImage image;
    // Not blocking at the open keeps a FIFO put in the image's place from
    // stalling the program; the mode is switched back once the kind is known.
    image.handle = ImageHandle(open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int fd = image.handle.fd();
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) return image;
    if (S_ISBLK(status.st_mode)) {
        // A floppy drive takes in a changed disk only at an open without
        // that flag (with it, a new disk reads as I/O errors), so a device is
        // opened again, normally.
        image.handle = ImageHandle(open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
        fd = image.handle.fd();
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode)) return image;
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }

    read_tables(image);
    return image;
}

// Relies on a fresh handle having a descriptor below 0, which is what makes read_exactly take the
// bytes instead of a file.
FatImage fat_image_of_bytes(std::span<const std::uint8_t> bytes) {
    FatImage image;
    image.bytes = bytes;
    read_tables(image);
    return image;
}

std::optional<std::string> fat_volume_label(const FatImage& image) {
    if (!image.usable) return {};
    auto is_label = [](const std::uint8_t* raw) { return !is_long_name_part(raw) && (raw[11] & attribute_label) != 0; };
    std::optional<RawEntry> raw = first_root_entry(image, is_label);
    if (!raw) return {};
    // The label fills all 11 name bytes and is cut only at its end, so blanks inside it stay. A
    // dot goes in after the eighth character when there are more: "ABCDEFGHIJK" becomes
    // "ABCDEFGH.IJK", while "ABCDEFGH" gets none.
    std::string label = without_trailing_blanks(raw_name(raw->data()));
    if (label.size() > 8) label.insert(8, ".");
    return label;
}

std::optional<FatEntry> find_fat_entry(const FatImage& image, std::string_view path) {
    if (!image.usable) return {};
    std::vector<std::string_view> parts = path_parts(path);
    if (parts.empty()) return {};
    std::optional<FatEntry> found;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::optional<std::string> wanted = padded_name(parts[i]);
        if (!wanted) return {};
        auto is_wanted = [&wanted](const std::uint8_t* raw) {
            // Both sides are in upper case, so an entry stored in lower case is found too. Label
            // entries are passed over, since a volume label may have the same 11 bytes as a file.
            return !is_long_name_part(raw) && (raw[11] & attribute_label) == 0 && upper_ascii(raw_name(raw)) == *wanted;
        };
        std::optional<RawEntry> raw = i == 0 ? first_root_entry(image, is_wanted)
                                             : first_subdirectory_entry(image, found->first_cluster, is_wanted);
        if (!raw) return {};
        found = entry_from_raw(raw->data());
        // Only the parts before the last must be directories; the last may be either, so the
        // caller has to look at `is_directory`.
        if (i + 1 < parts.size() && !found->is_directory) return {};
    }
    return found;
}

// The file takes the image over, descriptor included, since the chain is followed in its table
// during later reads. An unusable image still gives a file, but one whose every read reports the
// failure.
FatFile open_fat_file(FatImage image, const FatEntry& entry) {
    FatFile file;
    file.image = std::move(image);
    file.entry = entry;
    file.visited.assign(file.image.geometry.cluster_count + 2, false);
    if (!file.image.usable) file.failure = not_a_fat_volume;
    return file;
}

FatRead read_fat_file(FatFile& file, std::span<char> buffer) {
    // A failure is final: the chain position may no longer be sound, so later calls repeat the
    // reason without touching the disk.
    if (!file.failure.empty()) return {0, file.failure};
    const FatGeometry& geometry = file.image.geometry;
    // `position` never passes the size, so the subtraction cannot wrap. At the end of the file
    // `wanted` is 0, and the result is 0 bytes with no failure.
    std::size_t wanted = std::min<std::size_t>(buffer.size(), file.entry.size - file.position);
    std::size_t delivered = 0;
    while (delivered < wanted) {
        std::uint32_t within = file.position % geometry.cluster_bytes;
        // The next cluster is looked up only when a byte of it is wanted, so a file that exactly
        // fills its last cluster never runs into the end mark. With 512-byte clusters, a 1000-byte
        // file read by 600 gives pieces of 512 and 88, then 400 from the cluster already entered.
        if (within == 0) {
            if (std::optional<std::string> damage = step_along_chain(file)) {
                file.failure = *damage;
                return {0, file.failure};
            }
        }
        std::size_t piece = std::min<std::size_t>(geometry.cluster_bytes - within, wanted - delivered);
        if (!read_exactly(file.image, cluster_offset(geometry, file.cluster) + within,
                          buffer.data() + delivered, piece)) {
            // Depends on read_exactly leaving errno at 0 when the image is too short, so nothing
            // that could change errno may come between the two.
            file.failure = errno == 0 ? data_past_image : std::strerror(errno);
            return {0, file.failure};
        }
        delivered += piece;
        file.position += static_cast<std::uint32_t>(piece);
    }
    return {delivered, {}};
}

std::time_t fat_entry_time(const FatEntry& entry) {
    std::tm local{};
    // Years count from 1980 on the disk and from 1900 in `tm`, months from 1 and from 0, and
    // seconds are stored halved. Date 1A6Fh with time 63C5h is 15 March 1993, 12:30:10.
    local.tm_year = (entry.dos_date >> 9) + 80;
    local.tm_mon = ((entry.dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = entry.dos_date & 0x1F;
    local.tm_hour = entry.dos_time >> 11;
    local.tm_min = (entry.dos_time >> 5) & 0x3F;
    local.tm_sec = (entry.dos_time & 0x1F) * 2;
    // The disk stores local time without saying whether summer time applied; -1 has mktime work
    // that out for the date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

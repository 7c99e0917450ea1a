/*
 * Reads files, status and labels out of a FAT disk image through the fat_image functions. Calls
 * that take a path open the image, look the entry up and drop the image again. open_source instead
 * moves the image into a FatFile kept in open_files_, and read, get_stamp and close reach it there
 * by its id.
 */
#include "image_medium.h"

#include <cerrno>

namespace dos {
namespace {

// Builds the path form find_fat_entry is given: {"LIB", "X.LIB"} becomes "\LIB\X.LIB", and no
// parts give an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) path += "\\" + part;
    return path;
}

// A damaged disk: the reason, as the error's text.
Error read_failure(const std::string& reason) {
    Error error = system_error(EIO);
    error.reason = reason;
    return error;
}

// The missing flag lets a caller tell an absent file from a disk that cannot be read.
Error missing_file() {
    Error error = system_error(ENOENT);
    error.missing = true;
    return error;
}

// The entry of a file (not a directory) of the disk.
Result<FatEntry> find_file(const FatImage& image, const std::vector<std::string>& parts) {
    std::optional<FatEntry> entry = find_fat_entry(image, joined(parts));
    if (!entry) return missing_file();
    if (entry->is_directory) return system_error(EISDIR);
    return *entry;
}

Error read_only() { return system_error(EROFS); }

}  // namespace

Result<PathStatus> ImageMedium::status(const Place& place) {
    FatImage image = open_fat_image(place.root);
    // The root of a usable image is answered without a lookup; an unusable image goes on to
    // find_fat_entry even for the root.
    if (image.usable && place.parts.empty()) return PathStatus{true};
    std::optional<FatEntry> entry = find_fat_entry(image, joined(place.parts));
    if (!entry) return missing_file();
    return PathStatus{entry->is_directory, entry->size};
}

Outcome ImageMedium::make_directory(const Place&) { return read_only(); }

Result<std::string> ImageMedium::read_whole(const Place& place) {
    FatImage image = open_fat_image(place.root);
    auto entry = find_file(image, place.parts);
    if (!entry) return entry.error();
    FatFile file = open_fat_file(std::move(image), *entry);
    std::string content;
    char block[10240];
    for (;;) {
        FatRead read = read_fat_file(file, block);
        // Tested before the count, so a damaged disk gives an error and not the part read so far.
        if (!read.failure.empty()) return read_failure(read.failure);
        if (read.count == 0) return content;
        content.append(block, read.count);
    }
}

Result<int> ImageMedium::open_source(const Place& place) {
    FatImage image = open_fat_image(place.root);
    auto entry = find_file(image, place.parts);
    if (!entry) return entry.error();
    // Taken before the next line moves the image away. The FatFile keeps the descriptor open, so
    // the number cannot be given out again until close.
    int id = image.handle.fd();
    open_files_.insert_or_assign(id, open_fat_file(std::move(image), *entry));
    return id;
}

Result<std::size_t> ImageMedium::read(int id, std::span<char> buffer) {
    // An id that is not open makes at() throw std::out_of_range.
    FatRead read = read_fat_file(open_files_.at(id), buffer);
    if (!read.failure.empty()) return read_failure(read.failure);
    return read.count;
}

Result<FileStamp> ImageMedium::get_stamp(int id) {
    return FileStamp{{fat_entry_time(open_files_.at(id).entry), 0}};
}

void ImageMedium::close(int id) { open_files_.erase(id); }

Result<int> ImageMedium::create_replacement(const Place&, int) { return read_only(); }

Outcome ImageMedium::write(int, std::string_view&) { return read_only(); }

Outcome ImageMedium::set_stamp(int, const FileStamp&) { return read_only(); }

Outcome ImageMedium::commit(int) { return read_only(); }

// create_replacement never hands out an id, so there is nothing to remove.
void ImageMedium::discard(int) {}

Result<int> ImageMedium::create_log(const Place&) { return read_only(); }

std::optional<std::string> ImageMedium::label(const Place& root) {
    return fat_volume_label(open_fat_image(root.root));
}

}  // namespace dos

#include "image_medium.h"

#include "fat_image.h"
#include "media.h"

#include <cerrno>
#include <map>

namespace dos {
namespace {

// The files of images open for reading, by id: the descriptor of the image
// that each keeps open, unique among the process's open files.
std::map<int, FatFile> open_image_files;

// The reason of the last failed image read (its errno is EIO).
std::string last_failure;

std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) path += "\\" + part;
    return path;
}

void set_read_failure(const std::string& reason) {
    last_failure = reason;
    errno = EIO;
}

// The entry of a file (not a directory) of the disk; none with errno set.
std::optional<FatEntry> find_file(const FatImage& image, const std::vector<std::string>& parts) {
    std::optional<FatEntry> entry = find_fat_entry(image, joined(parts));
    if (!entry) {
        errno = ENOENT;
        return {};
    }
    if (entry->is_directory) {
        errno = EISDIR;
        return {};
    }
    return entry;
}

PathStatus image_status(const Place& place) {
    FatImage image = open_fat_image(place.root);
    if (image.usable && place.parts.empty()) return {true, true};
    std::optional<FatEntry> entry = find_fat_entry(image, joined(place.parts));
    if (!entry) {
        errno = ENOENT;
        return {};
    }
    return {true, entry->is_directory};
}

MadeDirectory refuse_directory(const Place&) {
    errno = EROFS;
    return MadeDirectory::failed;
}

bool image_read_whole(const Place& place, std::string& content) {
    last_failure.clear();
    FatImage image = open_fat_image(place.root);
    std::optional<FatEntry> entry = find_file(image, place.parts);
    if (!entry) return false;
    FatFile file = open_fat_file(std::move(image), *entry);
    content.clear();
    char block[10240];
    for (;;) {
        FatRead read = read_fat_file(file, block);
        if (!read.failure.empty()) {
            set_read_failure(read.failure);
            return false;
        }
        if (read.count == 0) return true;
        content.append(block, read.count);
    }
}

int image_open_source(const Place& place, bool& missing) {
    last_failure.clear();
    FatImage image = open_fat_image(place.root);
    std::optional<FatEntry> entry = find_file(image, place.parts);
    missing = !entry && errno == ENOENT;
    if (!entry) return -1;
    int id = image.handle.fd();
    open_image_files.insert_or_assign(id, open_fat_file(std::move(image), *entry));
    return id;
}

long image_read(int id, void* buffer, std::size_t size) {
    last_failure.clear();
    FatRead read = read_fat_file(open_image_files.at(id), {static_cast<char*>(buffer), size});
    if (read.failure.empty()) return static_cast<long>(read.count);
    set_read_failure(read.failure);
    return -1;
}

bool image_get_stamp(int id, FileStamp& stamp) {
    stamp.modified = {fat_entry_time(open_image_files.at(id).entry), 0};
    return true;
}

void image_close(int id) { open_image_files.erase(id); }

int refuse_replacement(const Place&, int, Refusal&) {
    errno = EROFS;
    return -1;
}

long refuse_write(int, const void*, std::size_t) {
    errno = EROFS;
    return -1;
}

bool refuse_stamp(int, const FileStamp&) {
    errno = EROFS;
    return false;
}

bool refuse_commit(int) {
    errno = EROFS;
    return false;
}

void nothing_to_discard(int) {}

int refuse_log(const Place&) {
    errno = EROFS;
    return -1;
}

std::optional<std::string> image_label(const Place& root) { return fat_volume_label(open_fat_image(root.root)); }

}  // namespace

std::optional<std::string> image_failure_text() {
    if (errno != EIO || last_failure.empty()) return {};
    return last_failure;
}

const MediumOps image_medium = {
    image_status,   refuse_directory, image_read_whole, image_open_source, image_read,
    image_get_stamp, image_close,     refuse_replacement, refuse_write,    refuse_stamp,
    refuse_commit,  nothing_to_discard, refuse_log,     image_label,
};

}  // namespace dos

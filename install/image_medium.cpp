#include "image_medium.h"

#include <cerrno>
#include <map>
#include <sys/stat.h>

#include "fat_image.h"

namespace dos {
namespace {

// The files of images open for reading, by handle: the descriptor of the
// image that each keeps open, unique among the process's open files.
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

}  // namespace

bool is_image_medium(const std::string& root) {
    struct stat status {};
    return stat(root.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

ImagePathStatus image_path_status(const std::string& root, const std::vector<std::string>& parts) {
    FatImage image = open_fat_image(root);
    if (image.usable && parts.empty()) return {true, true};
    std::optional<FatEntry> entry = find_fat_entry(image, joined(parts));
    if (!entry) {
        errno = ENOENT;
        return {};
    }
    return {true, entry->is_directory};
}

bool read_image_file(const std::string& root, const std::vector<std::string>& parts, std::string& content) {
    last_failure.clear();
    FatImage image = open_fat_image(root);
    std::optional<FatEntry> entry = find_file(image, parts);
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

int open_image_file(const std::string& root, const std::vector<std::string>& parts) {
    last_failure.clear();
    FatImage image = open_fat_image(root);
    std::optional<FatEntry> entry = find_file(image, parts);
    if (!entry) return -1;
    int handle = image.handle.fd();
    open_image_files.insert_or_assign(handle, open_fat_file(std::move(image), *entry));
    return handle;
}

bool is_image_handle(int handle) { return open_image_files.contains(handle); }

long read_image_handle(int handle, void* buffer, std::size_t size) {
    last_failure.clear();
    FatRead read = read_fat_file(open_image_files.at(handle), {static_cast<char*>(buffer), size});
    if (read.failure.empty()) return static_cast<long>(read.count);
    set_read_failure(read.failure);
    return -1;
}

void close_image_handle(int handle) { open_image_files.erase(handle); }

timespec image_handle_stamp(int handle) { return {fat_entry_time(open_image_files.at(handle).entry), 0}; }

std::optional<std::string> image_volume_label(const std::string& root) {
    return fat_volume_label(open_fat_image(root));
}

std::optional<std::string> image_failure_text() {
    if (errno != EIO || last_failure.empty()) return {};
    return last_failure;
}

}  // namespace dos

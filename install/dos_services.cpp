#include "dos_services.h"

#include "image_medium.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace dos {
namespace {

constexpr int drive_letters = 26;
constexpr int drive_c = 2;
constexpr std::size_t label_length = 11;

// The host path behind a drive, read anew at every access.
std::optional<std::string> drive_root(int drive) {
    if (drive < 0 || drive >= drive_letters) return std::nullopt;
    std::string name = "QUILLNET_DRIVE_";
    name += static_cast<char>('A' + drive);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return value;
    if (drive == drive_c) return "/";
    return std::nullopt;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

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

std::optional<std::string> physical_path(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
}

// Whether the physical path inner lies in (or is) the physical path outer.
bool lies_in(const std::string& outer, const std::string& inner) {
    if (outer == "/") return true;
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

struct CurrentPlace {
    int drive = drive_c;
    std::vector<std::string> parts;  // the current directory below the root
};

// The current drive is the one whose host path holds the working directory
// most deeply; its current directory is the working directory.
CurrentPlace current_place() {
    CurrentPlace place;
    std::error_code error;
    std::string here = std::filesystem::current_path(error).string();
    if (error) return place;
    std::size_t deepest = 0;
    bool found = false;
    for (int drive = 0; drive < drive_letters; ++drive) {
        auto root = drive_root(drive);
        if (!root) continue;
        auto physical = physical_path(*root);
        if (!physical || !lies_in(*physical, here)) continue;
        if (!found || physical->size() > deepest) {
            found = true;
            deepest = physical->size();
            place.drive = drive;
            place.parts = split_parts(std::string_view(here).substr(*physical == "/" ? 0 : deepest));
        }
    }
    return place;
}

// A DOS path taken apart: the drive's host path and the names below it.
struct Location {
    std::string root;
    std::vector<std::string> parts;
};

bool has_drive_letter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::optional<Location> locate(std::string_view path) {
    CurrentPlace here = current_place();
    int drive = here.drive;
    if (has_drive_letter(path)) {
        drive = (path[0] & ~0x20) - 'A';
        path.remove_prefix(2);
    }
    auto root = drive_root(drive);
    if (!root) {
        errno = ENODEV;
        return std::nullopt;
    }
    Location where{*root, {}};
    if (drive == here.drive && (path.empty() || !is_separator(path.front()))) where.parts = here.parts;
    for (auto& part : split_parts(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!where.parts.empty()) where.parts.pop_back();
            continue;
        }
        where.parts.push_back(std::move(part));
    }
    return where;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The name of an entry of the host directory for a DOS name: the name
// itself when it exists, else its only case-blind match, else as written.
std::string matching_name(const std::string& directory, const std::string& part) {
    struct stat status;
    if (lstat((directory + part).c_str(), &status) == 0) return part;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return part;
    std::string match;
    int matches = 0;
    while (dirent* entry = readdir(listing)) {
        if (same_name_ignoring_case(entry->d_name, part)) {
            match = entry->d_name;
            ++matches;
        }
    }
    closedir(listing);
    return matches == 1 ? match : part;
}

std::string directory_medium_path(const Location& where) {
    std::string path = where.root;
    for (const auto& part : where.parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += matching_name(path, part);
    }
    return path;
}

// What kind of medium is in a drive, looked at anew at every access: a
// directory, or a disk image (a file or block device holding a FAT disk).
enum class Medium { none, directory, image };

Medium medium_of(const std::string& root) {
    struct stat status;
    if (stat(root.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return Medium::directory;
    if (is_image_medium(root)) return Medium::image;
    return Medium::none;
}

// The host path for a DOS path, or none with errno set.
std::optional<std::string> host_path(std::string_view path) {
    auto where = locate(path);
    if (!where) return std::nullopt;
    switch (medium_of(where->root)) {
    case Medium::directory:
        return directory_medium_path(*where);
    case Medium::image:
        errno = EROFS;  // its files are read through the image, never written
        return std::nullopt;
    case Medium::none:
        break;
    }
    errno = ENOMEDIUM;
    return std::nullopt;
}

// A DOS path on a disk image: the image and the names below its root; none
// for a path on any other medium.
std::optional<Location> image_location(std::string_view path) {
    auto where = locate(path);
    if (!where || medium_of(where->root) != Medium::image) return std::nullopt;
    return where;
}

std::string without_carriage_returns(const std::string& content) {
    std::string text;
    text.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];
    return text;
}

std::string directory_medium_label(const std::string& root) {
    auto physical = physical_path(root);
    if (!physical) return {};
    std::string name = std::filesystem::path(*physical).filename().string();
    return name.substr(0, label_length);
}

// The terminal settings to restore when Ctrl-C ends the program during a
// wait for a key.
termios saved_terminal;

void restore_terminal_and_stop(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

int current_drive() { return current_place().drive; }

int logical_drive_count() {
    int count = drive_c + 1;
    for (int drive = 0; drive < drive_letters; ++drive)
        if (drive_root(drive)) count = std::max(count, drive + 1);
    return count;
}

bool read_console_line(std::string& line) {
    std::fflush(stdout);
    line.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF) {
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    return !line.empty() && !std::ferror(stdin);
}

bool wait_for_key() {
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    void (*previous_handler)(int) = SIG_DFL;
    if (terminal) {
        termios raw = saved_terminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        previous_handler = std::signal(SIGINT, restore_terminal_and_stop);
        if (previous_handler == SIG_IGN) std::signal(SIGINT, SIG_IGN);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // The prompt appears only once keys no longer echo.
    std::fflush(stdout);
    int key = std::getc(stdin);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        std::signal(SIGINT, previous_handler);
    }
    return key != EOF;
}

PathStatus path_status(std::string_view path) {
    if (auto image = image_location(path)) {
        ImagePathStatus status = image_path_status(image->root, image->parts);
        return {status.exists, status.is_directory};
    }
    auto host = host_path(path);
    struct stat status;
    if (!host || stat(host->c_str(), &status) != 0) return {};
    return {true, S_ISDIR(status.st_mode)};
}

bool path_exists(std::string_view path) {
    if (auto image = image_location(path)) return image_path_status(image->root, image->parts).exists;
    auto host = host_path(path);
    return host && access(host->c_str(), F_OK) == 0;
}

MadeDirectory make_directory(std::string_view path) {
    auto host = host_path(path);
    if (host && mkdir(host->c_str(), 0777) == 0) return MadeDirectory::made;
    return errno == ENOENT || errno == ENOTDIR ? MadeDirectory::no_parent : MadeDirectory::failed;
}

bool remove_file(std::string_view path) {
    auto host = host_path(path);
    return host && unlink(host->c_str()) == 0;
}

bool read_text_file(std::string_view path, std::string& content) {
    if (auto image = image_location(path)) {
        if (!read_image_file(image->root, image->parts, content)) return false;
        content = without_carriage_returns(content);
        return true;
    }
    auto host = host_path(path);
    if (!host) return false;
    std::FILE* file = std::fopen(host->c_str(), "rb");
    if (file == nullptr) return false;
    content.clear();
    char block[65536];
    std::size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, count);
    bool failed = std::ferror(file) != 0;
    int read_error = errno;
    std::fclose(file);
    if (failed) {
        errno = read_error;
        return false;
    }
    content = without_carriage_returns(content);
    return true;
}

TextStream create_text_file(std::string_view path) {
    auto host = host_path(path);
    if (!host) return nullptr;
    return TextStream(std::fopen(host->c_str(), "w"));
}

int open_for_reading(std::string_view path) {
    if (auto image = image_location(path)) return open_image_file(image->root, image->parts);
    auto host = host_path(path);
    return host ? open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
}

int create_for_writing(std::string_view path) {
    auto host = host_path(path);
    return host ? open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
}

long read_handle(int handle, void* buffer, std::size_t size) {
    if (is_image_handle(handle)) return read_image_handle(handle, buffer, size);
    ssize_t count;
    do count = read(handle, buffer, size);
    while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

long write_handle(int handle, const void* buffer, std::size_t size) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = write(handle, bytes + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) errno = ENOSPC;
        if (count <= 0) return -1;
        written += static_cast<std::size_t>(count);
    }
    return static_cast<long>(written);
}

void close_handle(int handle) {
    if (is_image_handle(handle)) close_image_handle(handle);
    else close(handle);
}

bool is_open_file(int handle, std::string_view path) {
    auto host = host_path(path);
    struct stat open_file, named;
    return host && fstat(handle, &open_file) == 0 && stat(host->c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool get_file_stamp(int handle, FileStamp& stamp) {
    if (is_image_handle(handle)) {
        stamp.modified = image_handle_stamp(handle);
        return true;
    }
    struct stat status;
    if (fstat(handle, &status) != 0) return false;
    stamp.modified = status.st_mtim;
    return true;
}

bool set_file_stamp(int handle, const FileStamp& stamp) {
    timespec times[2] = {{0, UTIME_OMIT}, stamp.modified};
    return futimens(handle, times) == 0;
}

std::optional<std::string> volume_label(char drive) {
    auto root = drive_root((drive & ~0x20) - 'A');
    if (!root) return std::nullopt;
    std::string label;
    switch (medium_of(*root)) {
    case Medium::directory:
        label = directory_medium_label(*root);
        break;
    case Medium::image:
        label = image_volume_label(*root).value_or("");
        break;
    case Medium::none:
        break;
    }
    if (label.empty()) return std::nullopt;
    return label;
}

std::string error_text() {
    if (auto reason = image_failure_text()) return *reason;
    return std::strerror(errno);
}

void report_system_error(std::string_view text) {
    std::string reason = error_text();
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(text.size()), text.data(), reason.c_str());
}

}  // namespace dos

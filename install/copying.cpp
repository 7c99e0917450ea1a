// Copying one file of the list from the distribution disk into the
// destination: its directory chain, the block copy and its time stamp.
#include "installer.h"

#include <cstdio>

namespace {

constexpr std::size_t block_size = 10240;
char copy_buffer[block_size];

struct LastDirectory {
    std::string path;
    int result = 0;
};
LastDirectory last_directory;

// Says on the screen, and in the log when it is open, why a file was not
// copied.
void report(const char* screen_format, const char* log_format, const std::string& path,
            const std::string& reason) {
    std::printf(screen_format, path.c_str(), reason.c_str());
    if (log_stream) std::fprintf(log_stream.get(), log_format, path.c_str(), reason.c_str());
}

void report_copy_failure(const char* text, const std::string& reason) {
    std::printf(text, reason.c_str());
    if (log_stream) std::fprintf(log_stream.get(), text, reason.c_str());
}

// A path of the file list that names a drive or climbs with ".." would
// reach outside the destination.
bool stays_in_destination(const std::string& path) {
    bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (letter && path.size() >= 2 && path[1] == ':') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Copies the blocks; false when a read or write failed (reported).
bool copy_blocks(int from, int to) {
    for (;;) {
        long count = dos::read_handle(from, copy_buffer, block_size);
        if (count < 0) {
            report_copy_failure("failed on read.\n\t%s\n", dos::error_text());
            return false;
        }
        if (count == 0) return true;
        if (dos::write_handle(to, copy_buffer, static_cast<std::size_t>(count)) != count) {
            report_copy_failure("failed on write.\n\t%s\n", dos::error_text());
            return false;
        }
    }
}

}  // namespace

int copy_file(const FileEntry& entry) {
    std::string source = std::string(1, source_drive) + ":" + entry.path;
    for (char& c : source)
        if (c == '/') c = '\\';
    if (!stays_in_destination(entry.path)) {
        report("Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source,
               "the path leads outside the destination directory");
        return 0;
    }
    if (!dos::path_exists(source)) {
        report("Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source, dos::error_text());
        return 0;
    }
    std::string destination = join_destination(entry.path);
    std::size_t last_backslash = destination.rfind('\\');
    std::string directory = destination.substr(0, last_backslash == std::string::npos ? 0 : last_backslash);
    if (make_directory_chain(directory) == -1) return -2;

    int from = dos::open_for_reading(source);
    if (from < 0) {
        report("Couldn't\a read %s: %s\n", "Couldn't read %s: %s\n", source, dos::error_text());
        return 0;
    }
    // Creating the copy would empty the source first when the destination
    // is the distribution disk itself.
    if (dos::is_open_file(from, destination)) {
        report("Couldn't\a write %s: %s\n", "Couldn't write %s: %s\n", destination, "it is the source file itself");
        dos::close_handle(from);
        return 0;
    }
    int to = dos::create_for_writing(destination);
    if (to < 0) {
        report("Couldn't\a write %s: %s\n", "Couldn't write %s: %s\n", destination, dos::error_text());
        dos::close_handle(from);
        return 0;
    }
    std::printf("Copying %s...", entry.path.c_str());
    bool copied = copy_blocks(from, to);
    switch (copy_file_time(from, to)) {
    case 1:
        std::printf("failed getting file time.\n\t%s\n", dos::error_text().c_str());
        copied = false;
        break;
    case 2:
        std::printf("failed setting file time.\n\t%s\n", dos::error_text().c_str());
        copied = false;
        break;
    default:
        break;
    }
    dos::close_handle(from);
    dos::close_handle(to);
    if (!copied) dos::remove_file(destination);
    std::fputs("done.\n", stdout);
    return 0;
}

int make_directory_chain(const std::string& directory) {
    if (directory == last_directory.path) return last_directory.result;
    for (std::size_t at = 0; at <= directory.size(); ++at) {
        if (at < directory.size() && directory[at] != '\\') continue;
        std::string prefix = directory.substr(0, at);
        if (prefix.empty() || prefix.back() == '\\' || prefix.back() == ':') continue;
        if (dos::make_directory(prefix) != dos::MadeDirectory::no_parent) continue;
        std::printf("Couldn't create directory %s: %s\n", prefix.c_str(), dos::error_text().c_str());
        last_directory = {prefix, -1};
        return -1;
    }
    last_directory = {directory, 0};
    return 0;
}

int copy_file_time(int from, int to) {
    dos::FileStamp stamp;
    if (!dos::get_file_stamp(from, stamp)) return 1;
    if (!dos::set_file_stamp(to, stamp)) return 2;
    return 0;
}

std::string join_destination(const std::string& path) {
    bool dir_has = !destination_dir.empty() && destination_dir.back() == '\\';
    bool path_has = !path.empty() && path.front() == '\\';
    if (dir_has && path_has) return destination_dir + path.substr(1);
    if (dir_has || path_has) return destination_dir + path;
    return destination_dir + "\\" + path;
}

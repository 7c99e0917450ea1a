// Copying one file of the list from the distribution disk into the
// destination: its directory chain, the copy and its time stamp. A copy is
// written beside its target and renamed over it only when it is complete,
// so a copy that fails leaves the installed file as it was.
#include "installer.h"

namespace {

// Says on the screen, and in the log when it is open, why a file was not
// copied.
void report(Services& services, Installation& run, const char* screen_format, const char* log_format, const std::string& path,
            const std::string& reason) {
    services.terminal.show(formatted(screen_format, path.c_str(), reason.c_str()));
    write_log(services, run, formatted(log_format, path.c_str(), reason.c_str()));
}

// A failure in the middle of a copy: on the screen after "Copying X...",
// and in the log behind the same text, so that the log names the file.
void report_copy_failure(Services& services, Installation& run, const std::string& copying, const std::string& text) {
    services.terminal.show(text);
    write_log(services, run, copying + text);
}

// Moves the bytes into the new file; false when that failed (reported).
bool fill_replacement(Services& services, Installation& run, const std::string& copying, const dos::File& from,
                      const dos::File& to) {
    dos::Moved moved = dos::copy_contents(services.disks, from, to);
    switch (moved.end) {
    case dos::Moved::End::read_failed:
        report_copy_failure(services, run, copying, "failed on read.\n\t" + moved.error.reason + "\n");
        return false;
    case dos::Moved::End::write_failed:
        report_copy_failure(services, run, copying, "failed on write.\n\t" + moved.error.reason + "\n");
        return false;
    case dos::Moved::End::all:
        break;
    }
    return true;
}

// Gives the complete copy the source's stamp. A stamp that cannot be
// carried over is reported, but the complete copy is kept.
bool stamp_copy(Services& services, Installation& run, const std::string& copying, const dos::File& from,
                const dos::File& to) {
    auto stamp = dos::get_file_stamp(from);
    if (!stamp) {
        report_copy_failure(services, run, copying, "failed getting file time.\n\t" + stamp.error().reason + "\n");
        return false;
    }
    if (dos::Outcome set = dos::set_file_stamp(to, *stamp); !set) {
        report_copy_failure(services, run, copying, "failed setting file time.\n\t" + set.error().reason + "\n");
        return false;
    }
    return true;
}

// Copies the open source into a new file beside the destination and puts
// that in the destination's place.
Copied replace_target(Services& services, Installation& run, const std::string& copying, const dos::File& from,
                      const std::string& destination) {
    auto created = dos::create_replacement(services.disks, destination, from);
    if (!created) {
        report(services, run, "Couldn't\a write %s: %s\n", "Couldn't write %s: %s\n", destination,
               created.error().reason);
        return Copied::failed;
    }
    dos::File to = *created;
    services.terminal.show(copying);
    bool whole = fill_replacement(services, run, copying, from, to);
    bool stamped = whole && stamp_copy(services, run, copying, from, to);
    if (whole) {
        if (dos::Outcome committed = dos::commit_replacement(to); !committed) {
            report_copy_failure(services, run, copying, "failed on write.\n\t" + committed.error().reason + "\n");
            whole = false;
        }
    }
    dos::discard_replacement(to);
    flush_log(run);  // a failed copy gave back its room
    services.terminal.show("done.\n");
    return whole && stamped ? Copied::copied : Copied::failed;
}

}  // namespace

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

std::string source_path(const Installation& run, const FileEntry& entry) {
    std::string source = std::string(1, run.source_drive) + ":" + entry.path;
    for (char& c : source)
        if (c == '/') c = '\\';
    return source;
}

Copied copy_file(Services& services, Installation& run, const FileEntry& entry) {
    std::string source = source_path(run, entry);
    if (!stays_in_destination(entry.path)) {
        report(services, run, "Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source,
               "the path leads outside the destination directory");
        return Copied::failed;
    }
    auto opened = dos::open_source(services.disks, source);
    if (!opened && opened.error().missing) {
        report(services, run, "Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source,
               opened.error().reason);
        return Copied::failed;
    }
    std::string destination = join_destination(run.destination_dir, entry.path);
    std::size_t last_backslash = destination.rfind('\\');
    std::string directory = destination.substr(0, last_backslash == std::string::npos ? 0 : last_backslash);
    const std::string copying = "Copying " + entry.path + "...";
    if (!make_directory_chain(services, run, directory)) {
        if (opened) dos::close_file(*opened);
        write_log(services, run,
                  copying + formatted("Couldn't create directory %s: %s\n", run.last_directory.path.c_str(),
                                      run.last_directory.reason.c_str()));
        return Copied::no_directory;
    }
    if (!opened) {
        report(services, run, "Couldn't\a read %s: %s\n", "Couldn't read %s: %s\n", source, opened.error().reason);
        return Copied::failed;
    }

    Copied copied = replace_target(services, run, copying, *opened, destination);
    dos::close_file(*opened);
    return copied;
}

bool make_directory_chain(Services& services, Installation& run, const std::string& directory) {
    LastDirectory& last = run.last_directory;
    if (directory == last.path) return !last.failed;
    for (std::size_t at = 0; at <= directory.size(); ++at) {
        if (at < directory.size() && directory[at] != '\\') continue;
        std::string prefix = directory.substr(0, at);
        if (prefix.empty() || prefix.back() == '\\' || prefix.back() == ':') continue;
        dos::Outcome made = dos::make_directory(services.disks, prefix);
        if (made || !made.error().missing) continue;
        const std::string& reason = made.error().reason;
        services.terminal.show(formatted("Couldn't create directory %s: %s\n", prefix.c_str(), reason.c_str()));
        last = {prefix, true, reason};
        return false;
    }
    last = {directory, false, {}};
    return true;
}

std::string join_destination(const std::string& destination_dir, const std::string& path) {
    bool dir_has = !destination_dir.empty() && destination_dir.back() == '\\';
    bool path_has = !path.empty() && path.front() == '\\';
    if (dir_has && path_has) return destination_dir + path.substr(1);
    if (dir_has || path_has) return destination_dir + path;
    return destination_dir + "\\" + path;
}

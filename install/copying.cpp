// Copying one file of the list from the distribution disk into the
// destination: its directory chain, the copy and its time stamp. A copy is
// written beside its target and renamed over it only when it is complete,
// so a copy that fails leaves the installed file as it was.
#include "installer.h"

namespace {

// Says on the screen, and in the log when it is open, why a file was not
// copied.
void report(Installation& run, const char* screen_format, const char* log_format, const std::string& path,
            const std::string& reason) {
    run.console.show(formatted(screen_format, path.c_str(), reason.c_str()));
    write_log(run, formatted(log_format, path.c_str(), reason.c_str()));
}

// A failure in the middle of a copy: on the screen after "Copying X...",
// and in the log behind the same text, so that the log names the file.
void report_copy_failure(Installation& run, const std::string& copying, const std::string& text) {
    run.console.show(text);
    write_log(run, copying + text);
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

std::string source_path(const Installation& run, const FileEntry& entry) {
    std::string source = std::string(1, run.source_drive) + ":" + entry.path;
    for (char& c : source)
        if (c == '/') c = '\\';
    return source;
}

// Moves the bytes and the stamp into the new file; false when that failed
// (reported).
bool fill_replacement(Installation& run, const std::string& copying, const dos::File& from, const dos::File& to) {
    switch (dos::copy_contents(from, to)) {
    case dos::Moved::read_failed:
        report_copy_failure(run, copying, "failed on read.\n\t" + dos::error_text() + "\n");
        return false;
    case dos::Moved::write_failed:
        report_copy_failure(run, copying, "failed on write.\n\t" + dos::error_text() + "\n");
        return false;
    case dos::Moved::all:
        break;
    }
    return true;
}

// Gives the complete copy the source's stamp. A stamp that cannot be
// carried over is reported, but the complete copy is kept.
bool stamp_copy(Installation& run, const std::string& copying, const dos::File& from, const dos::File& to) {
    dos::FileStamp stamp;
    if (!dos::get_file_stamp(from, stamp)) {
        report_copy_failure(run, copying, "failed getting file time.\n\t" + dos::error_text() + "\n");
        return false;
    }
    if (!dos::set_file_stamp(to, stamp)) {
        report_copy_failure(run, copying, "failed setting file time.\n\t" + dos::error_text() + "\n");
        return false;
    }
    return true;
}

// Copies the open source into a new file beside the destination and puts
// that in the destination's place.
Copied replace_target(Installation& run, const std::string& copying, const dos::File& from,
                      const std::string& destination) {
    dos::Refusal refusal;
    dos::File to = dos::create_replacement(destination, from, refusal);
    if (!to) {
        // Creating the copy over the distribution disk's own file would
        // lose the source.
        std::string reason = refusal == dos::Refusal::same_file ? "it is the source file itself" : dos::error_text();
        report(run, "Couldn't\a write %s: %s\n", "Couldn't write %s: %s\n", destination, reason);
        return Copied::failed;
    }
    run.console.show(copying);
    bool whole = fill_replacement(run, copying, from, to);
    bool stamped = whole && stamp_copy(run, copying, from, to);
    if (whole && !dos::commit_replacement(to)) {
        report_copy_failure(run, copying, "failed on write.\n\t" + dos::error_text() + "\n");
        whole = false;
    }
    dos::discard_replacement(to);
    run.console.show("done.\n");
    return whole && stamped ? Copied::copied : Copied::failed;
}

}  // namespace

Copied copy_file(Installation& run, const FileEntry& entry) {
    std::string source = source_path(run, entry);
    if (!stays_in_destination(entry.path)) {
        report(run, "Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source,
               "the path leads outside the destination directory");
        return Copied::failed;
    }
    dos::File from;
    dos::Opened opened = dos::open_source(source, from);
    if (opened == dos::Opened::missing) {
        report(run, "Can't\a copy file %s: %s\n", "Can't copy file %s: %s\n", source, dos::error_text());
        return Copied::failed;
    }
    // Kept, since making the directories sets the error anew.
    std::string open_failure = opened == dos::Opened::failed ? dos::error_text() : std::string();
    std::string destination = join_destination(run.destination_dir, entry.path);
    std::size_t last_backslash = destination.rfind('\\');
    std::string directory = destination.substr(0, last_backslash == std::string::npos ? 0 : last_backslash);
    const std::string copying = "Copying " + entry.path + "...";
    if (!make_directory_chain(run, directory)) {
        dos::close_file(from);
        write_log(run, copying + formatted("Couldn't create directory %s: %s\n", run.last_directory.path.c_str(),
                                           run.last_directory.reason.c_str()));
        return Copied::no_directory;
    }
    if (opened == dos::Opened::failed) {
        report(run, "Couldn't\a read %s: %s\n", "Couldn't read %s: %s\n", source, open_failure);
        return Copied::failed;
    }

    Copied copied = replace_target(run, copying, from, destination);
    dos::close_file(from);
    return copied;
}

bool make_directory_chain(Installation& run, const std::string& directory) {
    LastDirectory& last = run.last_directory;
    if (directory == last.path) return !last.failed;
    for (std::size_t at = 0; at <= directory.size(); ++at) {
        if (at < directory.size() && directory[at] != '\\') continue;
        std::string prefix = directory.substr(0, at);
        if (prefix.empty() || prefix.back() == '\\' || prefix.back() == ':') continue;
        if (dos::make_directory(prefix) != dos::MadeDirectory::no_parent) continue;
        std::string reason = dos::error_text();
        run.console.show(formatted("Couldn't create directory %s: %s\n", prefix.c_str(), reason.c_str()));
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

// The file list of programs.dat and the walk over the distribution disks,
// each accepted only by its volume label.
#include "installer.h"

namespace {

// Disk numbers are kept as characters, since they are compared directly with the mark of a list
// line and with a character of the volume label.
constexpr char first_disk = '1';
constexpr char last_disk = '7';

std::string without_line_end(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

void trace_entry(Services& services, Installation& run, const FileEntry& entry) {
    services.terminal.show(formatted("%c:%s, flags: %lX, selection: %lX, selected: %X\n", entry.disk, entry.path.c_str(),
                               static_cast<unsigned long>(widened_flags(entry.flags)),
                               static_cast<unsigned long>(run.selection),
                               is_selected(run.selection, entry.flags) ? 1U : 0U));
}

// Waits until the disk in the source drive carries the label of the wanted
// disk: the expected name, a blank and the disk's number.
Stage ask_for_disk(Services& services, Installation& run, char disk) {
    services.terminal.show(formatted("\nInsert Quillnet distribution disk %c in drive %c:.\nPress any key to continue.\n",
                               disk, run.source_drive));
    for (;;) {
        if (!services.terminal.wait_for_key()) return Stage::end_of_input;
        // Reading the label also drops what the dos layer remembers of the drives, so a changed
        // disk is looked at afresh. A drive without a label gives an empty name and the number '
        // ', which leads to another prompt.
        std::string label = read_volume_label(services, run.source_drive).value_or("");
        std::size_t blank = label.find(' ');
        std::string name = label.substr(0, blank);
        // Only the character behind the first blank counts: "QUILLNET 3" gives the name "QUILLNET"
        // and the number '3'.
        char number = blank != std::string::npos && blank + 1 < label.size() ? label[blank + 1] : ' ';
        if (number == disk && name == run.expected_label) {
            services.terminal.show("\n");
            return Stage::go_on;
        }
        services.terminal.show(formatted("\nThe disk in the source drive has a volume label of %s %c, which is not\n",
                                   name.c_str(), number));
        services.terminal.show(formatted("the label INSTALL expected (%s %c)\n", run.expected_label.c_str(), disk));
        services.terminal.show(formatted("Please check that it is disk number %c of the distribution disks.\n", disk));
        services.terminal.show("Press any key when ready\n");
    }
}

}  // namespace

Stage read_file_list(Services& services, Installation& run) {
    auto lines = read_distribution_lines(services, run, "programs.dat");
    if (!lines) return Stage::refused;
    take_file_list(run, *lines);
    return Stage::go_on;
}

void take_file_list(Installation& run, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    run.expected_label = without_line_end(lines.front());
    // The comparison in ask_for_disk is exact, and only this side is put into capitals.
    for (char& c : run.expected_label)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // front() is valid because split_lines yields no empty strings; a blank line still holds
        // its '\n'.
        if (line.front() == '#') continue;
        DataLine parsed = parse_data_line(line);
        run.file_table.push_back({parsed.text, parsed.flags, parsed.mark});
    }
}

Stage install_files(Services& services, Installation& run) {
    Copied last = Copied::copied;
    for (char disk = first_disk; disk <= last_disk && last != Copied::no_directory; ++disk) {
        bool asked = false;
        for (const auto& entry : run.file_table) {
            // Traced before the filter, so an entry shows up once for each disk pass.
            if (run.options.debug_mode) trace_entry(services, run, entry);
            if (entry.disk != disk || !is_selected(run.selection, entry.flags)) continue;
            // The disk is asked for at its first selected file, so a disk with nothing to copy is
            // not requested at all.
            if (!asked) {
                Stage ended = run.options.unattended ? find_disk(services, run, disk) : ask_for_disk(services, run, disk);
                if (ended != Stage::go_on) return ended;
                asked = true;
            }
            last = copy_file(services, run, entry);
            if (last != Copied::copied) ++run.failed_files;
        }
    }
    // Files that failed do not change this result; they are counted in run.failed_files.
    return Stage::go_on;
}

std::optional<std::string> read_volume_label(Services& services, char drive) {
    auto label = dos::volume_label(services.disks, drive);
    // A label read as "QUILLNET. 3" becomes "QUILLNET 3", which ask_for_disk can split at the
    // blank.
    if (label) remove_char(*label, '.');
    return label;
}

void remove_char(std::string& text, char c) { std::erase(text, c); }

// The file list of programs.dat and the walk over the distribution disks,
// each accepted only by its volume label.
#include "installer.h"

#include <cstdio>

std::vector<FileEntry> file_table;
std::string expected_label;

namespace {

constexpr char first_disk = '1';
constexpr char last_disk = '7';

std::string without_line_end(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

void trace_entry(const FileEntry& entry) {
    std::printf("%c:%s, flags: %lX, selection: %lX, selected: %X\n", entry.disk, entry.path.c_str(),
                static_cast<unsigned long>(widened_flags(entry.flags)), static_cast<unsigned long>(selection),
                is_selected(entry.flags) ? 1U : 0U);
}

// Waits until the disk in the source drive carries the label of the wanted
// disk: the expected name, a blank and the disk's number.
void ask_for_disk(char disk) {
    std::printf("\nInsert Quillnet distribution disk %c in drive %c:.\nPress any key to continue.\n", disk,
                source_drive);
    for (;;) {
        if (!dos::wait_for_key()) abort_at_end_of_input();
        std::string label = read_volume_label(source_drive).value_or("");
        std::size_t blank = label.find(' ');
        std::string name = label.substr(0, blank);
        char number = blank != std::string::npos && blank + 1 < label.size() ? label[blank + 1] : ' ';
        if (number == disk && name == expected_label) {
            std::fputs("\n", stdout);
            return;
        }
        std::printf("\nThe disk in the source drive has a volume label of %s %c, which is not\n", name.c_str(),
                    number);
        std::printf("the label INSTALL expected (%s %c)\n", expected_label.c_str(), disk);
        std::printf("Please check that it is disk number %c of the distribution disks.\n", disk);
        std::fputs("Press any key when ready\n", stdout);
    }
}

}  // namespace

void read_file_list() {
    std::vector<std::string> lines = read_distribution_lines("programs.dat");
    if (lines.empty()) return;
    expected_label = without_line_end(lines.front());
    for (char& c : expected_label)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].front() == '#') continue;
        DataLine parsed = parse_data_line(lines[i]);
        file_table.push_back({parsed.text, parsed.flags, parsed.mark});
    }
}

void install_files() {
    int status = 0;
    for (char disk = first_disk; disk <= last_disk && status == 0; ++disk) {
        bool asked = false;
        for (const auto& entry : file_table) {
            if (debug_mode) trace_entry(entry);
            if (entry.disk != disk || !is_selected(entry.flags)) continue;
            if (!asked) {
                ask_for_disk(disk);
                asked = true;
            }
            status = copy_file(entry);
        }
    }
}

std::optional<std::string> read_volume_label(char drive) {
    auto label = dos::volume_label(drive);
    if (label) remove_char(*label, '.');
    return label;
}

void remove_char(std::string& text, char c) { std::erase(text, c); }

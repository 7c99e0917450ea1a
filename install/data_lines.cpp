// The lines of the two data files of the first disk, question.dat and
// programs.dat, as their readers take them apart.
#include "installer.h"

#include <cstdlib>

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::vector<std::string>> read_distribution_lines(Services& services, Installation& run, const char* file_name) {
    std::string name = std::string(1, run.source_drive) + ":" + file_name;
    auto content = dos::read_text_file(services.disks, name);
    if (!content) {
        report_system_error(services, content.error());
        return std::nullopt;
    }
    return split_lines(*content);
}

std::vector<std::string> split_lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, end - start));
        start = end;
    }
    return lines;
}

// data-line: text-without-tab [ "\t" white* hex-number [ white* mark ] ]
DataLine parse_data_line(const std::string& whole_line) {
    // A NUL byte ends the line, as for the C string the data files were
    // always parsed from; a name behind it must not reach the file system.
    const std::string line = whole_line.substr(0, whole_line.find('\0'));
    DataLine parsed;
    std::size_t tab = line.find('\t');
    if (tab == 0) return parsed;
    parsed.text = line.substr(0, tab);
    if (tab == std::string::npos) return parsed;
    const char* number = line.c_str() + tab;
    char* after = nullptr;
    unsigned long value = std::strtoul(number, &after, 16);
    if (after == number) return parsed;
    parsed.flags = static_cast<std::uint16_t>(value);
    while (is_white(*after)) ++after;
    parsed.mark = *after;
    return parsed;
}

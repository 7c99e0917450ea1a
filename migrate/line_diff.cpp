#include "line_diff.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t context = 3;

// The lines of text, each with its line end (the last one may lack it).
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

void append_line(std::string& out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

// "start,count" of a hunk's range, counted from 1; a count of one is left
// out, as diff does.
std::string range_text(std::size_t first, std::size_t count) {
    std::string start = std::to_string(count == 0 ? first : first + 1);
    return count == 1 ? start : start + "," + std::to_string(count);
}

}  // namespace

std::string line_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                      std::string_view new_label) {
    const std::vector<std::string_view> old_lines = lines_of(old_text);
    const std::vector<std::string_view> new_lines = lines_of(new_text);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < old_lines.size() && i < new_lines.size(); ++i)
        if (old_lines[i] != new_lines[i]) changed.push_back(i);
    if (changed.empty()) return "";

    std::string out = "--- " + std::string(old_label) + "\n+++ " + std::string(new_label) + "\n";
    std::size_t next = 0;
    while (next < changed.size()) {
        // A hunk takes every change whose context touches the one before.
        std::size_t last = next;
        while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * context + 1) ++last;
        std::size_t first_line = changed[next] >= context ? changed[next] - context : 0;
        std::size_t end_line = std::min(old_lines.size(), changed[last] + context + 1);
        std::size_t count = end_line - first_line;
        out += "@@ -" + range_text(first_line, count) + " +" + range_text(first_line, count) + " @@\n";
        std::size_t change = next;
        for (std::size_t i = first_line; i < end_line;) {
            if (change > last || changed[change] != i) {
                append_line(out, ' ', old_lines[i++]);
                continue;
            }
            // A run of changed lines: all old ones, then all new ones.
            std::size_t run_end = i;
            while (change <= last && changed[change] == run_end) ++change, ++run_end;
            for (std::size_t j = i; j < run_end; ++j) append_line(out, '-', old_lines[j]);
            for (std::size_t j = i; j < run_end; ++j) append_line(out, '+', new_lines[j]);
            i = run_end;
        }
        next = last + 1;
    }
    return out;
}

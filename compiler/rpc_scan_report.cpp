/*
 * Builds an error report as one string, leaving the writing to the caller.
 */
#include "rpc_scan_report.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace {

// A tab at byte index i stands for 8 - i mod 4 columns in both report lines.
std::size_t tab_width(std::size_t index) { return 8 - index % 4; }

}  // namespace

std::string error_report(const ScannedLine& at, std::string_view message) {
    std::string report;
    for (std::size_t i = 0; i < at.line.size(); ++i) {
        // The width follows the byte index, not the column reached: a tab at index 1 becomes 7
        // spaces.
        if (at.line[i] == '\t')
            report.append(tab_width(i), ' ');
        else
            report += at.line[i];
    }
    // Same widths as above keep the carets aligned: "a", tab, "b" taken gives 1 + 7 + 1 = 9
    // carets.
    for (std::size_t i = 0; i < at.taken.size(); ++i)
        report.append(at.taken[i] == '\t' ? tab_width(i) : 1, '^');
    report += '\n';
    report += at.input_name ? *at.input_name : std::string_view("(null)");
    report += ", line ";
    report += std::to_string(at.line_number);
    report += ": ";
    report += message;
    report += '\n';
    return report;
}

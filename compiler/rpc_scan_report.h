// The text of an error report: the line the scanner stopped in, with a
// line of carets under what it took, then the place and the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What an error report shows of the scanner's place in the input.
struct ScannedLine {
    // The line read last, or a 1023-byte piece of a longer one, up to its
    // first NUL byte; its line end included when it has one.
    std::string_view line;
    // The bytes from the start of the line buffer to where scanning stopped.
    // A "#" or "%" line does not move that point, so behind a short such
    // line these are bytes that the line scanned before it left there.
    std::string_view taken;
    int line_number = 0;
    std::optional<std::string_view> input_name;
};

// The line with its tabs widened, a line of carets under the bytes taken,
// then the place and the message, each line ended.
std::string error_report(const ScannedLine& at, std::string_view message);

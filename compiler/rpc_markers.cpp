/*
 * Turns cpp's line markers into "#line" directives. The parser resolves the escapes in a file name
 * and line_directive puts them back, so a name keeps its meaning on the way through. scanner_text
 * feeds an output already held whole to the header's builder, whose add_line calls the one and
 * then the other.
 */
#include "rpc_markers.h"

#include <algorithm>
#include <climits>

namespace {

constexpr bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_white_space(text[at])) ++at;
    return at;
}

// The number the way the C library's conversion reads it: an optional
// sign, then digits; no digits give 0. Clamped to the range of an int.
long long marker_number(std::string_view text, std::size_t at) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    // Digits stop counting once value passes INT_MAX, so a long number cannot overflow it:
    // 99999999999 stops at 9999999999 and is clamped to 2147483647.
    for (; at < text.size() && is_digit(text[at]); ++at)
        if (value <= INT_MAX) value = value * 10 + (text[at] - '0');
    value = negative ? -value : value;
    return std::clamp<long long>(value, INT_MIN + 1LL, INT_MAX);
}

}  // namespace

std::optional<LineMarker> parse_line_marker(std::string_view rest) {
    std::size_t at = skip_white_space(rest, 0);
    LineMarker marker;
    marker.number = marker_number(rest, at);
    while (at < rest.size() && is_digit(rest[at])) ++at;
    // marker_number moved only its own copy of at, so a signed number leaves at on the sign and
    // fails the quote test.
    at = skip_white_space(rest, at);
    if (at >= rest.size() || rest[at] != '"') return std::nullopt;
    for (++at; at < rest.size() && rest[at] != '"'; ++at) {
        if (rest[at] == '\n' || rest[at] == '\0') return std::nullopt;
        // Any other backslash stays in the name: \t remains two characters.
        if (rest[at] == '\\' && at + 1 < rest.size() && (rest[at + 1] == '\\' || rest[at + 1] == '"'))
            ++at;
        marker.file_name += rest[at];
    }
    if (at >= rest.size()) return std::nullopt;
    return marker;
}

std::string line_directive(std::string_view number, std::string_view file_name) {
    std::string directive = "#line ";
    directive.append(number).append(" \"");
    for (char c : file_name) {
        if (c == '\\' || c == '"') directive += '\\';
        directive += c;
    }
    directive += '"';
    return directive;
}

std::string scanner_text(std::string_view cpp_output, const std::optional<std::string>& stdin_name) {
    ScannerTextBuilder<TextSink<std::string>> builder{stdin_name, {}, {}};
    builder.text.text.reserve(cpp_output.size());
    builder.add(cpp_output);
    builder.finish();
    // A member of a local is not moved implicitly; without std::move the whole text would be
    // copied.
    return std::move(builder.text.text);
}

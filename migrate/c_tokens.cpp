/*
 * Walks the source once from left to right, choosing at each offset whether to step over the text
 * there or cut a token from it. Two helpers return the offset where a literal or a directive ends,
 * and the main loop goes on from there. A flag kept by the loop tells whether a # can open a
 * directive. The tokens are views into the source, so its text must outlive them.
 */
#include "c_tokens.h"

namespace {

bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// The offset just past a literal that opens with quote at position at.
std::size_t end_of_literal(std::string_view source, std::size_t at, char quote) {
    std::size_t i = at + 1;
    while (i < source.size() && source[i] != quote && source[i] != '\n') i += source[i] == '\\' ? 2 : 1;
    // An escape in the last byte can carry i past the end, hence the comparison and the fixed
    // upper bound.
    return i < source.size() ? i + 1 : source.size();
}

// The offset of the line end that closes a directive starting at at,
// following backslash continuations and skipping its comments.
std::size_t end_of_directive(std::string_view source, std::size_t at) {
    std::size_t i = at;
    while (i < source.size()) {
        if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\n') {
            i += 2;
        } else if (source.substr(i, 2) == "/*") {
            std::size_t close = source.find("*/", i + 2);
            i = close == std::string_view::npos ? source.size() : close + 2;
        } else if (source[i] == '\n') {
            // The line end itself is not passed, so c_tokens sees it and sets line_start for the
            // next line.
            return i;
        } else {
            ++i;
        }
    }
    return i;
}

}  // namespace

std::vector<CToken> c_tokens(std::string_view source) {
    std::vector<CToken> tokens;
    bool line_start = true;  // only blanks since the last line end
    std::size_t i = 0;
    while (i < source.size()) {
        char c = source[i];
        if (c == '\n') {
            line_start = true;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (source.substr(i, 2) == "/*") {
            std::size_t close = source.find("*/", i + 2);
            i = close == std::string_view::npos ? source.size() : close + 2;
        } else if (source.substr(i, 2) == "//") {
            std::size_t end = source.find('\n', i);
            i = end == std::string_view::npos ? source.size() : end;
        } else if (c == '#' && line_start) {
            i = end_of_directive(source, i);
        } else if (c == '"' || c == '\'') {
            i = end_of_literal(source, i, c);
            line_start = false;
        } else if (is_identifier_char(c)) {
            // A digit may also start the run: 0x1F is one token, while 1.5 gives three.
            std::size_t start = i;
            while (i < source.size() && is_identifier_char(source[i])) ++i;
            tokens.push_back({source.substr(start, i - start), start});
            line_start = false;
        } else {
            tokens.push_back({source.substr(i, 1), i});
            ++i;
            line_start = false;
        }
    }
    return tokens;
}

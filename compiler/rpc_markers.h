// cpp's line markers and the text the scanner reads: cpp's output with its
// markers in the "#line" form, built as the output arrives, or compared
// with a text it is expected to be.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A line marker: the line number and the file name it gives.
struct LineMarker {
    long long number = 0;   // clamped to the range of an int
    std::string file_name;  // with the escapes resolved; empty for ""
};

// Parses what follows the start of a line marker ("#" in cpp's output,
// "#line" in the scanner's text): white space, a decimal number (a sign is
// taken by the conversion but not stepped over; no digits give 0), white
// space, and the file name in double quotes, in which \\ and \" stand for
// a backslash and a double quote. Anything after the closing quote is
// ignored. Nothing when the opening or the closing quote is missing; the
// name ends at a line end too.
std::optional<LineMarker> parse_line_marker(std::string_view rest);

// The "#line" form of a line marker as the scanner reads it.
std::string line_directive(std::string_view number, std::string_view file_name);

// Rewrites cpp's output for the scanner: each of cpp's line markers
// ('#' ' ' digits ...) becomes a "#line" directive without cpp's flags;
// every other byte stays. When stdin_name is set, the name "<stdin>" in a
// marker is replaced by it.
std::string scanner_text(std::string_view cpp_output,
                         const std::optional<std::string>& stdin_name = std::nullopt);

// ---- Building the scanner's text ----------------------------------------------
//
// Shared by every way cpp's output is read (rpc_cpp.cpp, rpc_early.cpp).

// cpp's own markers: '#' ' ' and a digit.
inline bool is_cpp_marker(std::string_view line) {
    return line.size() > 2 && line[0] == '#' && line[1] == ' ' && line[2] >= '0' && line[2] <= '9';
}

inline std::string_view marker_number_text(std::string_view line) {
    std::size_t end = 2;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    return line.substr(2, end - 2);
}

inline void hold(std::string& held, std::string_view piece) { held += piece; }

// Where the scanner's text goes as it is made. With an expected text, the
// pieces are only compared with it as long as they match it, so that a
// text that turns out to be the expected one is never held twice.
template <typename Held>
struct TextSink {
    Held text;
    std::string_view expected;
    std::size_t matched = 0;     // of expected, while the text is its start
    bool diverged = true;        // the text is held in text

    void append(std::string_view piece) {
        if (!diverged && expected.substr(matched, piece.size()) == piece) {
            matched += piece.size();
            return;
        }
        diverge();
        hold(text, piece);
    }
    // From here on the text is held, starting with what matched so far.
    void diverge() {
        if (diverged) return;
        hold(text, expected.substr(0, matched));
        diverged = true;
    }
    bool is_expected() const { return !diverged && matched == expected.size(); }
};

template <typename Sink>
void add_line(Sink& text, std::string_view line, const std::optional<std::string>& stdin_name) {
    std::optional<LineMarker> marker;
    if (is_cpp_marker(line)) marker = parse_line_marker(line.substr(1));
    if (!marker) {
        text.append(line);
        return;
    }
    if (stdin_name && marker->file_name == "<stdin>") marker->file_name = *stdin_name;
    text.append(line_directive(marker_number_text(line), marker->file_name));
    if (line.ends_with('\n')) text.append("\n");
}


// Adds whole lines of cpp's output to the text. Only a line that starts
// with '#' can change, so the lines between two of them are added in one
// piece.
template <typename Sink>
void add_lines(Sink& text, std::string_view lines, const std::optional<std::string>& stdin_name) {
    while (!lines.empty()) {
        bool directive = lines.front() == '#';
        std::size_t end = directive ? lines.find('\n') : lines.find("\n#");
        std::size_t taken = end == std::string_view::npos ? lines.size() : end + 1;
        if (directive)
            add_line(text, lines.substr(0, taken), stdin_name);
        else
            text.append(lines.substr(0, taken));
        lines.remove_prefix(taken);
    }
}

// Makes the scanner's text from cpp's output as it arrives, so that cpp's
// own text is never held as well. Only whole lines reach the sink until
// finish, which adds the last line if it has no line end.
template <typename Sink>
struct ScannerTextBuilder {
    std::optional<std::string> stdin_name;
    Sink text;
    std::string partial;  // the start of a line whose end has not come yet

    void add(std::string_view chunk) {
        if (!partial.empty()) {
            std::size_t end = chunk.find('\n');
            std::size_t taken = end == std::string_view::npos ? chunk.size() : end + 1;
            partial.append(chunk.substr(0, taken));
            chunk.remove_prefix(taken);
            if (end == std::string_view::npos) return;
            add_lines(text, partial, stdin_name);
            partial.clear();
        }
        std::size_t last = chunk.rfind('\n');
        std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
        add_lines(text, chunk.substr(0, whole), stdin_name);
        partial.assign(chunk.substr(whole));
    }

    // The last line, if it has no line end.
    void finish() {
        add_lines(text, partial, stdin_name);
        partial.clear();
    }
};

template <typename Held>
TextSink<Held> sink_expecting(Held held, std::optional<std::string_view> expected) {
    TextSink<Held> sink{std::move(held), {}, 0, true};
    if (expected) {
        sink.expected = *expected;
        sink.diverged = false;
    }
    return sink;
}


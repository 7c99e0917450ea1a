// The installer's console: the screen, the error stream and the keyboard,
// apart from the file system. The program uses the process's own streams;
// a test hands in a scripted one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How reading a line ended: with a line; with the end of the input before
// its first character (or a failed read); or with more than
// longest_answer characters and no line end.
enum class Input { line, ended, too_long };
constexpr std::size_t longest_answer = 65536;

struct Console {
    std::function<void(std::string_view)> show;        // standard output, at once
    std::function<void(std::string_view)> show_error;  // standard error
    // One line without its line end.
    std::function<Input(std::string&)> read_line;
    // Waits for one key without echo (function 08h); false at the end of
    // the input. Keys typed before the wait do not count.
    std::function<bool()> wait_for_key;
    // Why something shown could not be written, once that has happened.
    std::function<std::optional<std::string>()> screen_failure;
};

// The process's standard input, output and error; the key wait puts a
// terminal into single-key mode for its duration.
Console standard_console();

// The text printf would write for the format and values.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

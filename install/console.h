// The installer's console: the screen, the error stream and the keyboard,
// apart from the file system. The program uses the process's own streams;
// a test hands in a scripted one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct Console {
    std::function<void(std::string_view)> show;        // standard output, at once
    std::function<void(std::string_view)> show_error;  // standard error
    // One line without its line end; false when the input ends before its
    // first character or the read fails.
    std::function<bool(std::string&)> read_line;
    // Waits for one key without echo (function 08h); false at the end of
    // the input. Keys typed before the wait do not count.
    std::function<bool()> wait_for_key;
};

// The process's standard input, output and error; the key wait puts a
// terminal into single-key mode for its duration.
Console standard_console();

// The text printf would write for the format and values.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

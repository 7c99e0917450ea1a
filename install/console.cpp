#include "console.h"

#include "interrupts.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Read { more, end, failed };

// Reads more input into `pending_input`: what was read but not yet taken.
// Lines and keys are read through it alike, so neither takes the other's
// bytes.
Read read_more(std::string& pending_input) {
    char block[4096];
    ssize_t count;
    do count = read(STDIN_FILENO, block, sizeof block);
    while (count < 0 && errno == EINTR);
    if (count < 0) return Read::failed;
    if (count == 0) return Read::end;
    pending_input.append(block, static_cast<std::size_t>(count));
    return Read::more;
}

// Writes all of the text; the error number when that failed.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t count = write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// A stream that never ends a line (/dev/zero, an endless answer) ends the
// reading once the line is longer than any answer can be.
Input read_line(std::string& pending_input, std::string& line) {
    std::size_t end;
    while ((end = pending_input.find('\n')) == std::string::npos) {
        if (pending_input.size() > longest_answer) {
            pending_input.clear();
            return Input::too_long;
        }
        Read read = read_more(pending_input);
        if (read != Read::more) {
            // A last line without a line end counts, unless the read failed.
            line = std::move(pending_input);
            pending_input.clear();
            return !line.empty() && read == Read::end ? Input::line : Input::ended;
        }
    }
    if (end > longest_answer) {
        pending_input.erase(0, end + 1);
        return Input::too_long;
    }
    line = pending_input.substr(0, end);
    pending_input.erase(0, end + 1);
    return Input::line;
}

// One key from a terminal in single-key mode, with whatever was typed
// before the wait thrown away.
bool read_key_from_terminal(std::string& pending_input, const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    pending_input.clear();
    interrupts::enter_key_mode(saved, raw);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    // The bytes of one key (an arrow key sends several) come in one read.
    char key[64];
    ssize_t count;
    do count = read(STDIN_FILENO, key, sizeof key);
    while (count < 0 && errno == EINTR);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    interrupts::leave_key_mode();
    return count > 0;
}

bool wait_for_key(std::string& pending_input) {
    termios saved;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0)
        return read_key_from_terminal(pending_input, saved);
    if (pending_input.empty() && read_more(pending_input) != Read::more) return false;
    pending_input.erase(0, 1);
    return true;
}

}  // namespace

Console standard_console() {
    auto pending_input = std::make_shared<std::string>();
    auto screen_error = std::make_shared<int>(0);
    return {
        [screen_error](std::string_view text) {
            if (int error = write_all(STDOUT_FILENO, text); error != 0 && *screen_error == 0) *screen_error = error;
        },
        [](std::string_view text) { write_all(STDERR_FILENO, text); },
        [pending_input](std::string& line) { return read_line(*pending_input, line); },
        [pending_input] { return wait_for_key(*pending_input); },
        [screen_error]() -> std::optional<std::string> {
            if (*screen_error == 0) return std::nullopt;
            return std::string(std::strerror(*screen_error));
        },
    };
}

std::string formatted(const char* format, ...) {
    va_list values;
    va_start(values, format);
    va_list again;
    va_copy(again, values);
    int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

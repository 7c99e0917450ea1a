#include "rpc_lines.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "rpc_markers.h"
#include "rpc_run.h"

std::optional<std::string> input_name;
char line_buffer[line_buffer_size];
std::size_t line_length = 0;
bool line_cut = false;
int line_number = 0;

namespace {

// The pass's whole text: handed over by the driver, or read from in_file
// at the first fetch. Token texts are views into it, so it stays as it is
// until the next pass's text replaces it. Lines are cut from it piece by
// piece into line_buffer; text_position is where the next piece starts and
// line_start where the one in line_buffer started.
std::string text_read_from_file;
std::string_view pass_text;
bool text_ready = false;
std::size_t text_position = 0;
std::size_t line_start = 0;
// Where a text that grows while it is read gets more; none for a whole text
// and once the growing one has ended.
MoreText more_text = nullptr;

// Whether more text is there to read after text_position, asking a growing
// text for more when all of it has been read.
bool text_left() {
    while (text_position >= pass_text.size()) {
        if (more_text == nullptr) return false;
        if (!more_text(pass_text)) {
            more_text = nullptr;
            return false;
        }
    }
    return true;
}

// Reads what is left of in_file (nothing without one; a read error ends
// the text where it occurred).
void read_text_from_file() {
    text_read_from_file.clear();
    if (in_file != nullptr) {
        // A file's size is known: room for all of it and the last, short
        // read, so that the text is never moved while it is read.
        constexpr std::size_t chunk = 1 << 16;
        struct stat info {};
        long at = std::ftell(in_file);
        if (fstat(fileno(in_file), &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && info.st_size > at)
            text_read_from_file.reserve(static_cast<std::size_t>(info.st_size - at) + chunk);
        for (;;) {
            std::size_t old_size = text_read_from_file.size();
            text_read_from_file.resize(old_size + chunk);
            std::size_t got = std::fread(text_read_from_file.data() + old_size, 1, chunk, in_file);
            text_read_from_file.resize(old_size + got);
            if (got < chunk) break;
        }
    }
    pass_text = text_read_from_file;
}

// Takes the rest of a line whose first 1023 bytes read_line put into
// line_buffer, up to and including its line end.
std::string_view take_rest_of_line() {
    constexpr std::size_t none = std::string_view::npos;
    std::string_view rest = pass_text.substr(text_position);
    std::size_t newline = rest.find('\n');
    rest = rest.substr(0, newline == none ? none : newline + 1);
    text_position += rest.size();
    return rest;
}

// Where passed-through text goes, and a copy of it, if anywhere. Only the
// thread that reads the text (the main one) writes and reads them.
std::FILE* pass_through_stream = stdout;
std::string* pass_through_record = nullptr;

// Writes a piece of a "%" line to the output.
void pass_through(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), pass_through_stream);
    if (pass_through_record != nullptr) pass_through_record->append(text);
}

// Takes the rest of the line that read_line cut and passes it through;
// only steps over it when write is false. A NUL byte ends what is
// written, as it ends a line for the scanner.
void copy_rest_of_line(bool write) {
    std::string_view rest = take_rest_of_line();
    if (write) pass_through(rest.substr(0, rest.find('\0')));
}

}  // namespace

void set_line_text(std::string_view text, MoreText more) {
    pass_text = text;
    text_ready = true;
    more_text = more;
}

void reset_lines() {
    std::memset(line_buffer, 0, sizeof line_buffer);
    line_number = 0;
    line_length = 0;
    line_cut = false;
    text_ready = false;
    text_position = 0;
    line_start = 0;
    more_text = nullptr;
}

bool read_line() {
    if (!text_ready) {
        read_text_from_file();
        text_ready = true;
    }
    line_length = 0;
    line_cut = false;
    if (!text_left()) return false;
    constexpr std::size_t room = line_buffer_size - 1;
    const char* start = pass_text.data() + text_position;
    std::size_t take = std::min(room, pass_text.size() - text_position);
    if (const void* newline = std::memchr(start, '\n', take); newline != nullptr)
        take = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
    std::memcpy(line_buffer, start, take);
    line_buffer[take] = '\0';
    line_start = text_position;
    text_position += take;
    line_length = take;
    line_cut = take == room && line_buffer[room - 1] != '\n';
    if (line_number < INT_MAX) ++line_number;
    return true;
}

std::string_view text_at(int at, std::size_t length) {
    return pass_text.substr(line_start + static_cast<std::size_t>(at), length);
}

void read_text_to_its_end() {
    while (more_text != nullptr && more_text(pass_text)) {}
    more_text = nullptr;
}

// line_directive: "#line" number "\"" name "\"" anything. The directive is
// read whole, however long its name; false for a bad one, whose report
// shows the first piece of it.
bool take_line_directive() {
    if (std::strncmp(line_buffer, "#line", 5) != 0) return false;
    std::string line(line_buffer, line_length);
    if (line_cut) line += take_rest_of_line();
    std::optional<LineMarker> marker = parse_line_marker(std::string_view(line).substr(5));
    if (!marker) return false;
    if (marker->file_name.empty())
        input_name.reset();
    else
        input_name = std::move(marker->file_name);
    line_number = static_cast<int>(marker->number - 1);
    return true;
}

void pass_text_through_to(std::FILE* stream) { pass_through_stream = stream; }

void record_pass_through(std::string* record) { pass_through_record = record; }

void pass_through_line() {
    std::string_view text(line_buffer + 1);
    pass_through(text);
    bool ended_at_nul = 1 + text.size() < line_length;
    if (line_cut) copy_rest_of_line(!ended_at_nul);
}

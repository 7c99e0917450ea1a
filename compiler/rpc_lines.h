// The pass's text as the scanner reads it: cut into lines and 1023-byte
// pieces of longer lines, as the C library's line reader does, with the
// "#line" directives and the "%" lines, which the scanner does not scan,
// taken here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The name shown in error messages, set by the driver for each pass and
// replaced by "#line" directives; empty optional after a "#line" with an
// empty file name (shown as "(null)").
extern std::optional<std::string> input_name;

// The line read last, NUL-terminated; the bytes that read_line put there,
// and whether it cut a longer line there (the rest is still to be read).
inline constexpr int line_buffer_size = 1024;
extern char line_buffer[line_buffer_size];
extern std::size_t line_length;
extern bool line_cut;
extern int line_number;  // lines read so far

// Where a text that grows while it is read gets its next part: called with
// the view of the text whenever all of it has been read, it sets the view
// to the text as it is now (the same bytes at the same place and more
// after them, ending at a line end or at the end of the input) and returns
// true, or false when nothing more will come.
using MoreText = bool (*)(std::string_view& text);

// The pass's text: handed over whole, or growing, or else read from
// in_file at the first read_line. Token texts are views into it, so the
// caller keeps it unchanged until the next reset.
void set_line_text(std::string_view text, MoreText more = nullptr);
// Back to the start of a run: no text, no line read.
void reset_lines();

// Reads the next line, or a 1023-byte piece of a longer one, with its line
// end into line_buffer, NUL-terminated like the C library's line reader
// does (a NUL byte in the line thus ends what is scanned of it); false at
// the end of the input.
bool read_line();
// The bytes of line_buffer from index at on, as a view into the pass's
// text, which holds the same bytes and lasts as long as the records.
std::string_view text_at(int at, std::size_t length);
// Lets a growing text come to its end.
void read_text_to_its_end();

// Takes the "#line" directive in line_buffer; false for a bad one.
bool take_line_directive();
// Where the text of "%" lines goes: the output of the pass that reads.
void pass_text_through_to(std::FILE* stream);
// While record is set, every text passed through from a "%" line is also
// appended to it; nullptr stops that.
void record_pass_through(std::string* record);
// Copies the "%" line in line_buffer, without its "%", to the output: the
// whole line, however long, counted as one line.
void pass_through_line();

// Token scanner over the preprocessed input, and the report of an error
// found in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rpc_lines.h"

// The numbers are fixed. ORDER TokenKind: token_table in rpc_scan.cpp has
// one row per kind in this order (what produces the kind and the word an
// error message names it by); static_asserts there check the order.
enum class TokenKind : std::int16_t {
    ident_or_number = 0,
    string_constant = 1,
    left_paren = 2,
    right_paren = 3,
    left_brace = 4,
    right_brace = 5,
    left_bracket = 6,
    right_bracket = 7,
    left_angle = 8,
    right_angle = 9,
    star = 10,
    comma = 11,
    equals = 12,
    colon = 13,
    semicolon = 14,
    kw_const = 15,
    kw_struct = 16,
    kw_union = 17,
    kw_switch = 18,
    kw_case = 19,
    kw_default = 20,
    kw_enum = 21,
    kw_typedef = 22,
    kw_int = 23,
    kw_short = 24,
    kw_long = 25,
    kw_unsigned = 26,
    kw_float = 27,
    kw_double = 28,
    kw_opaque = 29,
    kw_char = 30,
    kw_string = 31,
    kw_bool = 32,
    kw_void = 33,
    kw_program = 34,
    kw_version = 35,
    end_of_input = 36,
};

struct Token {
    TokenKind kind = TokenKind::end_of_input;
    // Identifiers, numbers, string constants, keywords: a view into the
    // pass's text (or the token table's keyword text), valid as long as the
    // pass's records.
    std::string_view text;
};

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
ScannedLine scanned_line();

// Reports an error in the input at the scanner's place and ends the run
// through abort_run. The message is complete, without a line end.
[[noreturn]] void syntax_error(std::string_view message);

// Returns the line state to the start of a run, so that the next read
// fetches the first line.
void reset_scanner_state();
// Hands the scanner the pass's whole text, to read instead of in_file; the
// caller keeps it unchanged until the next reset. Without it the scanner
// reads in_file to its end at the first fetch. Either way the text is cut
// into lines and 1023-byte pieces as a line reader would.
void set_scanner_text(std::string_view text);
// Hands the scanner the start of a text that grows while it is read, as
// set_scanner_text does with a whole one. An error report first lets the
// text come to its end, so that the source of the text has ended before
// anything is said.
void set_growing_scanner_text(std::string_view start, MoreText more);
// Empties the look-ahead. A pass that reads to its end leaves it
// empty; a harness that resumes after an aborted pass needs this.
void discard_pushed_back_token();

void read_token(Token& token);
void peek_token(Token& token);
// The token after the one peek_token shows, leaving both to be read.
void peek_second_token(Token& token);
bool accept_token(TokenKind kind, Token& token);
void expect_token(TokenKind kind, Token& token);
void expect_either(TokenKind kind1, TokenKind kind2, Token& token);
void expect_one_of_three(TokenKind kind1, TokenKind kind2, TokenKind kind3, Token& token);
void expect_value(Token& token);

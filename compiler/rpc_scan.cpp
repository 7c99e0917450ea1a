#include "rpc_scan.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "rpc_lines.h"
#include "rpc_output.h"

namespace {

// Where scanning continues in line_buffer.
int scan_position = 0;

// The tokens read ahead and not yet taken, the next one first: at most
// two, for the look-ahead of peek_second_token.
std::array<Token, 2> tokens_ahead;
int tokens_ahead_count = 0;
// Set once the input has ended, so that every later read answers the end
// again instead of scanning what is left in the buffer.
bool input_ended = false;

// The keywords of each length, so that a word is compared with those of
// its own length only. No two keywords are equal, so the order in which
// they are tried does not change which one matches.
constexpr std::size_t max_keywords_of_one_length = 8;
using KeywordsOfOneLength = std::array<const TokenRow*, max_keywords_of_one_length>;
constexpr auto keywords_by_length = [] {
    std::array<KeywordsOfOneLength, 9> table{};
    for (const TokenRow& row : token_table) {
        if (row.spelling != Spelling::keyword) continue;
        KeywordsOfOneLength& same_length = table[row.text.size()];
        std::size_t used = 0;
        while (same_length[used] != nullptr) ++used;
        same_length[used] = &row;
    }
    return table;
}();

// The kind of each punctuation byte; end_of_input for every other byte.
constexpr auto punctuation_kinds = [] {
    std::array<TokenKind, 256> table{};
    table.fill(TokenKind::end_of_input);
    for (const TokenRow& row : token_table)
        if (row.spelling == Spelling::punctuation)
            table[static_cast<unsigned char>(row.text[0])] = row.kind;
    return table;
}();

// Character classes cover the bytes 0 to 127 only; higher bytes are in none.
constexpr bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// One row per byte value: true for the letters, digits and '_'.
constexpr auto word_character_table = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] =
            is_letter(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '_';
    return table;
}();
bool is_word_character(char c) { return word_character_table[static_cast<unsigned char>(c)]; }

// What a byte can start, one row per byte value.
enum class ByteClass : std::uint8_t {
    none,         // no token starts with it
    line_end,     // the NUL that ends what is scanned of a line
    white_space,
    slash,        // a comment, when a '*' follows
    quote,        // a string constant
    number,       // '-' or a digit
    word,         // a letter or '_'
    punctuation,  // one of the thirteen punctuation bytes
};

constexpr auto byte_classes = [] {
    std::array<ByteClass, 256> table{};
    for (int c = 0; c < 256; ++c) {
        char byte = static_cast<char>(c);
        ByteClass& row = table[static_cast<std::size_t>(c)];
        if (c == 0)
            row = ByteClass::line_end;
        else if (is_white_space(byte))
            row = ByteClass::white_space;
        else if (byte == '/')
            row = ByteClass::slash;
        else if (byte == '"')
            row = ByteClass::quote;
        else if (byte == '-' || is_digit(byte))
            row = ByteClass::number;
        else if (is_letter(byte) || byte == '_')
            row = ByteClass::word;
        else if (punctuation_kinds[static_cast<std::size_t>(c)] != TokenKind::end_of_input)
            row = ByteClass::punctuation;
    }
    return table;
}();

ByteClass byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }


// Fetches lines until one holds text to scan; false at the end of the input.
bool fetch_line(bool in_comment) {
    for (;;) {
        if (!read_line()) return false;
        if (!in_comment && line_buffer[0] == '#') {
            if (!take_line_directive()) syntax_error("preprocessor error");
            continue;
        }
        if (!in_comment && line_buffer[0] == '%') {
            pass_through_line();
            continue;
        }
        scan_position = 0;
        return true;
    }
}

void scan_string_constant(Token& token) {
    const char* start = line_buffer + scan_position;
    const char* end = std::strchr(start + 1, '"');
    if (end == nullptr) syntax_error("unterminated string constant");
    token.kind = TokenKind::string_constant;
    token.text = text_at(scan_position, static_cast<std::size_t>(end + 1 - start));
    scan_position = static_cast<int>(end + 1 - line_buffer);
}

void scan_number(Token& token) {
    int end = scan_position + 1;
    if (line_buffer[scan_position] == '0' && line_buffer[end] == 'x') {
        for (++end; is_hex_digit(line_buffer[end]);) ++end;
    } else {
        while (is_digit(line_buffer[end])) ++end;
    }
    token.kind = TokenKind::ident_or_number;
    token.text = text_at(scan_position, static_cast<std::size_t>(end - scan_position));
    scan_position = end;
}

void scan_word(Token& token) {
    int end = scan_position;
    while (is_word_character(line_buffer[end])) ++end;
    // A keyword matches only as a whole word: the whole run of word
    // characters is compared with the keywords of its length.
    std::string_view word(line_buffer + scan_position, static_cast<std::size_t>(end - scan_position));
    scan_position = end;
    if (word.size() < keywords_by_length.size()) {
        for (const TokenRow* keyword : keywords_by_length[word.size()]) {
            if (keyword == nullptr) break;
            if (word[0] == keyword->text[0] && word == keyword->text) {
                token.kind = keyword->kind;
                token.text = keyword->text;
                return;
            }
        }
    }
    token.kind = TokenKind::ident_or_number;
    token.text = text_at(static_cast<int>(word.data() - line_buffer), word.size());
}

[[noreturn]] void illegal_character(char c) {
    std::string message = "illegal character in file: ";
    if (c >= 32 && c <= 126)
        message += c;
    else
        message += std::to_string(static_cast<int>(static_cast<signed char>(c)));
    syntax_error(message);
}

// Steps over a comment whose "/*" ends just before at, across lines
// (which are then comment text, whatever their first byte); false when
// the input ends inside it.
bool skip_comment(const char*& at) {
    for (;;) {
        while (*at != '\0' && !(at[0] == '*' && at[1] == '/')) ++at;
        if (*at != '\0') {
            at += 2;
            return true;
        }
        scan_position = static_cast<int>(at - line_buffer);
        if (!fetch_line(true)) return false;
        at = line_buffer;
    }
}

void scan_token(Token& token) {
    token.text = {};
    token.kind = TokenKind::end_of_input;
    if (input_ended) return;
    const char* at = line_buffer + scan_position;
    for (;;) {
        ByteClass kind = byte_class(*at);
        if (kind == ByteClass::white_space) {
            do ++at;
            while (byte_class(*at) == ByteClass::white_space);
        } else if (kind == ByteClass::line_end) {
            scan_position = static_cast<int>(at - line_buffer);
            if (!fetch_line(false)) {
                input_ended = true;
                return;
            }
            at = line_buffer;
        } else if (kind == ByteClass::slash && at[1] == '*') {
            at += 2;
            if (!skip_comment(at)) {
                input_ended = true;
                return;
            }
        } else {
            break;
        }
    }
    scan_position = static_cast<int>(at - line_buffer);
    switch (byte_class(*at)) {
    case ByteClass::quote: scan_string_constant(token); break;
    case ByteClass::number: scan_number(token); break;
    case ByteClass::word: scan_word(token); break;
    case ByteClass::punctuation:
        token.kind = punctuation_kinds[static_cast<unsigned char>(*at)];
        ++scan_position;
        break;
    default: illegal_character(*at);
    }
}

// The reports of a token of none of the kinds expected.
[[noreturn]] void expected_one(TokenKind kind) {
    syntax_error("expected '" + std::string(token_word(kind)) + "'");
}

[[noreturn]] void expected_two(TokenKind kind1, TokenKind kind2) {
    syntax_error("expected '" + std::string(token_word(kind1)) + "' or '" +
                 std::string(token_word(kind2)) + "'");
}

[[noreturn]] void expected_three(TokenKind kind1, TokenKind kind2, TokenKind kind3) {
    syntax_error("expected '" + std::string(token_word(kind1)) + "', '" +
                 std::string(token_word(kind2)) + "' or '" + std::string(token_word(kind3)) +
                 "'");
}

}  // namespace

ScannedLine scanned_line() {
    ScannedLine at;
    at.line = std::string_view(line_buffer);
    at.taken = std::string_view(line_buffer, static_cast<std::size_t>(scan_position));
    at.line_number = line_number;
    if (input_name) at.input_name = *input_name;
    return at;
}

void syntax_error(std::string_view message) {
    read_text_to_its_end();
    std::string report = error_report(scanned_line(), message);
    std::fwrite(report.data(), 1, report.size(), stderr);
    abort_run();
}

void reset_scanner_state() {
    reset_lines();
    scan_position = 0;
    input_ended = false;
}

void set_scanner_text(std::string_view text) { set_line_text(text); }

void set_growing_scanner_text(std::string_view start, MoreText more) { set_line_text(start, more); }

void discard_pushed_back_token() { tokens_ahead_count = 0; }

void read_token(Token& token) {
    if (tokens_ahead_count == 0) {
        scan_token(token);
        return;
    }
    token = tokens_ahead[0];
    tokens_ahead[0] = tokens_ahead[1];
    --tokens_ahead_count;
}

void peek_token(Token& token) {
    if (tokens_ahead_count == 0) {
        scan_token(tokens_ahead[0]);
        tokens_ahead_count = 1;
    }
    token = tokens_ahead[0];
}

void peek_second_token(Token& token) {
    peek_token(token);
    if (tokens_ahead_count == 1) {
        scan_token(tokens_ahead[1]);
        tokens_ahead_count = 2;
    }
    token = tokens_ahead[1];
}

bool accept_token(TokenKind kind, Token& token) {
    peek_token(token);
    if (token.kind != kind) return false;
    read_token(token);
    return true;
}

void expect_token(TokenKind kind, Token& token) {
    read_token(token);
    if (token.kind != kind) expected_one(kind);
}

void expect_either(TokenKind kind1, TokenKind kind2, Token& token) {
    read_token(token);
    if (token.kind != kind1 && token.kind != kind2) expected_two(kind1, kind2);
}

void expect_one_of_three(TokenKind kind1, TokenKind kind2, TokenKind kind3, Token& token) {
    read_token(token);
    if (token.kind != kind1 && token.kind != kind2 && token.kind != kind3)
        expected_three(kind1, kind2, kind3);
}

void expect_value(Token& token) {
    read_token(token);
    if (token.kind != TokenKind::ident_or_number) syntax_error("constant or identifier expected");
}

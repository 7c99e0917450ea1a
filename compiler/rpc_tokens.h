// The tokens of the language: their kinds, and one table of what produces
// each kind and the word an error message names it by, from which the
// scanner's lookups are made at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// The numbers are fixed. ORDER TokenKind: token_table below has one row
// per kind in this order (what produces the kind and the word an error
// message names it by); static_asserts there check the order.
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

// What produces a token of one kind, and the word an error message names
// the kind by.
enum class Spelling : std::uint8_t { none, punctuation, keyword };

struct TokenRow {
    TokenKind kind;
    Spelling spelling;
    // A keyword's text (shared by every token and record that uses it), or
    // the one punctuation byte; empty for the other kinds.
    std::string_view text;
    std::string_view word;
};

// The kinds without a word of their own.
constexpr std::string_view unnamed_token_word = "??????";

constexpr TokenRow other_row(TokenKind kind, std::string_view word) {
    return {kind, Spelling::none, {}, word};
}
constexpr TokenRow punctuation_row(TokenKind kind, std::string_view byte, std::string_view word) {
    return {kind, Spelling::punctuation, byte, word};
}
constexpr TokenRow keyword_row(TokenKind kind, std::string_view text) {
    return {kind, Spelling::keyword, text, text};
}

// ORDER TokenKind: one row per kind, in the order of the kinds' values.
// Not inline: each file has a copy of its own, so that the scanner's
// tables, made from it at compile time, point into an object of their own
// file (g++ refuses those pointers in a constant under -fsanitize).
constexpr TokenRow token_table[] = {
    other_row(TokenKind::ident_or_number, "identifier"),
    other_row(TokenKind::string_constant, unnamed_token_word),
    punctuation_row(TokenKind::left_paren, "(", "("),
    punctuation_row(TokenKind::right_paren, ")", ")"),
    punctuation_row(TokenKind::left_brace, "{", "{"),
    punctuation_row(TokenKind::right_brace, "}", "}"),
    punctuation_row(TokenKind::left_bracket, "[", "["),
    punctuation_row(TokenKind::right_bracket, "]", "]"),
    punctuation_row(TokenKind::left_angle, "<", unnamed_token_word),
    punctuation_row(TokenKind::right_angle, ">", unnamed_token_word),
    punctuation_row(TokenKind::star, "*", "*"),
    punctuation_row(TokenKind::comma, ",", ","),
    punctuation_row(TokenKind::equals, "=", "="),
    punctuation_row(TokenKind::colon, ":", ":"),
    punctuation_row(TokenKind::semicolon, ";", ";"),
    keyword_row(TokenKind::kw_const, "const"),
    keyword_row(TokenKind::kw_struct, "struct"),
    keyword_row(TokenKind::kw_union, "union"),
    keyword_row(TokenKind::kw_switch, "switch"),
    keyword_row(TokenKind::kw_case, "case"),
    keyword_row(TokenKind::kw_default, "default"),
    keyword_row(TokenKind::kw_enum, "enum"),
    keyword_row(TokenKind::kw_typedef, "typedef"),
    keyword_row(TokenKind::kw_int, "int"),
    keyword_row(TokenKind::kw_short, "short"),
    keyword_row(TokenKind::kw_long, "long"),
    keyword_row(TokenKind::kw_unsigned, "unsigned"),
    keyword_row(TokenKind::kw_float, "float"),
    keyword_row(TokenKind::kw_double, "double"),
    keyword_row(TokenKind::kw_opaque, "opaque"),
    keyword_row(TokenKind::kw_char, "char"),
    keyword_row(TokenKind::kw_string, "string"),
    keyword_row(TokenKind::kw_bool, "bool"),
    keyword_row(TokenKind::kw_void, "void"),
    keyword_row(TokenKind::kw_program, "program"),
    keyword_row(TokenKind::kw_version, "version"),
    other_row(TokenKind::end_of_input, unnamed_token_word),
};

constexpr std::size_t token_kind_count = static_cast<std::size_t>(TokenKind::end_of_input) + 1;
static_assert(std::size(token_table) == token_kind_count, "one row per TokenKind");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(token_table); ++i)
            if (static_cast<std::size_t>(token_table[i].kind) != i) return false;
        return true;
    }(),
    "token_table rows in the order of the TokenKind values");

constexpr const TokenRow& row_of(TokenKind kind) {
    return token_table[static_cast<std::size_t>(kind)];
}

// The word an error message names a kind by.
constexpr std::string_view token_word(TokenKind kind) { return row_of(kind).word; }

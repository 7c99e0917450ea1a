#include "server_procedures.h"

#include "c_tokens.h"

#include <algorithm>
#include <optional>

namespace {

using Tokens = std::vector<CToken>;

// NAME_V: an identifier that ends in an underscore and digits.
bool has_version_suffix(std::string_view name) {
    std::size_t digits = name.find_last_not_of("0123456789");
    return digits != std::string_view::npos && digits + 1 < name.size() && name[digits] == '_' && digits > 0;
}

bool is_word(const CToken& token, std::string_view word) { return token.text == word; }

bool is_name(const CToken& token) {
    char first = token.text.front();
    return first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

// The index of the ")" that closes the "(" at open, if any.
std::optional<std::size_t> closing_parenthesis(const Tokens& tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (is_word(tokens[i], "(")) ++depth;
        if (is_word(tokens[i], ")") && --depth == 0) return i;
    }
    return std::nullopt;
}

// Whether tokens [from, to) hold "struct svc_req".
bool mentions_svc_req(const Tokens& tokens, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i + 1 < to; ++i)
        if (is_word(tokens[i], "struct") && is_word(tokens[i + 1], "svc_req")) return true;
    return false;
}

bool mentions(const Tokens& tokens, std::size_t from, std::size_t to, std::string_view word) {
    return std::any_of(tokens.begin() + from, tokens.begin() + to, [&](const CToken& t) { return t.text == word; });
}

// Prototype form: the parameters between open and close, the last one
// (after the last comma outside nested parentheses) a struct svc_req.
bool last_parameter_is_svc_req(const Tokens& tokens, std::size_t open, std::size_t close) {
    std::size_t last_start = open + 1;
    int depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (is_word(tokens[i], "(")) ++depth;
        if (is_word(tokens[i], ")")) --depth;
        if (depth == 0 && is_word(tokens[i], ",")) last_start = i + 1;
    }
    return mentions_svc_req(tokens, last_start, close) && !mentions(tokens, open + 1, close, "SVCXPRT");
}

// Old-style form: "(a, b)" of plain names, then the declarations of the
// parameters up to "{", in which the last name is declared a
// "struct svc_req *". A parenthesis, "=" or "}" before the "{" means the
// names were a call's arguments, not parameters.
bool old_style_last_parameter_is_svc_req(const Tokens& tokens, std::size_t open, std::size_t close) {
    if (close == open + 1) return false;
    for (std::size_t i = open + 1; i < close; ++i) {
        bool name_expected = (i - open) % 2 == 1;
        if (name_expected ? !is_name(tokens[i]) : !is_word(tokens[i], ",")) return false;
    }
    if (close + 1 >= tokens.size() || !is_name(tokens[close + 1])) return false;
    std::string_view last_name = tokens[close - 1].text;
    bool declared = false;
    for (std::size_t i = close + 1; i < tokens.size(); ++i) {
        const CToken& token = tokens[i];
        if (is_word(token, "{")) return declared;
        if (is_word(token, "(") || is_word(token, ")") || is_word(token, "=") || is_word(token, "}")) return false;
        if (!is_word(token, "struct") || i + 2 >= tokens.size() || !is_word(tokens[i + 1], "svc_req")) continue;
        std::size_t j = i + 2;
        while (j < tokens.size() && is_word(tokens[j], "*")) ++j;
        if (j < tokens.size() && tokens[j].text == last_name) declared = true;
    }
    return false;
}

bool is_server_procedure(const Tokens& tokens, std::size_t name_at) {
    if (!has_version_suffix(tokens[name_at].text)) return false;
    if (name_at + 1 >= tokens.size() || !is_word(tokens[name_at + 1], "(")) return false;
    std::optional<std::size_t> close = closing_parenthesis(tokens, name_at + 1);
    if (!close) return false;
    return last_parameter_is_svc_req(tokens, name_at + 1, *close) ||
           old_style_last_parameter_is_svc_req(tokens, name_at + 1, *close);
}

}  // namespace

RenamedSource rename_server_procedures(std::string_view source) {
    RenamedSource renamed;
    const Tokens tokens = c_tokens(source);
    std::size_t copied = 0;  // source bytes before this offset are in renamed.text
    std::size_t line = 1;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!is_name(tokens[i]) || !is_server_procedure(tokens, i)) continue;
        std::size_t end = tokens[i].offset + tokens[i].text.size();
        line += std::count(source.begin() + copied, source.begin() + end, '\n');
        renamed.text.append(source.substr(copied, end - copied));
        renamed.text.append("_svc");
        renamed.renames.push_back({std::string(tokens[i].text), line});
        copied = end;
    }
    renamed.text.append(source.substr(copied));
    return renamed;
}

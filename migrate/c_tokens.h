// The tokens of C source that matter for finding function declarations:
// identifiers and single punctuation characters, with their offsets.
// Comments, string and character literals and preprocessor directive
// lines are skipped, so nothing inside them is ever taken for code.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct CToken {
    std::string_view text;  // an identifier, a number, or one punctuation character
    std::size_t offset;     // of its first byte in the source
};

std::vector<CToken> c_tokens(std::string_view source);

// What the parse routines share while a top-level definition is read: the
// records of the lists being read, the inline bodies met so far, and the
// small token steps every routine takes. The steps are inline here, since
// the parser takes one for nearly every token.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_defs.h"
#include "rpc_scan.h"
#include "rpc_util.h"

// Which definition a type specifier or declaration belongs to; it decides
// only whether "void" is allowed.
using ParseContext = DefinitionKind;

// The records of the lists being read, before each goes to the arena in
// one run. A list of one type may hold one of the same type (a struct
// body written inside a struct), so each vector is a stack: a list's
// records are those from where it started, and they leave the vector as
// the list is stored. The vectors keep their room for the next lists; a
// top-level definition empties them first (an aborted run may have left
// records behind).
inline std::vector<Declaration> member_records;
inline std::vector<UnionCase> case_records;
inline std::vector<std::string_view> label_records;
inline std::vector<EnumValue> enumerator_records;
inline std::vector<ProgramVersion> version_records;
inline std::vector<Procedure> procedure_records;

// Stores the records from start on as one list and takes them off the
// vector.
template <typename Record>
RecordList<Record> store_list(std::vector<Record>& records, std::size_t start = 0) {
    RecordList<Record> list = arena_list(
        definition_list.lists, std::span<const Record>(records).subspan(start));
    records.resize(start);
    return list;
}

// A text composed of pieces, kept in the pass's arena with the records.
inline std::string_view store_text(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    auto* stored = reinterpret_cast<char*>(arena_allocate(definition_list.lists, size, 1));
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
        std::memcpy(stored + at, piece.data(), piece.size());
        at += piece.size();
    }
    return {stored, size};
}

inline const Declaration* store_one(const Declaration& declaration) {
    return arena_list(definition_list.lists, std::span<const Declaration>(&declaration, 1)).data();
}

// The inline bodies of the top-level definition being read (see
// next_definition in rpc_parse.h). A body is read into a definition of
// its own before the name declared with it is known, so it is named, and
// the declaration that uses it given that name, once the top-level
// definition is complete; until then that declaration's type_name is
// empty, which no type as written ever is.
constexpr std::uint32_t top_level = 0xFFFFFFFF;
struct InlineBody {
    Definition definition;
    std::uint32_t parent = top_level;  // the inline body it stands in
    std::string_view declared_name;    // the name declared with it
    DeclarationForm form = DeclarationForm::single;
    bool named = false;                // a procedure's argument record, named already
};
inline std::vector<InlineBody> inline_bodies;       // in the order they began
inline std::vector<std::uint32_t> bodies_completed;  // in the order they ended
inline std::uint32_t open_body = top_level;          // the body being read

// name: ident_or_number
inline std::string_view expect_name() {
    Token token;
    expect_token(TokenKind::ident_or_number, token);
    return token.text;
}

// value: ident_or_number
inline std::string_view expect_value_text() {
    Token token;
    expect_value(token);
    return token.text;
}

// Modern dialect: a type may not be named like a type of the language
// that C knows under another name (the kit takes hyper and quadruple for
// names, and its dialect writes them so). Such a type would stand beside
// the runtime's routine of that name, and the name would mean two types.
inline void check_type_name(std::string_view name) {
    if (modern_dialect && (name == "hyper" || name == "quadruple"))
        syntax_error(std::string(name) + " is a type of the language, not a name for one");
}

// name: ident_or_number, for a type defined here
inline std::string_view expect_type_name() {
    std::string_view name = expect_name();
    check_type_name(name);
    return name;
}

inline void expect_kind(TokenKind kind) {
    Token token;
    expect_token(kind, token);
}

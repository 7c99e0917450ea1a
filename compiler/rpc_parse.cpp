#include "rpc_parse.h"

#include <cstddef>
#include <cstdint>

#include "rpc_parse_inline.h"
#include "rpc_parse_program.h"
#include "rpc_parse_state.h"
#include "rpc_parse_types.h"

namespace {

// Definitions in the list that next_definition has yet to return.
std::size_t definitions_to_hand_out = 0;

// const: "const" name "=" (ident_or_number | string_constant)
void parse_const(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::equals);
    Token token;
    expect_either(TokenKind::ident_or_number, TokenKind::string_constant, token);
    set_fields(definition, ConstFields{token.text});
}

// struct: "struct" name struct_body
void parse_struct(Definition& definition) {
    definition.name = expect_type_name();
    parse_struct_body(definition);
}

// union: "union" name union_body
void parse_union(Definition& definition) {
    definition.name = expect_type_name();
    parse_union_body(definition);
}

// enum: "enum" name enum_body
void parse_enum(Definition& definition) {
    definition.name = expect_type_name();
    parse_enum_body(definition);
}

// typedef: "typedef" declaration
void parse_typedef(Definition& definition) {
    Declaration declaration = parse_declaration(DefinitionKind::def_typedef);
    check_type_name(declaration.name);
    definition.name = declaration.name;
    definition.target_prefix = declaration.prefix;
    definition.form = declaration.form;
    set_fields(definition, TypedefFields{declaration.type_name, declaration.bound});
}

// Puts the inline bodies into the list before the top-level definition,
// which was filled in place as the last record: it leaves the list and
// comes back after them. A typedef of a plain name to a body is that body
// itself, the last one to end. Returns the first of them.
const Definition* enter_inline_bodies(Definition& top) {
    name_inline_bodies(top);
    Definition complete = top;
    if (top.kind == DefinitionKind::def_typedef && top.form == DeclarationForm::single) {
        complete = inline_bodies[bodies_completed.back()].definition;
        bodies_completed.pop_back();
    }
    remove_last_definition(definition_list);
    for (std::uint32_t body : bodies_completed) append_definition(definition_list, inline_bodies[body].definition);
    append_definition(definition_list, complete);
    definitions_to_hand_out = bodies_completed.size();
    inline_bodies.clear();
    bodies_completed.clear();
    return &definition_list.items[definition_list.items.size() - 1 - definitions_to_hand_out];
}

}  // namespace

// definition: (const | struct | union | enum | typedef | program) ";"
const Definition* next_definition() {
    if (definitions_to_hand_out > 0)
        return &definition_list.items[definition_list.items.size() - definitions_to_hand_out--];
    Token token;
    read_token(token);
    if (token.kind == TokenKind::end_of_input) return nullptr;
    inline_bodies.clear();
    bodies_completed.clear();
    open_body = top_level;
    member_records.clear();
    case_records.clear();
    label_records.clear();
    enumerator_records.clear();
    version_records.clear();
    procedure_records.clear();
    // Filled in place. An error ends the run with it unfinished, never
    // indexed.
    Definition& definition = add_empty_definition(definition_list);
    switch (token.kind) {
    case TokenKind::kw_const: parse_const(definition); break;
    case TokenKind::kw_struct: parse_struct(definition); break;
    case TokenKind::kw_union: parse_union(definition); break;
    case TokenKind::kw_enum: parse_enum(definition); break;
    case TokenKind::kw_typedef: parse_typedef(definition); break;
    case TokenKind::kw_program: parse_program(definition); break;
    default: syntax_error("definition keyword expected");
    }
    expect_kind(TokenKind::semicolon);
    if (!inline_bodies.empty()) return enter_inline_bodies(definition);
    return &index_last_definition(definition_list);
}

void reset_definitions() {
    reset_scanner_state();
    clear_definitions(definition_list);
    definitions_to_hand_out = 0;
}

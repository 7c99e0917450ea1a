#include "rpc_parse.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "rpc_scan.h"
#include "rpc_util.h"

namespace {

// Which definition a type specifier or declaration belongs to; it decides
// only whether "void" is allowed.
using ParseContext = DefinitionKind;

// The records of the list being read, before they go to the arena in one
// run. A list of one type never holds a list of the same type, so one
// vector per type serves; each is emptied when a list starts (an aborted
// run may have left records behind) and keeps its room for the next.
std::vector<Declaration> member_records;
std::vector<UnionCase> case_records;
std::vector<EnumValue> enumerator_records;
std::vector<ProgramVersion> version_records;
std::vector<Procedure> procedure_records;

template <typename Record>
RecordList<Record> store_list(const std::vector<Record>& records) {
    return arena_list(definition_list.lists, std::span<const Record>(records));
}

const Declaration* store_one(const Declaration& declaration) {
    return arena_list(definition_list.lists, std::span<const Declaration>(&declaration, 1)).data();
}

// name: ident_or_number
std::string_view expect_name() {
    Token token;
    expect_token(TokenKind::ident_or_number, token);
    return token.text;
}

// value: ident_or_number
std::string_view expect_value_text() {
    Token token;
    expect_value(token);
    return token.text;
}

void expect_kind(TokenKind kind) {
    Token token;
    expect_token(kind, token);
}

// unsigned_type: "unsigned" ["int" | "short" ["int"] | "long" ["int"] | "char"]
std::string_view parse_unsigned_type() {
    Token token;
    peek_token(token);
    switch (token.kind) {
    case TokenKind::kw_int: read_token(token); return "u_int";
    case TokenKind::kw_short:
        read_token(token);
        accept_token(TokenKind::kw_int, token);
        return "u_short";
    case TokenKind::kw_long:
        read_token(token);
        accept_token(TokenKind::kw_int, token);
        return "u_long";
    case TokenKind::kw_char: read_token(token); return "u_char";
    default: return "u_int";
    }
}

// type_specifier: name | ("struct" | "union" | "enum") name | "int" | "float"
//   | "double" | "char" | "bool" | "string" | "opaque" | "short" ["int"]
//   | "long" ["int"] | unsigned_type | "void"
void parse_type_specifier(TypePrefix& prefix, std::string_view& type_name,
                          ParseContext context) {
    prefix = TypePrefix::none;
    Token token;
    read_token(token);
    switch (token.kind) {
    case TokenKind::ident_or_number: type_name = token.text; break;
    case TokenKind::kw_struct:
    case TokenKind::kw_union:
    case TokenKind::kw_enum:
        prefix = token.kind == TokenKind::kw_struct  ? TypePrefix::struct_prefix
                 : token.kind == TokenKind::kw_union ? TypePrefix::union_prefix
                                                     : TypePrefix::enum_prefix;
        type_name = expect_name();
        break;
    case TokenKind::kw_int:
    case TokenKind::kw_float:
    case TokenKind::kw_double:
    case TokenKind::kw_char:
    case TokenKind::kw_bool:
    case TokenKind::kw_string:
    case TokenKind::kw_opaque: type_name = token.text; break;
    case TokenKind::kw_short:
        type_name = "short";
        accept_token(TokenKind::kw_int, token);
        break;
    case TokenKind::kw_long:
        type_name = "long";
        accept_token(TokenKind::kw_int, token);
        break;
    case TokenKind::kw_unsigned: type_name = parse_unsigned_type(); break;
    case TokenKind::kw_void:
        if (context != DefinitionKind::def_union && context != DefinitionKind::def_program)
            syntax_error("voids allowed only inside union and program definitions");
        type_name = token.text;
        break;
    default: syntax_error("expected type specifier");
    }
}

// declaration: type_specifier | type_specifier ["*"] name
//   ["[" value "]" | "<" [value] ">"]
Declaration parse_declaration(ParseContext context) {
    Declaration declaration;
    parse_type_specifier(declaration.prefix, declaration.type_name, context);
    declaration.form = DeclarationForm::single;
    if (declaration.type_name == "void") return declaration;

    Token token;
    expect_either(TokenKind::star, TokenKind::ident_or_number, token);
    if (token.kind == TokenKind::star) {
        declaration.form = DeclarationForm::pointer;
        declaration.name = expect_name();
    } else {
        declaration.name = token.text;
    }
    if (accept_token(TokenKind::left_bracket, token)) {
        if (declaration.form == DeclarationForm::pointer)
            syntax_error("no array-of-pointer declarations -- use typedef");
        declaration.form = DeclarationForm::fixed_array;
        declaration.bound = expect_value_text();
        expect_kind(TokenKind::right_bracket);
    } else if (accept_token(TokenKind::left_angle, token)) {
        if (declaration.form == DeclarationForm::pointer)
            syntax_error("no array-of-pointer declarations -- use typedef");
        declaration.form = DeclarationForm::variable_array;
        if (accept_token(TokenKind::right_angle, token)) {
            declaration.bound = "~0";
        } else {
            declaration.bound = expect_value_text();
            expect_kind(TokenKind::right_angle);
        }
    }

    bool is_array = declaration.form == DeclarationForm::fixed_array ||
                    declaration.form == DeclarationForm::variable_array;
    if (declaration.type_name == "opaque" && !is_array)
        syntax_error("array declaration expected");
    else if (declaration.type_name == "string" &&
             declaration.form != DeclarationForm::variable_array)
        syntax_error("variable-length array declaration expected");
    return declaration;
}

// const: "const" name "=" (ident_or_number | string_constant)
void parse_const(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::equals);
    Token token;
    expect_either(TokenKind::ident_or_number, TokenKind::string_constant, token);
    set_fields(definition, ConstFields{token.text});
}

// struct: "struct" name "{" (declaration ";")+ "}"
void parse_struct(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::left_brace);
    Token token;
    member_records.clear();
    do {
        member_records.push_back(parse_declaration(DefinitionKind::def_struct));
        expect_kind(TokenKind::semicolon);
        peek_token(token);
    } while (token.kind != TokenKind::right_brace);
    read_token(token);
    set_fields(definition, StructFields{store_list(member_records)});
}

// union: "union" name "switch" "(" declaration ")" "{"
//   ("case" name ":" declaration ";")+ ["default" ":" declaration ";"] "}"
// The discriminant is a plain type and name (or "void"): the generated
// code switches on its value, so no pointer, array, string or opaque.
void parse_union(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::kw_switch);
    expect_kind(TokenKind::left_paren);
    Declaration discriminant = parse_declaration(DefinitionKind::def_union);
    if (discriminant.form != DeclarationForm::single) syntax_error("illegal discriminant type");
    UnionFields fields;
    fields.discriminant = store_one(discriminant);
    expect_kind(TokenKind::right_paren);
    expect_kind(TokenKind::left_brace);
    Token token;
    expect_token(TokenKind::kw_case, token);
    case_records.clear();
    while (token.kind == TokenKind::kw_case) {
        UnionCase& union_case = case_records.emplace_back();
        union_case.label_text = expect_name();
        expect_kind(TokenKind::colon);
        union_case.arm = parse_declaration(DefinitionKind::def_union);
        expect_kind(TokenKind::semicolon);
        expect_one_of_three(TokenKind::kw_case, TokenKind::kw_default, TokenKind::right_brace,
                            token);
    }
    fields.cases = store_list(case_records);
    if (token.kind == TokenKind::kw_default) {
        expect_kind(TokenKind::colon);
        fields.default_arm = store_one(parse_declaration(DefinitionKind::def_union));
        expect_kind(TokenKind::semicolon);
        expect_kind(TokenKind::right_brace);
    }
    set_fields(definition, fields);
}

// enum: "enum" name "{" name ["=" value] ("," name ["=" value])* "}"
void parse_enum(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::left_brace);
    Token token;
    enumerator_records.clear();
    do {
        EnumValue& enumerator = enumerator_records.emplace_back();
        enumerator.name = expect_name();
        expect_one_of_three(TokenKind::comma, TokenKind::right_brace, TokenKind::equals, token);
        if (token.kind == TokenKind::equals) {
            enumerator.value_text = expect_value_text();
            expect_either(TokenKind::comma, TokenKind::right_brace, token);
        }
    } while (token.kind != TokenKind::right_brace);
    set_fields(definition, EnumFields{store_list(enumerator_records)});
}

// typedef: "typedef" declaration
void parse_typedef(Definition& definition) {
    Declaration declaration = parse_declaration(DefinitionKind::def_typedef);
    definition.name = declaration.name;
    definition.target_prefix = declaration.prefix;
    definition.form = declaration.form;
    set_fields(definition, TypedefFields{declaration.type_name, declaration.bound});
}

// procedure: type_specifier name "(" type_specifier ")" "=" value ";"
void parse_procedure(Procedure& procedure) {
    parse_type_specifier(procedure.result_prefix, procedure.result_type,
                         DefinitionKind::def_program);
    if (procedure.result_type == "opaque") syntax_error("illegal result type");
    procedure.name = expect_name();
    expect_kind(TokenKind::left_paren);
    parse_type_specifier(procedure.argument_prefix, procedure.argument_type,
                         DefinitionKind::def_program);
    if (procedure.argument_type == "opaque") syntax_error("illegal argument type");
    expect_kind(TokenKind::right_paren);
    expect_kind(TokenKind::equals);
    procedure.number_text = expect_value_text();
    expect_kind(TokenKind::semicolon);
}

// version: "version" name "{" procedure+ "}" "=" value ";"
void parse_version(ProgramVersion& version) {
    version.name = expect_name();
    expect_kind(TokenKind::left_brace);
    Token token;
    procedure_records.clear();
    do {
        parse_procedure(procedure_records.emplace_back());
        peek_token(token);
    } while (token.kind != TokenKind::right_brace);
    version.procedures = store_list(procedure_records);
    expect_kind(TokenKind::right_brace);
    expect_kind(TokenKind::equals);
    version.number_text = expect_value_text();
    expect_kind(TokenKind::semicolon);
}

// program: "program" name "{" version+ "}" "=" value
void parse_program(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::left_brace);
    expect_kind(TokenKind::kw_version);
    Token token;
    version_records.clear();
    do {
        parse_version(version_records.emplace_back());
        expect_either(TokenKind::kw_version, TokenKind::right_brace, token);
    } while (token.kind == TokenKind::kw_version);
    RecordList<ProgramVersion> versions = store_list(version_records);
    expect_kind(TokenKind::equals);
    set_fields(definition, ProgramFields{expect_value_text(), versions});
}

}  // namespace

std::string_view prefix_word(TypePrefix prefix) {
    switch (prefix) {
    case TypePrefix::none: break;
    case TypePrefix::struct_prefix: return "struct";
    case TypePrefix::union_prefix: return "union";
    case TypePrefix::enum_prefix: return "enum";
    }
    return {};
}

// definition: (const | struct | union | enum | typedef | program) ";"
const Definition* next_definition() {
    Token token;
    read_token(token);
    if (token.kind == TokenKind::end_of_input) return nullptr;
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
    return &index_last_definition(definition_list);
}

void reset_definitions() {
    reset_scanner_state();
    clear_definitions(definition_list);
}

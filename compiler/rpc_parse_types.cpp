#include "rpc_parse_types.h"

#include <cstdint>
#include <string_view>

#include "rpc_parse_state.h"

namespace {

// Whether the identifier after "unsigned" is the word "hyper" of the type
// "unsigned hyper". A plain "unsigned" is an unsigned int, so the word may
// also be the name declared with it ("unsigned hyper;" is a member hyper);
// it is the type's word where a name must still follow (a name or "*"
// comes next), and in a procedure's argument list, which declares no name
// (")" or "," comes next there, where a discriminant's name is followed
// by ")").
bool is_unsigned_hyper(const Token& word, ParseContext context) {
    if (word.text != "hyper") return false;
    Token after;
    peek_second_token(after);
    if (after.kind == TokenKind::ident_or_number || after.kind == TokenKind::star) return true;
    return context == DefinitionKind::def_program &&
           (after.kind == TokenKind::right_paren || after.kind == TokenKind::comma);
}

// unsigned_type: "unsigned" ["int" | "short" ["int"] | "long" ["int"] | "char"
//   | "hyper"]
std::string_view parse_unsigned_type(ParseContext context) {
    Token token;
    peek_token(token);
    switch (token.kind) {
    case TokenKind::ident_or_number:
        if (!is_unsigned_hyper(token, context)) return "u_int";
        read_token(token);
        return "u_quad_t";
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

// Reads a body written inline as a type into a definition of its own,
// which is named later.
void parse_inline_body(TokenKind keyword) {
    auto body = static_cast<std::uint32_t>(inline_bodies.size());
    inline_bodies.push_back({Definition{}, open_body, {}, DeclarationForm::single, false});
    std::uint32_t outer = open_body;
    open_body = body;
    Definition definition;
    if (keyword == TokenKind::kw_struct)
        parse_struct_body(definition);
    else if (keyword == TokenKind::kw_union)
        parse_union_body(definition);
    else
        parse_enum_body(definition);
    open_body = outer;
    inline_bodies[body].definition = definition;
    bodies_completed.push_back(body);
}

// Whether the keyword struct, union or enum begins a body here rather than
// a type's name. Procedures take no such bodies.
bool begins_inline_body(TokenKind keyword, ParseContext context) {
    if (context == DefinitionKind::def_program) return false;
    Token next;
    peek_token(next);
    return next.kind == (keyword == TokenKind::kw_union ? TokenKind::kw_switch : TokenKind::left_brace);
}

}  // namespace

// type_specifier: name | ("struct" | "union" | "enum") name | "int" | "float"
//   | "double" | "char" | "bool" | "string" | "opaque" | "short" ["int"]
//   | "long" ["int"] | unsigned_type | "void"
//   | "struct" struct_body | "union" union_body | "enum" enum_body
// The words hyper and quadruple are names, as every word that is no
// keyword: as a type, each names the type of the language it is (the
// 64-bit integer and the 128-bit float), which the generators write.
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
        if (begins_inline_body(token.kind, context)) {
            parse_inline_body(token.kind);
            type_name = {};
            break;
        }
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
    case TokenKind::kw_unsigned: type_name = parse_unsigned_type(context); break;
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
    if (declaration.type_name.empty()) {
        // The body just read is the one this declaration uses.
        InlineBody& body = inline_bodies[bodies_completed.back()];
        body.declared_name = declaration.name;
        body.form = declaration.form;
    }
    return declaration;
}

// struct_body: "{" (declaration ";")+ "}"
void parse_struct_body(Definition& definition) {
    expect_kind(TokenKind::left_brace);
    Token token;
    std::size_t start = member_records.size();
    do {
        Declaration member = parse_declaration(DefinitionKind::def_struct);
        member_records.push_back(member);
        expect_kind(TokenKind::semicolon);
        peek_token(token);
    } while (token.kind != TokenKind::right_brace);
    read_token(token);
    set_fields(definition, StructFields{store_list(member_records, start)});
}

// union_body: "switch" "(" declaration ")" "{"
//   (("case" value ":")+ declaration ";")+ ["default" ":" declaration ";"] "}"
// The discriminant is a plain type and name (or "void"): the generated
// code switches on its value, so no pointer, array, string or opaque.
void parse_union_body(Definition& definition) {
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
    std::size_t start = case_records.size();
    while (token.kind == TokenKind::kw_case) {
        UnionCase union_case;
        union_case.label_text = expect_name();
        expect_kind(TokenKind::colon);
        std::size_t labels_start = label_records.size();
        while (accept_token(TokenKind::kw_case, token)) {
            label_records.push_back(expect_name());
            expect_kind(TokenKind::colon);
        }
        union_case.more_labels = store_list(label_records, labels_start);
        union_case.arm = parse_declaration(DefinitionKind::def_union);
        case_records.push_back(union_case);
        expect_kind(TokenKind::semicolon);
        expect_one_of_three(TokenKind::kw_case, TokenKind::kw_default, TokenKind::right_brace,
                            token);
    }
    fields.cases = store_list(case_records, start);
    if (token.kind == TokenKind::kw_default) {
        expect_kind(TokenKind::colon);
        fields.default_arm = store_one(parse_declaration(DefinitionKind::def_union));
        expect_kind(TokenKind::semicolon);
        expect_kind(TokenKind::right_brace);
    }
    set_fields(definition, fields);
}

// enum_body: "{" name ["=" value] ("," name ["=" value])* "}"
void parse_enum_body(Definition& definition) {
    expect_kind(TokenKind::left_brace);
    Token token;
    std::size_t start = enumerator_records.size();
    do {
        EnumValue enumerator;
        enumerator.name = expect_name();
        expect_one_of_three(TokenKind::comma, TokenKind::right_brace, TokenKind::equals, token);
        if (token.kind == TokenKind::equals) {
            enumerator.value_text = expect_value_text();
            expect_either(TokenKind::comma, TokenKind::right_brace, token);
        }
        enumerator_records.push_back(enumerator);
    } while (token.kind != TokenKind::right_brace);
    set_fields(definition, EnumFields{store_list(enumerator_records, start)});
}

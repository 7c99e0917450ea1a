#include "rpc_parse.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_scan.h"
#include "rpc_util.h"

namespace {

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
std::vector<Declaration> member_records;
std::vector<UnionCase> case_records;
std::vector<std::string_view> label_records;
std::vector<EnumValue> enumerator_records;
std::vector<ProgramVersion> version_records;
std::vector<Procedure> procedure_records;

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
std::string_view store_text(std::initializer_list<std::string_view> pieces) {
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
std::vector<InlineBody> inline_bodies;       // in the order they began
std::vector<std::uint32_t> bodies_completed;  // in the order they ended
std::uint32_t open_body = top_level;          // the body being read
// Definitions in the list that next_definition has yet to return.
std::size_t definitions_to_hand_out = 0;

void parse_struct_body(Definition& definition);
void parse_union_body(Definition& definition);
void parse_enum_body(Definition& definition);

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

// Modern dialect: a type may not be named like a type of the language
// that C knows under another name (the kit takes hyper and quadruple for
// names, and its dialect writes them so). Such a type would stand beside
// the runtime's routine of that name, and the name would mean two types.
void check_type_name(std::string_view name) {
    if (modern_dialect && (name == "hyper" || name == "quadruple"))
        syntax_error(std::string(name) + " is a type of the language, not a name for one");
}

// name: ident_or_number, for a type defined here
std::string_view expect_type_name() {
    std::string_view name = expect_name();
    check_type_name(name);
    return name;
}

void expect_kind(TokenKind kind) {
    Token token;
    expect_token(kind, token);
}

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

// const: "const" name "=" (ident_or_number | string_constant)
void parse_const(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::equals);
    Token token;
    expect_either(TokenKind::ident_or_number, TokenKind::string_constant, token);
    set_fields(definition, ConstFields{token.text});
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

// struct: "struct" name struct_body
void parse_struct(Definition& definition) {
    definition.name = expect_type_name();
    parse_struct_body(definition);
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

// union: "union" name union_body
void parse_union(Definition& definition) {
    definition.name = expect_type_name();
    parse_union_body(definition);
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

// The further arguments of a procedure in the modern dialect, after its
// first: ("," type_specifier)*. Each is a value, so none is "void".
void parse_more_arguments(Procedure& procedure) {
    Token token;
    if (!modern_dialect || !accept_token(TokenKind::comma, token)) return;
    std::size_t start = member_records.size();
    auto add = [start](TypePrefix prefix, std::string_view type_name) {
        if (type_name == "void") syntax_error("illegal argument type");
        std::string number = std::to_string(member_records.size() - start + 1);
        // A string as a member is a counted array of any length.
        bool is_string = type_name == "string";
        member_records.push_back({type_name, store_text({"arg", number}), is_string ? "~0" : "", prefix,
                                  is_string ? DeclarationForm::variable_array : DeclarationForm::single});
    };
    add(procedure.argument_prefix, procedure.argument_type);
    do {
        TypePrefix prefix;
        std::string_view type_name;
        parse_type_specifier(prefix, type_name, DefinitionKind::def_program);
        if (type_name == "opaque") syntax_error("illegal argument type");
        add(prefix, type_name);
    } while (accept_token(TokenKind::comma, token));
    procedure.arguments = store_list(member_records, start);
}

// procedure: type_specifier name "(" type_specifier ("," type_specifier)* ")"
//   "=" value ";", several arguments in the modern dialect only
void parse_procedure(Procedure& procedure) {
    parse_type_specifier(procedure.result_prefix, procedure.result_type,
                         DefinitionKind::def_program);
    if (procedure.result_type == "opaque") syntax_error("illegal result type");
    procedure.name = expect_name();
    expect_kind(TokenKind::left_paren);
    parse_type_specifier(procedure.argument_prefix, procedure.argument_type,
                         DefinitionKind::def_program);
    if (procedure.argument_type == "opaque") syntax_error("illegal argument type");
    parse_more_arguments(procedure);
    expect_kind(TokenKind::right_paren);
    expect_kind(TokenKind::equals);
    procedure.number_text = expect_value_text();
    expect_kind(TokenKind::semicolon);
}

// The record that carries the arguments of a procedure of several, as a
// definition before the program's (see Procedure in rpc_parse.h).
void define_argument_record(Procedure& procedure, const ProgramVersion& version) {
    std::string name;
    for (char c : procedure.name) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    Definition record;
    record.name = store_text({name, "_", version.number_text, "_argument"});
    set_fields(record, StructFields{procedure.arguments});
    procedure.argument_type = record.name;
    procedure.argument_prefix = TypePrefix::none;
    inline_bodies.push_back({record, top_level, {}, DeclarationForm::single, true});
    bodies_completed.push_back(static_cast<std::uint32_t>(inline_bodies.size() - 1));
}

// version: "version" name "{" procedure+ "}" "=" value ";"
void parse_version(ProgramVersion& version) {
    version.name = expect_name();
    expect_kind(TokenKind::left_brace);
    Token token;
    std::size_t start = procedure_records.size();
    do {
        parse_procedure(procedure_records.emplace_back());
        peek_token(token);
    } while (token.kind != TokenKind::right_brace);
    expect_kind(TokenKind::right_brace);
    expect_kind(TokenKind::equals);
    version.number_text = expect_value_text();
    expect_kind(TokenKind::semicolon);
    for (std::size_t i = start; i < procedure_records.size(); ++i)
        if (!procedure_records[i].arguments.empty()) define_argument_record(procedure_records[i], version);
    version.procedures = store_list(procedure_records, start);
}

// program: "program" name "{" version+ "}" "=" value
void parse_program(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::left_brace);
    expect_kind(TokenKind::kw_version);
    Token token;
    std::size_t start = version_records.size();
    do {
        parse_version(version_records.emplace_back());
        expect_either(TokenKind::kw_version, TokenKind::right_brace, token);
    } while (token.kind == TokenKind::kw_version);
    RecordList<ProgramVersion> versions = store_list(version_records, start);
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

namespace {

// Every declaration of a definition in source order, for naming its inline
// bodies: the members, or the discriminant and the arms. Records in the
// arena are plain bytes of the pass's own, so they may be changed until
// the definition is handed out.
template <typename Visit>
void for_each_declaration(const Definition& definition, Visit visit) {
    auto changeable = [](const Declaration& declaration) -> Declaration& {
        return const_cast<Declaration&>(declaration);
    };
    if (definition.kind == DefinitionKind::def_struct) {
        for (const Declaration& member : fields_of<StructFields>(definition).members) visit(changeable(member));
    } else if (definition.kind == DefinitionKind::def_union) {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        visit(changeable(*fields.discriminant));
        for (const UnionCase& union_case : fields.cases) visit(changeable(union_case.arm));
        if (fields.default_arm) visit(changeable(*fields.default_arm));
    }
}

// The name of an inline body: see next_definition in rpc_parse.h.
std::string_view inline_body_name(const InlineBody& body, const Definition& top) {
    if (body.parent != top_level)
        return store_text({inline_bodies[body.parent].definition.name, "_", body.declared_name});
    if (top.kind != DefinitionKind::def_typedef) return store_text({top.name, "_", body.declared_name});
    if (body.form == DeclarationForm::single) return top.name;
    return store_text({top.name, "_element"});
}

// Names the inline bodies of the complete top-level definition, outer
// ones first, and gives each declaration that uses one its name: the
// bodies in a definition are used by its declarations of an empty type
// name, in the same order.
void name_inline_bodies(Definition& top) {
    for (InlineBody& body : inline_bodies)
        if (!body.named) body.definition.name = inline_body_name(body, top);
    if (top.kind == DefinitionKind::def_typedef) {
        TypedefFields fields = fields_of<TypedefFields>(top);
        fields.target_type = inline_bodies.front().definition.name;
        set_fields(top, fields);
    }
    std::vector<std::uint32_t> next_of(inline_bodies.size() + 1, 0);
    auto uses = [&](std::uint32_t holder, Declaration& declaration) {
        if (!declaration.type_name.empty()) return;
        std::uint32_t& next = next_of[holder == top_level ? inline_bodies.size() : holder];
        while (inline_bodies[next].parent != holder) ++next;
        declaration.type_name = inline_bodies[next++].definition.name;
    };
    for_each_declaration(top, [&](Declaration& d) { uses(top_level, d); });
    for (std::uint32_t holder = 0; holder < inline_bodies.size(); ++holder)
        for_each_declaration(inline_bodies[holder].definition, [&](Declaration& d) { uses(holder, d); });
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

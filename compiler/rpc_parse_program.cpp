/*
 * Reads a program by recursive descent, from versions down to procedures, through the shared token
 * steps. Records grow on the shared vectors and move to the arena once their list is complete,
 * inner lists before the outer record that holds them. A procedure of several arguments also
 * yields a struct, queued among the inline bodies, so that next_definition returns it before the
 * program.
 */
#include "rpc_parse_program.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "rpc_parse_state.h"
#include "rpc_parse_types.h"

namespace {

// The further arguments of a procedure in the modern dialect, after its
// first: ("," type_specifier)*. Each is a value, so none is "void".
void parse_more_arguments(Procedure& procedure) {
    Token token;
    // In the other dialect the comma stays unread, so the caller's expect of ")" rejects it. With
    // one argument the arguments list stays empty, which parse_version takes as needing no record.
    if (!modern_dialect || !accept_token(TokenKind::comma, token)) return;
    std::size_t start = member_records.size();
    auto add = [start](TypePrefix prefix, std::string_view type_name) {
        if (type_name == "void") syntax_error("illegal argument type");
        // Counted from this list's own start: the first argument finds no records, giving 0 + 1
        // and "arg1", the next "arg2".
        std::string number = std::to_string(member_records.size() - start + 1);
        // A string as a member is a counted array of any length.
        bool is_string = type_name == "string";
        member_records.push_back({type_name, store_text({"arg", number}), is_string ? "~0" : "", prefix,
                                  is_string ? DeclarationForm::variable_array : DeclarationForm::single});
    };
    // The first argument was read before the comma showed that there are several, so it joins the
    // list here, where "void" becomes an error.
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
    // No array bound can follow a type here, and the check in parse_declaration that opaque has
    // one is not passed through.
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
    // Lowers ASCII letters only: procedure ADD in a version numbered 2 gets the record
    // add_2_argument.
    for (char c : procedure.name) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    Definition record;
    record.name = store_text({name, "_", version.number_text, "_argument"});
    set_fields(record, StructFields{procedure.arguments});
    procedure.argument_type = record.name;
    procedure.argument_prefix = TypePrefix::none;
    // Marked as named, so name_inline_bodies keeps this name instead of composing one from the
    // program's.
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
        // Only peeked, since the token may begin the next procedure's result type.
        peek_token(token);
    } while (token.kind != TokenKind::right_brace);
    expect_kind(TokenKind::right_brace);
    expect_kind(TokenKind::equals);
    version.number_text = expect_value_text();
    expect_kind(TokenKind::semicolon);
    // Waits for the version's number, which is part of each record's name, and must come before
    // store_list, which takes the procedures off the vector.
    for (std::size_t i = start; i < procedure_records.size(); ++i)
        if (!procedure_records[i].arguments.empty()) define_argument_record(procedure_records[i], version);
    version.procedures = store_list(procedure_records, start);
}

}  // namespace

// program: "program" name "{" version+ "}" "=" value
void parse_program(Definition& definition) {
    definition.name = expect_name();
    expect_kind(TokenKind::left_brace);
    expect_kind(TokenKind::kw_version);
    Token token;
    std::size_t start = version_records.size();
    do {
        parse_version(version_records.emplace_back());
        // Consumes the next "version" keyword, so each parse_version starts at the name.
        expect_either(TokenKind::kw_version, TokenKind::right_brace, token);
    } while (token.kind == TokenKind::kw_version);
    RecordList<ProgramVersion> versions = store_list(version_records, start);
    expect_kind(TokenKind::equals);
    set_fields(definition, ProgramFields{expect_value_text(), versions});
}

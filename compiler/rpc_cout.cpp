// The kit dialect's XDR routine generator: one routine per type definition
// that encodes, decodes and frees a value of that type, one statement per
// component, each through the runtime's routines. The modern dialect's
// routines are written by rpc_cout_modern.cpp.
#include "rpc_util.h"

#include <initializer_list>
#include <string>

namespace {

// What one statement handles: a declaration's type and form, the C
// expression for its object, and the name its counted pair is named by.
struct StatementSubject {
    TypePrefix prefix;
    std::string_view type_name;
    DeclarationForm form;
    std::string_view bound;
    std::string_view object;
    std::string_view name;
};

std::string_view composed(std::string& buffer, std::initializer_list<std::string_view> pieces) {
    buffer.clear();
    for (std::string_view piece : pieces) buffer.append(piece);
    return buffer;
}

bool is_locally_defined(Emission& e, std::string_view type_name) {
    return find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named) !=
           nullptr;
}

// The data and length fields of a counted array, named as the header
// declares them; the length's address is cast to the type it already has.
std::string_view counted_pair(Emission& e, const StatementSubject& subject) {
    std::string_view a = subject.object;
    std::string_view name = subject.name;
    if (a.starts_with('&')) return composed(e.pair_buffer, {a, ".", name, "_val, (u_int *)", a, ".", name, "_len"});
    return composed(e.pair_buffer, {"&", a, "->", name, "_val, (u_int *)&", a, "->", name, "_len"});
}

// The element size and routine that pointer, vector and array statements
// end with. A prefix is named only for a type this input has not defined
// (yet); an RPC union is a C struct.
void emit_size_piece(Emission& e, const StatementSubject& subject) {
    if (subject.type_name == "bool") {
        emit_format(e, ", sizeof(bool_t), xdr_bool");
        return;
    }
    emit_format(e, ", sizeof(");
    if (subject.prefix != TypePrefix::none && !is_locally_defined(e, subject.type_name))
        emit_format(e, "%s ", {c_prefix_word(subject.prefix)});
    emit_format(e, "%s), xdr_%s", {subject.type_name, subject.type_name});
}

// if (!xdr_<word>(xdrs, <arguments>)) { return (FALSE); } at the indent.
// A counted opaque's data pointer is cast to the char ** it already is.
void emit_statement(Emission& e, int indent, const StatementSubject& subject) {
    std::string_view a = subject.object;
    std::string_view type = subject.type_name;
    indent_tabs(e.out, indent);
    switch (subject.form) {
    case DeclarationForm::single: emit_format(e, "if (!xdr_%s(xdrs, %s", {type, a}); break;
    case DeclarationForm::pointer:
        emit_format(e, "if (!xdr_pointer(xdrs, (char **)%s", {a});
        emit_size_piece(e, subject);
        break;
    case DeclarationForm::fixed_array:
        if (type == "opaque") {
            emit_format(e, "if (!xdr_opaque(xdrs, %s, %s", {a, subject.bound});
        } else {
            emit_format(e, "if (!xdr_vector(xdrs, (char *)%s, %s", {a, subject.bound});
            emit_size_piece(e, subject);
        }
        break;
    case DeclarationForm::variable_array:
        if (type == "string") {
            emit_format(e, "if (!xdr_string(xdrs, %s, %s", {a, subject.bound});
        } else if (type == "opaque") {
            emit_format(e, "if (!xdr_bytes(xdrs, (char **)%s, %s", {counted_pair(e, subject), subject.bound});
        } else {
            emit_format(e, "if (!xdr_array(xdrs, (char **)%s, %s", {counted_pair(e, subject), subject.bound});
            emit_size_piece(e, subject);
        }
        break;
    }
    emit_format(e, ")) {\n");
    indent_tabs(e.out, indent);
    emit_format(e, "\treturn (FALSE);\n");
    indent_tabs(e.out, indent);
    emit_format(e, "}\n");
}

// A struct member or a union discriminant of the object that base points
// to: the member itself when C sees it as an array, else its address.
StatementSubject member_subject(Emission& e, const Declaration& declaration, std::string_view base = "objp") {
    bool is_vector = is_vector_type(e.lookups, declaration.type_name, declaration.form);
    return {declaration.prefix, declaration.type_name, declaration.form, declaration.bound,
            composed(e.object_buffer, {is_vector ? "" : "&", base, "->", declaration.name}), declaration.name};
}

// A union arm: its address, whatever its type.
StatementSubject arm_subject(Emission& e, std::string_view union_name, const Declaration& arm) {
    return {arm.prefix, arm.type_name, arm.form, arm.bound,
            composed(e.object_buffer, {"&objp->", union_name, "_u.", arm.name}), arm.name};
}

void emit_routine_opening(Emission& e, const Definition& definition) {
    emit_format(e, "\n\n");
    emit_format(e, "bool_t\n");
    emit_format(e, "xdr_%s(XDR *xdrs, ", {definition.name});
    emit_format(e, "%s ", {definition.name});
    bool takes_array = definition.kind == DefinitionKind::def_typedef &&
                       is_vector_type(e.lookups, fields_of<TypedefFields>(definition).target_type, definition.form);
    if (!takes_array) emit_format(e, "*");
    emit_format(e, "objp)\n");
    emit_format(e, "{\n");
}

void emit_routine_closing(Emission& e) {
    emit_format(e, "\treturn (TRUE);\n");
    emit_format(e, "}\n");
    emit_format(e, "\n\n");
}

// A union's arms. Without a default arm an unlisted value is refused; a
// void default arm accepts it, with no label of its own.
void emit_union_body(Emission& e, const Definition& definition) {
    const UnionFields& fields = fields_of<UnionFields>(definition);
    emit_statement(e, 1, member_subject(e, *fields.discriminant));
    emit_format(e, "\tswitch (objp->%s) {\n", {fields.discriminant->name});
    for (const UnionCase& union_case : fields.cases) {
        emit_format(e, "\tcase %s:\n", {union_case.label_text});
        for (std::string_view label : union_case.more_labels) emit_format(e, "\tcase %s:\n", {label});
        if (union_case.arm.type_name != "void") emit_statement(e, 2, arm_subject(e, definition.name, union_case.arm));
        emit_format(e, "\t\tbreak;\n");
    }
    if (!fields.default_arm) {
        emit_format(e, "\tdefault:\n");
        emit_format(e, "\t\treturn (FALSE);\n");
    } else if (fields.default_arm->type_name != "void") {
        emit_format(e, "\tdefault:\n");
        emit_statement(e, 2, arm_subject(e, definition.name, *fields.default_arm));
        emit_format(e, "\t\tbreak;\n");
    }
    emit_format(e, "\t}\n");
}

void emit_routine_body(Emission& e, const Definition& definition) {
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            emit_statement(e, 1, member_subject(e, member));
        break;
    case DefinitionKind::def_typedef:
        emit_statement(e, 1, {definition.target_prefix, fields_of<TypedefFields>(definition).target_type, definition.form,
                           fields_of<TypedefFields>(definition).bound, "objp", definition.name});
        break;
    case DefinitionKind::def_enum:
        // The enumeration is handed to the runtime through a cast of its address.
        emit_statement(e, 1, {TypePrefix::none, "enum", DeclarationForm::single, "", "(enum_t *)objp", ""});
        break;
    case DefinitionKind::def_union: emit_union_body(e, definition); break;
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
}

}  // namespace

// A union with a "void" discriminant has nothing on the wire to choose an
// arm by, so its routine refuses every value instead of guessing one. A
// typedef of a name to itself writes no routine: it would call itself
// (or define the routine of the type of that name a second time).
void emit_xdr_routine(Emission& e, const Definition& definition) {
    if (modern_dialect) {
        emit_modern_xdr_routine(e, definition);
        return;
    }
    if (definition.kind == DefinitionKind::def_const || definition.kind == DefinitionKind::def_program)
        return;
    if (definition.kind == DefinitionKind::def_typedef && definition.name == fields_of<TypedefFields>(definition).target_type)
        return;
    emit_routine_opening(e, definition);
    if (definition.kind == DefinitionKind::def_union && fields_of<UnionFields>(definition).discriminant->type_name == "void") {
        emit_format(e, "\treturn (FALSE);\n}\n\n\n");
        return;
    }
    emit_routine_body(e, definition);
    emit_routine_closing(e);
}

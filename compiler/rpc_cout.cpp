// The XDR routine generator: one routine per type definition that encodes,
// decodes and frees a value of that type, one statement per component.
#include "rpc_util.h"

#include <initializer_list>
#include <string>
#include <unordered_set>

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

// The texts composed for the statement being written. Each is built anew
// in a buffer that keeps its room, so composing allocates nothing once
// the buffers have grown; a composed text holds until the next is built.
// Each thread that writes a pass has its own.
thread_local std::string object_buffer;
thread_local std::string pair_buffer;

std::string_view composed(std::string& buffer, std::initializer_list<std::string_view> pieces) {
    buffer.clear();
    for (std::string_view piece : pieces) buffer.append(piece);
    return buffer;
}

bool is_locally_defined(std::string_view type_name) {
    return find_definition(definition_list, type_name, DefinitionMatch::is_type_definition_named) !=
           nullptr;
}

// The data and length fields of a counted array, named as the header
// declares them. The kit casts the length's address to the type it
// already has; the modern text does not.
std::string_view counted_pair(const StatementSubject& subject) {
    std::string_view a = subject.object;
    std::string_view name = subject.name;
    if (a.starts_with('&')) {
        if (modern_dialect) return composed(pair_buffer, {a, ".", name, "_val, ", a, ".", name, "_len"});
        return composed(pair_buffer, {a, ".", name, "_val, (u_int *)", a, ".", name, "_len"});
    }
    if (modern_dialect) return composed(pair_buffer, {"&", a, "->", name, "_val, &", a, "->", name, "_len"});
    return composed(pair_buffer, {"&", a, "->", name, "_val, (u_int *)&", a, "->", name, "_len"});
}

// The element size and routine that pointer, vector and array statements
// end with. A prefix is named only for a type this input has not defined
// (yet); an RPC union is a C struct. The runtime takes the routine as its
// xdrproc_t, which the modern text names.
void emit_size_piece(const StatementSubject& subject) {
    if (subject.type_name == "bool") {
        emit_format(modern_dialect ? ", sizeof(bool_t), (xdrproc_t)xdr_bool" : ", sizeof(bool_t), xdr_bool");
        return;
    }
    emit_format(", sizeof(");
    if (subject.prefix != TypePrefix::none && !is_locally_defined(subject.type_name))
        emit_format("%s ", {c_prefix_word(subject.prefix)});
    std::string_view type = spelled_type(subject.type_name);
    emit_format(modern_dialect ? "%s), (xdrproc_t)xdr_%s" : "%s), xdr_%s", {type, type});
}

// if (!xdr_<word>(xdrs, <arguments>)) { return (FALSE); } at the indent.
// The kit casts a counted opaque's data pointer to the char ** it already
// is; the modern text does not.
void emit_statement(int indent, const StatementSubject& subject) {
    std::string_view a = subject.object;
    std::string_view type = subject.type_name;
    indent_tabs(out_file, indent);
    switch (subject.form) {
    case DeclarationForm::single: emit_format("if (!xdr_%s(xdrs, %s", {spelled_type(type), a}); break;
    case DeclarationForm::pointer:
        emit_format("if (!xdr_pointer(xdrs, (char **)%s", {a});
        emit_size_piece(subject);
        break;
    case DeclarationForm::fixed_array:
        if (type == "opaque") {
            emit_format("if (!xdr_opaque(xdrs, %s, %s", {a, subject.bound});
        } else {
            emit_format("if (!xdr_vector(xdrs, (char *)%s, %s", {a, subject.bound});
            emit_size_piece(subject);
        }
        break;
    case DeclarationForm::variable_array:
        if (type == "string") {
            emit_format("if (!xdr_string(xdrs, %s, %s", {a, subject.bound});
        } else if (type == "opaque" && modern_dialect) {
            emit_format("if (!xdr_bytes(xdrs, %s, %s", {counted_pair(subject), subject.bound});
        } else if (type == "opaque") {
            emit_format("if (!xdr_bytes(xdrs, (char **)%s, %s", {counted_pair(subject), subject.bound});
        } else {
            emit_format("if (!xdr_array(xdrs, (char **)%s, %s", {counted_pair(subject), subject.bound});
            emit_size_piece(subject);
        }
        break;
    }
    emit_format(")) {\n");
    indent_tabs(out_file, indent);
    emit_format("\treturn (FALSE);\n");
    indent_tabs(out_file, indent);
    emit_format("}\n");
}

// A struct member or a union discriminant of the object that base points
// to: the member itself when C sees it as an array, else its address.
StatementSubject member_subject(const Declaration& declaration, std::string_view base = "objp") {
    bool is_vector = is_vector_type(declaration.type_name, declaration.form);
    return {declaration.prefix, declaration.type_name, declaration.form, declaration.bound,
            composed(object_buffer, {is_vector ? "" : "&", base, "->", declaration.name}), declaration.name};
}

// A union arm: the kit takes its address whatever its type; the modern
// text passes an array as itself, as for a struct member, so that the
// routine gets the pointer type it is declared with.
StatementSubject arm_subject(std::string_view union_name, const Declaration& arm) {
    bool is_vector = modern_dialect && is_vector_type(arm.type_name, arm.form);
    return {arm.prefix, arm.type_name, arm.form, arm.bound,
            composed(object_buffer, {is_vector ? "objp->" : "&objp->", union_name, "_u.", arm.name}), arm.name};
}

// What a routine's head opens: the type's routine itself, or, in the
// modern dialect, the part of a routine that may nest, as a static routine
// of its own (xdr_T_contents) that the routine calls under its depth limit.
enum class RoutinePart { whole, contents };

void emit_routine_opening(const Definition& definition, RoutinePart part = RoutinePart::whole) {
    emit_format("\n\n");
    if (part == RoutinePart::contents) {
        emit_format("static bool_t\n");
        emit_format("xdr_%s_contents(XDR *xdrs, ", {definition.name});
    } else {
        emit_format("bool_t\n");
        emit_format("xdr_%s(XDR *xdrs, ", {definition.name});
    }
    emit_format("%s ", {definition.name});
    bool takes_array = definition.kind == DefinitionKind::def_typedef &&
                       is_vector_type(fields_of<TypedefFields>(definition).target_type, definition.form);
    if (!takes_array) emit_format("*");
    emit_format("objp)\n");
    emit_format("{\n");
}

void emit_routine_closing() {
    emit_format("\treturn (TRUE);\n");
    emit_format("}\n");
    emit_format("\n\n");
}

// A union's arms. Without a default arm an unlisted value is refused. A
// void default arm accepts it: the kit writes no label for it, the modern
// text an explicit one, so that a switch over an enumeration names every
// value it leaves to the default.
void emit_union_body(const Definition& definition) {
    const UnionFields& fields = fields_of<UnionFields>(definition);
    emit_statement(1, member_subject(*fields.discriminant));
    emit_format("\tswitch (objp->%s) {\n", {fields.discriminant->name});
    for (const UnionCase& union_case : fields.cases) {
        emit_format("\tcase %s:\n", {union_case.label_text});
        for (std::string_view label : union_case.more_labels) emit_format("\tcase %s:\n", {label});
        if (union_case.arm.type_name != "void") emit_statement(2, arm_subject(definition.name, union_case.arm));
        emit_format("\t\tbreak;\n");
    }
    if (!fields.default_arm) {
        emit_format("\tdefault:\n");
        emit_format("\t\treturn (FALSE);\n");
    } else if (fields.default_arm->type_name != "void") {
        emit_format("\tdefault:\n");
        emit_statement(2, arm_subject(definition.name, *fields.default_arm));
        emit_format("\t\tbreak;\n");
    } else if (modern_dialect) {
        emit_format("\tdefault:\n");
        emit_format("\t\tbreak;\n");
    }
    emit_format("\t}\n");
}

// Kit: the enumeration is handed to the runtime through a cast of its
// address. Modern: its value goes through an enum_t of the runtime's own,
// so that no pointer is cast and nothing is read before it is decoded.
void emit_enum_body() {
    if (!modern_dialect) {
        emit_statement(1, {TypePrefix::none, "enum", DeclarationForm::single, "", "(enum_t *)objp", ""});
        return;
    }
    emit_format("\tenum_t value = 0;\n");
    emit_format("\n");
    emit_format("\tif (xdrs->x_op == XDR_ENCODE) {\n");
    emit_format("\t\tvalue = *objp;\n");
    emit_format("\t}\n");
    emit_statement(1, {TypePrefix::none, "enum", DeclarationForm::single, "", "&value", ""});
    emit_format("\tif (xdrs->x_op == XDR_DECODE) {\n");
    emit_format("\t\t*objp = value;\n");
    emit_format("\t}\n");
}

// The last member of a struct when it is an optional pointer to the
// struct itself (a list's link to the next element), else nullptr.
const Declaration* list_link_member(const Definition& definition) {
    if (definition.kind != DefinitionKind::def_struct || fields_of<StructFields>(definition).members.empty()) return nullptr;
    const Declaration& last = fields_of<StructFields>(definition).members.back();
    bool names_itself = last.type_name == definition.name &&
                        (last.prefix == TypePrefix::none || last.prefix == TypePrefix::struct_prefix);
    return last.form == DeclarationForm::pointer && names_itself ? &last : nullptr;
}

// A name for a local variable of the list walk that no identifier of the
// routine's own statements uses (a member's type in a sizeof, a bound), so
// that the variable hides none of them: the word, with "_" added as often
// as needed.
std::string local_name(std::string word, const std::unordered_set<std::string>& taken) {
    while (taken.contains(word)) word += '_';
    return word;
}

// A list in the modern dialect: the routine walks along the links instead
// of calling itself once per element through xdr_pointer, so that a list
// of any length takes the stack of one element. It encodes, decodes and
// frees exactly what the recursive form does: every member, then a
// boolean that says whether another element follows, then that element.
void emit_list_body(const Definition& definition, const Declaration& link_member) {
    std::string_view name = definition.name;
    std::string_view next_member = link_member.name;
    std::unordered_set<std::string> taken = {"xdrs", "objp", std::string(name)};
    for (const Declaration& member : fields_of<StructFields>(definition).members) {
        taken.emplace(member.type_name);
        taken.emplace(member.bound);
    }
    std::string link = local_name("link", taken);
    taken.insert(link);
    std::string next = local_name("next", taken);
    taken.insert(next);
    std::string more = local_name("more", taken);
    emit_format("\tstruct %s *%s = objp;\n", {name, link});
    emit_format("\tstruct %s *%s;\n", {name, next});
    emit_format("\tbool_t %s;\n", {more});
    emit_format("\n");
    emit_format("\tfor (;;) {\n");
    for (const Declaration& member : fields_of<StructFields>(definition).members)
        if (&member != &link_member) emit_statement(2, member_subject(member, link));
    emit_format("\t\t%s = %s->%s;\n", {next, link, next_member});
    emit_format("\t\tif (xdrs->x_op == XDR_FREE) {\n");
    emit_format("\t\t\t%s->%s = NULL;\n", {link, next_member});
    emit_format("\t\t\tif (%s != objp) {\n", {link});
    emit_format("\t\t\t\tfree(%s);\n", {link});
    emit_format("\t\t\t}\n");
    emit_format("\t\t\tif (%s == NULL) {\n", {next});
    emit_format("\t\t\t\treturn (TRUE);\n");
    emit_format("\t\t\t}\n");
    emit_format("\t\t\t%s = %s;\n", {link, next});
    emit_format("\t\t\tcontinue;\n");
    emit_format("\t\t}\n");
    emit_format("\t\t%s = %s != NULL;\n", {more, next});
    emit_format("\t\tif (!xdr_bool(xdrs, &%s)) {\n", {more});
    emit_format("\t\t\treturn (FALSE);\n");
    emit_format("\t\t}\n");
    emit_format("\t\tif (!%s) {\n", {more});
    emit_format("\t\t\t%s->%s = NULL;\n", {link, next_member});
    emit_format("\t\t\treturn (TRUE);\n");
    emit_format("\t\t}\n");
    emit_format("\t\tif (%s == NULL) {\n", {next});
    emit_format("\t\t\t%s = calloc(1, sizeof(struct %s));\n", {next, name});
    emit_format("\t\t\tif (%s == NULL) {\n", {next});
    emit_format("\t\t\t\treturn (FALSE);\n");
    emit_format("\t\t\t}\n");
    emit_format("\t\t\t%s->%s = %s;\n", {link, next_member, next});
    emit_format("\t\t}\n");
    emit_format("\t\t%s = %s;\n", {link, next});
    emit_format("\t}\n");
    emit_format("}\n");
    emit_format("\n\n");
}

void emit_routine_body(const Definition& definition) {
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            emit_statement(1, member_subject(member));
        break;
    case DefinitionKind::def_typedef:
        emit_statement(1, {definition.target_prefix, fields_of<TypedefFields>(definition).target_type, definition.form,
                           fields_of<TypedefFields>(definition).bound, "objp", definition.name});
        break;
    case DefinitionKind::def_enum: emit_enum_body(); break;
    case DefinitionKind::def_union: emit_union_body(definition); break;
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
}

}  // namespace

// The runtime's own types: their routines never come back to a routine of
// the input.
bool is_runtime_type(std::string_view type_name) {
    static const std::unordered_set<std::string_view> words = {
        "int", "u_int", "short", "u_short", "long", "u_long", "char", "u_char",
        "float", "double", "bool", "string", "opaque", "void", "hyper", "u_quad_t", "quadruple"};
    return words.contains(type_name);
}

// Whether a declaration can lead, through the runtime, to another call of
// a routine of the input while this one runs: a pointer to or a counted
// array of a type that is neither the runtime's own nor an enumeration.
bool may_nest_through(std::string_view type_name, DeclarationForm form) {
    if (form != DeclarationForm::pointer && form != DeclarationForm::variable_array) return false;
    if (is_runtime_type(type_name)) return false;
    const Definition* type = find_definition(definition_list, type_name, DefinitionMatch::is_type_definition_named);
    return type == nullptr || type->kind != DefinitionKind::def_enum;
}

// Whether a type's routine may be entered again before it returns (a tree,
// types that contain each other through pointers): what remote data can
// nest as deep as it likes. A list's link is walked, not nested.
bool may_nest(const Definition& definition, const Declaration* link_member) {
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            if (&member != link_member && may_nest_through(member.type_name, member.form)) return true;
        return false;
    case DefinitionKind::def_union: {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        if (fields.discriminant->type_name == "void") return false;
        for (const UnionCase& union_case : fields.cases)
            if (may_nest_through(union_case.arm.type_name, union_case.arm.form)) return true;
        return fields.default_arm && may_nest_through(fields.default_arm->type_name, fields.default_arm->form);
    }
    case DefinitionKind::def_typedef:
        return may_nest_through(fields_of<TypedefFields>(definition).target_type, definition.form);
    case DefinitionKind::def_enum:
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
    return false;
}

// The routine of a type that may nest, in the modern dialect: it counts
// how deep it is nested (per thread where the language has threads) and
// refuses beyond XDR_DEPTH_LIMIT, so that remote data cannot make it use
// more stack than that.
void emit_depth_guard(const Definition& definition) {
    emit_routine_opening(definition);
    emit_format("\tXDR_DEPTH_STORAGE unsigned int depth;\n");
    emit_format("\tbool_t done;\n");
    emit_format("\n");
    emit_format("\tif (depth == XDR_DEPTH_LIMIT) {\n");
    emit_format("\t\treturn (FALSE);\n");
    emit_format("\t}\n");
    emit_format("\t++depth;\n");
    emit_format("\tdone = xdr_%s_contents(xdrs, objp);\n", {definition.name});
    emit_format("\t--depth;\n");
    emit_format("\treturn (done);\n");
    emit_format("}\n");
    emit_format("\n\n");
}

// A union with a "void" discriminant has nothing on the wire to choose an
// arm by, so its routine refuses every value instead of guessing one. A
// typedef of a name to itself writes no routine: it would call itself
// (or define the routine of the type of that name a second time).
void emit_xdr_routine(const Definition& definition) {
    // The first definition of a pass starts a new list.
    if (definition.kind == DefinitionKind::def_const || definition.kind == DefinitionKind::def_program)
        return;
    if (definition.kind == DefinitionKind::def_typedef && definition.name == fields_of<TypedefFields>(definition).target_type)
        return;
    const Declaration* link_member = modern_dialect ? list_link_member(definition) : nullptr;
    bool guarded = modern_dialect && may_nest(definition, link_member);
    emit_routine_opening(definition, guarded ? RoutinePart::contents : RoutinePart::whole);
    if (definition.kind == DefinitionKind::def_union && fields_of<UnionFields>(definition).discriminant->type_name == "void") {
        if (modern_dialect) emit_format("\t(void)xdrs;\n\t(void)objp;\n");
        emit_format("\treturn (FALSE);\n}\n\n\n");
        return;
    }
    if (link_member != nullptr) {
        emit_list_body(definition, *link_member);
    } else {
        emit_routine_body(definition);
        emit_routine_closing();
    }
    if (guarded) emit_depth_guard(definition);
}

// The list walk allocates its elements with calloc. The depth limit of
// the routines that may nest can be set when the file is compiled; its
// counters are per thread from C11 on.
void emit_modern_xdr_includes(std::string_view header_name) {
    emit_format("#include <stdlib.h>\n");
    emit_format("#include <rpc/rpc.h>\n");
    if (!header_name.empty()) emit_format("#include \"%s\"\n", {header_name});
    emit_format("\n");
    emit_format("#ifndef XDR_DEPTH_LIMIT\n");
    emit_format("#define XDR_DEPTH_LIMIT 10000\n");
    emit_format("#endif\n");
    emit_format("#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n");
    emit_format("#define XDR_DEPTH_STORAGE static _Thread_local\n");
    emit_format("#else\n");
    emit_format("#define XDR_DEPTH_STORAGE static\n");
    emit_format("#endif\n");
}

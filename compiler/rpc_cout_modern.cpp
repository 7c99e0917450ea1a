// The modern dialect's XDR routines. Each type gets a static routine
// (xdri_NAME) that the other routines of the file call directly, and the
// public xdr_NAME that the runtime and users call. A run of members whose
// size on the wire is fixed goes through one window on the stream when it
// gives one, with the per-item calls as the fallback; counted arrays,
// optional values and strings go through helpers that call the element's
// routine directly and allocate as the data arrives.
#include "rpc_cout_modern.h"

#include <string>
#include <vector>

#include "rpc_util.h"

namespace {

void add(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) text.append(piece);
}

// How a statement reaches its object: the value itself, its address (the
// value for a C array), and the data and length fields when it is counted.
struct Subject {
    std::string value;
    std::string address;
    std::string counted_data;
    std::string counted_length;
};

// The counted fields are named only for a counted array (named by the
// declaration's name within the value).
Subject subject_of(Emission& e, std::string value, const Declaration& declaration) {
    Subject subject;
    if (!is_vector_type(e.lookups, declaration.type_name, declaration.form)) subject.address = "&";
    subject.address += value;
    if (declaration.form == DeclarationForm::variable_array) {
        add(subject.counted_data, {"&", value, ".", declaration.name, "_val"});
        add(subject.counted_length, {"&", value, ".", declaration.name, "_len"});
    }
    subject.value = std::move(value);
    return subject;
}

Subject member_subject(Emission& e, const Declaration& member, std::string_view base) {
    std::string value(base);
    value.append("->").append(member.name);
    return subject_of(e, std::move(value), member);
}

TypeUse use_of(const Declaration& declaration) {
    return {declaration.type_name, declaration.form, declaration.bound, declaration.prefix};
}

void add_tabs(std::string& text, int indent) { text.append(static_cast<std::size_t>(indent), '\t'); }

// The call that moves a declared object through the stream, appended to
// text in pieces (no call's text is composed on its own).
void add_call(Emission& e, std::string& text, const TypeUse& use, const Subject& subject) {
    switch (use.form) {
    case DeclarationForm::single: add_item_call(e, text, use.type_name, subject.address); return;
    case DeclarationForm::pointer:
        add(text, {need_pointer_helper(e, use.type_name, use.prefix), "(xdrs, ", subject.address, ")"});
        return;
    case DeclarationForm::fixed_array:
        if (use.type_name == "opaque") {
            add(text, {"xdr_opaque(xdrs, ", subject.address, ", ", use.bound, ")"});
            return;
        }
        add(text, {need_items_helper(e, use.type_name, use.prefix), "(xdrs, ", subject.address, ", ", use.bound, ")"});
        return;
    case DeclarationForm::variable_array:
        if (use.type_name == "string") {
            need_string_helper(e);
            add(text, {"xdrx_string(xdrs, ", subject.address, ", ", use.bound, ")"});
            return;
        }
        if (use.type_name == "opaque") {
            need_bytes_helper(e);
            add(text, {"xdrx_bytes(xdrs, ", subject.counted_data, ", ", subject.counted_length, ", ", use.bound, ")"});
            return;
        }
        add(text, {need_array_helper(e, use.type_name, use.prefix), "(xdrs, ", subject.counted_data, ", ",
                   subject.counted_length, ", ", use.bound, ")"});
        return;
    }
}

void add_statement(Emission& e, std::string& text, int indent, const TypeUse& use, const Subject& subject) {
    add_tabs(text, indent);
    text.append("if (!");
    add_call(e, text, use, subject);
    text.append(") {\n");
    add_tabs(text, indent);
    text.append("\treturn (FALSE);\n");
    add_tabs(text, indent);
    text.append("}\n");
}

// The statement that writes (or reads) a compact object at buf + offset.
std::string window_move(Emission& e, const TypeUse& use, const Subject& subject, std::uint32_t offset, bool put) {
    if (use.form == DeclarationForm::single)
        return put ? put_statement(e, use.type_name, subject.value, offset) : get_statement(e, use.type_name, subject.value, offset);
    std::string at = offset == 0 ? std::string("buf") : "buf + " + std::to_string(offset);
    std::string bound(use.bound);
    if (use.type_name == "opaque") {
        std::uint64_t count = known_bound(e, use.bound);
        std::string move = put ? "memcpy(" + at + ", " + subject.address + ", " + bound + ");"
                               : "memcpy(" + subject.address + ", " + at + ", " + bound + ");";
        if (put && count % 4 != 0)
            move += " memset(" + at + " + " + bound + ", 0, " + std::to_string(4 - count % 4) + ");";
        return move;
    }
    std::string helper = put ? need_window_put_n(e, use.type_name, use.prefix) : need_window_get_n(e, use.type_name, use.prefix);
    return helper + "(" + at + ", " + subject.address + ", " + bound + ");";
}

struct RunItem {
    TypeUse use;
    Subject subject;
    std::uint32_t wire_size;
};

// A run of compact objects: one window for all of them, else their calls.
// Freeing skips them when the caller may free (they own nothing).
// Returns whether the run uses the window variable.
bool add_run(Emission& e, std::string& text, int indent, const std::vector<RunItem>& run, bool skip_on_free, std::string_view buf) {
    std::uint32_t size = 0;
    for (const RunItem& item : run) size += item.wire_size;
    bool scalars_only = true;
    for (const RunItem& item : run) scalars_only = scalars_only && item.use.form == DeclarationForm::single && is_runtime_scalar(item.use.type_name);
    if (scalars_only && size < 8) {
        for (const RunItem& item : run) add_statement(e, text, indent, item.use, item.subject);
        return false;
    }
    need_window_helper(e);
    if (skip_on_free) {
        add_tabs(text, indent);
        add(text, {"if (xdrs->x_op != XDR_FREE) {\n"});
        ++indent;
    }
    std::string puts, gets;
    std::uint32_t offset = 0;
    for (const RunItem& item : run) {
        std::string put = window_move(e, item.use, item.subject, offset, true);
        std::string get = window_move(e, item.use, item.subject, offset, false);
        if (buf != "buf") {
            for (std::string* move : {&put, &get})
                for (std::size_t at = move->find("(buf"); at != std::string::npos; at = move->find("(buf", at + 1))
                    move->replace(at + 1, 3, buf);
        }
        add_tabs(puts, indent + 1);
        add(puts, {put, "\n"});
        add_tabs(gets, indent + 1);
        add(gets, {get, "\n"});
        offset += item.wire_size;
    }
    add_tabs(text, indent);
    add(text, {buf, " = xdrx_window(xdrs, ", std::to_string(size), ");\n"});
    add_tabs(text, indent);
    add(text, {"if (", buf, " == NULL) {\n"});
    for (const RunItem& item : run) add_statement(e, text, indent + 1, item.use, item.subject);
    add_tabs(text, indent);
    add(text, {"} else if (xdrs->x_op == XDR_ENCODE) {\n", puts});
    add_tabs(text, indent);
    add(text, {"} else {\n", gets});
    add_tabs(text, indent);
    add(text, {"}\n"});
    if (skip_on_free) {
        add_tabs(text, indent - 1);
        add(text, {"}\n"});
    }
    return true;
}

// A name for a local variable that no identifier the routine's statements
// use (a member's type, a bound, the struct's name, another local) hides:
// the word, with "_" added as often as needed.
std::string local_name(std::string word, const Definition& definition, std::initializer_list<std::string_view> locals) {
    auto taken = [&](std::string_view name) {
        if (name == "xdrs" || name == "objp" || name == definition.name) return true;
        for (std::string_view local : locals)
            if (name == local) return true;
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            if (name == member.type_name || name == member.bound) return true;
        return false;
    };
    while (taken(word)) word += '_';
    return word;
}

// The members of a struct from base, each run of compact ones together.
// Returns whether a run uses the window variable.
bool add_members(Emission& e, std::string& text, int indent, const Definition& definition, std::string_view base,
                 const Declaration* skipped, bool owns_memory, std::string_view buf) {
    std::vector<RunItem> run;
    bool uses_window = false;
    auto flush = [&] {
        if (!run.empty()) uses_window = add_run(e, text, indent, run, owns_memory, buf) || uses_window;
        run.clear();
    };
    for (const Declaration& member : fields_of<StructFields>(definition).members) {
        if (&member == skipped) continue;
        TypeUse use = use_of(member);
        if (std::uint32_t wire_size = traits_of(e, use).wire_size) {
            run.push_back({use, member_subject(e, member, base), wire_size});
            continue;
        }
        flush();
        add_statement(e, text, indent, use, member_subject(e, member, base));
    }
    flush();
    return uses_window;
}

void add_free_shortcut(std::string& text) {
    add(text, {"\tif (xdrs->x_op == XDR_FREE) {\n\t\treturn (TRUE);\n\t}\n"});
}

void add_struct_body(Emission& e, std::string& text, const Definition& definition) {
    bool owns_memory = traits_of_type(e, definition.name).owns_memory;
    std::string buf = local_name("buf", definition, {});
    // The members are written in place and the window variable declared
    // before them once they turn out to use it.
    std::size_t declarations = text.size();
    if (!owns_memory) add_free_shortcut(text);
    if (add_members(e, text, 1, definition, "objp", nullptr, owns_memory, buf))
        text.insert(declarations, "\tunsigned char *" + buf + ";\n\n");
}

Subject arm_subject(Emission& e, std::string_view union_name, const Declaration& arm) {
    std::string value = "objp->";
    value.append(union_name).append("_u.").append(arm.name);
    return subject_of(e, std::move(value), arm);
}

// A union's arms; without a default arm an unlisted value is refused.
void add_union_body(Emission& e, std::string& text, const Definition& definition) {
    const UnionFields& fields = fields_of<UnionFields>(definition);
    if (!traits_of_type(e, definition.name).owns_memory) add_free_shortcut(text);
    add_statement(e, text, 1, use_of(*fields.discriminant), member_subject(e, *fields.discriminant, "objp"));
    add(text, {switch_tests_int(e, fields) ? "\tswitch ((int)objp->" : "\tswitch (objp->", fields.discriminant->name, ") {\n"});
    for (const UnionCase& union_case : fields.cases) {
        add(text, {"\tcase ", union_case.label_text, ":\n"});
        for (std::string_view label : union_case.more_labels) add(text, {"\tcase ", label, ":\n"});
        if (union_case.arm.type_name != "void")
            add_statement(e, text, 2, use_of(union_case.arm), arm_subject(e, definition.name, union_case.arm));
        add(text, {"\t\tbreak;\n"});
    }
    add(text, {"\tdefault:\n"});
    if (!fields.default_arm) {
        add(text, {"\t\treturn (FALSE);\n"});
    } else {
        if (fields.default_arm->type_name != "void")
            add_statement(e, text, 2, use_of(*fields.default_arm), arm_subject(e, definition.name, *fields.default_arm));
        add(text, {"\t\tbreak;\n"});
    }
    add(text, {"\t}\n"});
}

// The value goes through an enum_t of the runtime's own, so that no
// pointer is cast and nothing is read before it is decoded.
void add_enum_body(std::string& text) {
    add(text, {"\tenum_t value = 0;\n\n", "\tif (xdrs->x_op == XDR_FREE) {\n\t\treturn (TRUE);\n\t}\n",
               "\tif (xdrs->x_op == XDR_ENCODE) {\n\t\tvalue = *objp;\n\t}\n",
               "\tif (!xdr_enum(xdrs, &value)) {\n\t\treturn (FALSE);\n\t}\n",
               "\tif (xdrs->x_op == XDR_DECODE) {\n\t\t*objp = value;\n\t}\n"});
}

void add_typedef_body(Emission& e, std::string& text, const Definition& definition) {
    const TypedefFields& fields = fields_of<TypedefFields>(definition);
    TypeUse use{fields.target_type, definition.form, fields.bound, definition.target_prefix};
    if (!traits_of(e, use).owns_memory) add_free_shortcut(text);
    std::string counted = "objp->" + std::string(definition.name);
    add_statement(e, text, 1, use, {"(*objp)", "objp", "&" + counted + "_val", "&" + counted + "_len"});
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

// A list: the routine walks along the links instead of calling itself once
// per element, so that a list of any length takes the stack of one
// element. It moves what the recursive form moves: every member, then a
// bool that says whether another element follows, then that element.
void add_list_body(Emission& e, std::string& text, const Definition& definition, const Declaration& link_member) {
    std::string_view name = definition.name;
    std::string_view next_member = link_member.name;
    std::string link = local_name("link", definition, {});
    std::string next = local_name("next", definition, {link});
    std::string more = local_name("more", definition, {link, next});
    std::string buf = local_name("buf", definition, {link, next, more});
    add(text, {"\tstruct ", name, " *", link, " = objp;\n\tstruct ", name, " *", next, ";\n\tbool_t ", more, ";\n"});
    std::size_t declarations = text.size();
    text.append("\n\tfor (;;) {\n");
    if (add_members(e, text, 2, definition, link, &link_member, true, buf))
        text.insert(declarations, "\tunsigned char *" + buf + ";\n");
    add(text, {"\t\t", next, " = ", link, "->", next_member, ";\n",
               "\t\tif (xdrs->x_op == XDR_FREE) {\n\t\t\t", link, "->", next_member, " = NULL;\n",
               "\t\t\tif (", link, " != objp) {\n\t\t\t\tfree(", link, ");\n\t\t\t}\n",
               "\t\t\tif (", next, " == NULL) {\n\t\t\t\treturn (TRUE);\n\t\t\t}\n",
               "\t\t\t", link, " = ", next, ";\n\t\t\tcontinue;\n\t\t}\n",
               "\t\t", more, " = ", next, " != NULL;\n",
               "\t\tif (!xdr_bool(xdrs, &", more, ")) {\n\t\t\treturn (FALSE);\n\t\t}\n",
               "\t\tif (!", more, ") {\n\t\t\t", link, "->", next_member, " = NULL;\n\t\t\treturn (TRUE);\n\t\t}\n",
               "\t\tif (", next, " == NULL) {\n\t\t\t", next, " = calloc(1, sizeof(struct ", name, "));\n",
               "\t\t\tif (", next, " == NULL) {\n\t\t\t\treturn (FALSE);\n\t\t\t}\n",
               "\t\t\t", link, "->", next_member, " = ", next, ";\n\t\t}\n",
               "\t\t", link, " = ", next, ";\n\t}\n"});
}

std::string parameter_of(Emission& e, const Definition& definition) {
    bool takes_array = definition.kind == DefinitionKind::def_typedef &&
                       is_vector_type(e.lookups, fields_of<TypedefFields>(definition).target_type, definition.form);
    return std::string(definition.name) + (takes_array ? " objp" : " *objp");
}

}  // namespace

// The moves of a compact type through a window, for the routines of the
// types that contain it and for arrays of it.
void need_compact_helpers(Emission& e, std::string_view type_name) {
    const Definition* definition = find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    std::string put_name = "xdrw_" + std::string(type_name);
    if (definition == nullptr || !first_request(e, TypeHelper::compact, type_name, put_name)) return;
    std::string parameter = parameter_of(e, *definition);
    std::string puts, gets;
    if (definition->kind == DefinitionKind::def_struct) {
        std::uint32_t offset = 0;
        for (const Declaration& member : fields_of<StructFields>(*definition).members) {
            Subject subject = member_subject(e, member, "objp");
            add(puts, {"\t", window_move(e, use_of(member), subject, offset, true), "\n"});
            add(gets, {"\t", window_move(e, use_of(member), subject, offset, false), "\n"});
            offset += traits_of(e, use_of(member)).wire_size;
        }
    } else {
        const TypedefFields& fields = fields_of<TypedefFields>(*definition);
        TypeUse use{fields.target_type, definition->form, fields.bound, definition->target_prefix};
        bool takes_array = is_vector_type(e.lookups, fields.target_type, definition->form);
        Subject subject{takes_array ? "objp" : "(*objp)", "objp", "", ""};
        add(puts, {"\t", window_move(e, use, subject, 0, true), "\n"});
        add(gets, {"\t", window_move(e, use, subject, 0, false), "\n"});
    }
    std::string text;
    add(text, {"\nstatic void\n", put_name, "(unsigned char *buf, ", parameter, ")\n{\n", puts, "}\n"});
    add(text, {"\nstatic void\nxdrr_", type_name, "(const unsigned char *buf, ", parameter, ")\n{\n", gets, "}\n"});
    write_text(e.out, text);
}

// A union with a "void" discriminant has nothing on the wire to choose an
// arm by, so its routine refuses every value. A typedef of a name to
// itself writes no routine: it would call itself.
void emit_modern_xdr_routine(Emission& e, const Definition& definition) {
    if (definition.kind == DefinitionKind::def_const || definition.kind == DefinitionKind::def_program) return;
    if (definition.kind == DefinitionKind::def_typedef && definition.name == fields_of<TypedefFields>(definition).target_type)
        return;
    std::string_view name = definition.name;
    std::string parameter = parameter_of(e, definition);
    const Declaration* link_member = list_link_member(definition);
    bool guarded = may_nest(e, definition, link_member);
    // Only a routine that may nest can be reached from the helpers its
    // statements call.
    if (guarded) {
        need_depth_counter(e);
        write_text(e.out, "\nstatic bool_t xdri_" + std::string(name) + "(XDR *xdrs, " + parameter + ");\n");
    }
    // Composed in a buffer that keeps its room from routine to routine, the
    // body straight behind the routine's head; the helpers the body asks
    // for are written before it.
    std::string& text = e.routine_text;
    text.clear();
    add(text, {"\n\nstatic bool_t\n", guarded ? "xdrc_" : "xdri_", name, "(XDR *xdrs, ", parameter, ")\n{\n"});
    bool ends_itself = false;
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        if (link_member != nullptr) {
            add_list_body(e, text, definition, *link_member);
            ends_itself = true;
        } else {
            add_struct_body(e, text, definition);
        }
        break;
    case DefinitionKind::def_union:
        if (fields_of<UnionFields>(definition).discriminant->type_name == "void") {
            add(text, {"\t(void)xdrs;\n\t(void)objp;\n\treturn (FALSE);\n"});
            ends_itself = true;
        } else {
            add_union_body(e, text, definition);
        }
        break;
    case DefinitionKind::def_enum: add_enum_body(text); break;
    case DefinitionKind::def_typedef: add_typedef_body(e, text, definition); break;
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
    add(text, {ends_itself ? "" : "\treturn (TRUE);\n", "}\n"});
    if (guarded)
        add(text, {"\nstatic bool_t\nxdri_", name, "(XDR *xdrs, ", parameter, ")\n{\n\tbool_t done;\n\n",
                   "\tif (xdrx_depth == XDR_DEPTH_LIMIT) {\n\t\treturn (FALSE);\n\t}\n\t++xdrx_depth;\n",
                   "\tdone = xdrc_", name, "(xdrs, objp);\n\t--xdrx_depth;\n\treturn (done);\n}\n"});
    add(text, {"\nbool_t\nxdr_", name, "(XDR *xdrs, ", parameter, ")\n{\n\treturn (xdri_", name, "(xdrs, objp));\n}\n"});
    write_text(e.out, text);
}

// The list walk allocates its elements with calloc, the helpers with
// malloc and move bytes with memcpy. The depth limit of the routines that
// may nest can be set when the file is compiled; its counter is per thread
// from C11 on. A new file starts with no helper written.
void emit_modern_xdr_includes(Emission& e, std::string_view header_name) {
    emit_format(e, "#include <stdint.h>\n");
    emit_format(e, "#include <stdlib.h>\n");
    emit_format(e, "#include <string.h>\n");
    emit_format(e, "#include <rpc/rpc.h>\n");
    if (!header_name.empty()) emit_format(e, "#include \"%s\"\n", {header_name});
    emit_format(e, "\n");
    emit_format(e, "#ifndef XDR_DEPTH_LIMIT\n");
    emit_format(e, "#define XDR_DEPTH_LIMIT 10000\n");
    emit_format(e, "#endif\n");
    emit_format(e, "#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n");
    emit_format(e, "#define XDR_DEPTH_STORAGE static _Thread_local\n");
    emit_format(e, "#else\n");
    emit_format(e, "#define XDR_DEPTH_STORAGE static\n");
    emit_format(e, "#endif\n");
}

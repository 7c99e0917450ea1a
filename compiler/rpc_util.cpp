#include "rpc_util.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// ---- Emission helpers -----------------------------------------------------

namespace {

// The C word for a type name that a typedef walk may end on: the element
// types "opaque" and "bool" are no C types.
std::string_view c_type_word(std::string_view type_name) {
    if (type_name == "opaque") return "char";
    if (type_name == "bool") return "bool_t";
    return type_name;
}

}  // namespace

namespace {

// Copies size bytes, at least one Word and at most two, as two Words
// that overlap in the middle.
template <typename Word>
void copy_two_words(char* to, const char* from, std::size_t size) {
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies a piece of text; a short one, as most are, in loads and stores
// of a fixed size, without a call.
void copy_piece(char* to, std::string_view text) {
    const char* from = text.data();
    std::size_t size = text.size();
    if (size > 16)
        std::memcpy(to, from, size);
    else if (size >= 8)
        copy_two_words<std::uint64_t>(to, from, size);
    else if (size >= 4)
        copy_two_words<std::uint32_t>(to, from, size);
    else
        for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
#if defined(__GLIBC__)
    // The generators write mostly pieces of a few bytes. Where the stream's
    // buffer has room, the piece goes there directly, as the C library's own
    // putc_unlocked does with a byte; the rest is fwrite's business (which
    // also flushes a line-buffered stream, whose buffer shows no room).
    if (text.size() <= static_cast<std::size_t>(stream->_IO_write_end - stream->_IO_write_ptr)) {
        copy_piece(stream->_IO_write_ptr, text);
        stream->_IO_write_ptr += text.size();
        return;
    }
#endif
    fwrite_unlocked(text.data(), 1, text.size(), stream);
}

namespace {

// Calls piece(text) for each run of format's bytes and each value, in
// order: every "%s" stands for the next value (or nothing when none is
// left), every other byte for itself.
template <typename Piece>
void for_each_piece(std::string_view format, std::initializer_list<std::string_view> values, Piece piece) {
    const std::string_view* value = values.begin();
    const char* start = format.data();
    const char* end = format.data() + format.size();
    for (const char* at = start; at + 1 < end;) {
        const void* percent = std::memchr(at, '%', static_cast<std::size_t>(end - 1 - at));
        if (percent == nullptr) break;
        at = static_cast<const char*>(percent);
        if (at[1] != 's') {
            ++at;
            continue;
        }
        piece(std::string_view(start, static_cast<std::size_t>(at - start)));
        if (value != values.end()) {
            piece(*value);
            ++value;
        }
        at += 2;
        start = at;
    }
    piece(std::string_view(start, static_cast<std::size_t>(end - start)));
}

}  // namespace

void emit_format(Emission& e, std::string_view format, std::initializer_list<std::string_view> values) {
#if defined(__GLIBC__)
    // When the whole text fits into the stream's buffer, as it nearly always
    // does, the pieces go there one after another without asking again.
    std::size_t most = format.size();
    for (std::string_view value : values) most += value.size();
    if (most <= static_cast<std::size_t>(e.out->_IO_write_end - e.out->_IO_write_ptr)) {
        char* to = e.out->_IO_write_ptr;
        for_each_piece(format, values, [&to](std::string_view text) {
            copy_piece(to, text);
            to += text.size();
        });
        e.out->_IO_write_ptr = to;
        return;
    }
#endif
    for_each_piece(format, values, [&e](std::string_view text) { write_text(e.out, text); });
}

std::string_view c_prefix_word(TypePrefix prefix) {
    return prefix == TypePrefix::union_prefix ? std::string_view("struct") : prefix_word(prefix);
}

std::string_view spelled_type(std::string_view type_name) {
    if (!modern_dialect) return type_name;
    if (type_name == "hyper") return "int64_t";
    if (type_name == "u_quad_t") return "uint64_t";
    if (type_name == "quadruple") return "quadruple_t";
    return type_name;
}

bool uses_quadruple(const Definition& definition) {
    auto names = [](const Declaration& declaration) { return declaration.type_name == "quadruple"; };
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            if (names(member)) return true;
        return false;
    case DefinitionKind::def_union: {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        for (const UnionCase& union_case : fields.cases)
            if (names(union_case.arm)) return true;
        return fields.default_arm && names(*fields.default_arm);
    }
    case DefinitionKind::def_typedef: return fields_of<TypedefFields>(definition).target_type == "quadruple";
    case DefinitionKind::def_program:
        for (const ProgramVersion& version : fields_of<ProgramFields>(definition).versions)
            for (const Procedure& procedure : version.procedures)
                if (procedure.argument_type == "quadruple" || procedure.result_type == "quadruple") return true;
        return false;
    case DefinitionKind::def_enum:
    case DefinitionKind::def_const: break;
    }
    return false;
}

void print_type(Emission& e, std::string_view prefix, std::string_view type_name, bool follow_typedefs) {
    if (!prefix.empty()) write_text(e.out, prefix == "enum" ? "enum " : "struct ");
    if (type_name == "bool") {
        write_text(e.out, "bool_t ");
    } else if (type_name == "string") {
        write_text(e.out, "char *");
    } else {
        write_text(e.out, spelled_type(follow_typedefs ? c_type_word(base_type_name(e.lookups, type_name)) : type_name));
        putc_unlocked(' ', e.out);
    }
}

void print_version_name(Emission& e, std::string_view name, std::string_view version_text) {
    for (char c : name) putc_unlocked(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c, e.out);
    putc_unlocked('_', e.out);
    write_text(e.out, version_text);
}

std::string_view procedure_routine_word(std::string_view type_name) {
    return type_name == "string" ? std::string_view("wrapstring") : spelled_type(type_name);
}

void print_procedure_signature(Emission& e, const Procedure& procedure, std::string_view version_text,
                               std::string_view before_name, std::string_view name_suffix,
                               std::string_view last_parameter) {
    print_type(e, prefix_word(procedure.result_prefix), procedure.result_type, true);
    write_text(e.out, "*");
    write_text(e.out, before_name);
    print_version_name(e, procedure.name, version_text);
    write_text(e.out, name_suffix);
    write_text(e.out, "(");
    if (procedure.arguments.empty()) {
        print_type(e, prefix_word(procedure.argument_prefix), procedure.argument_type, true);
        write_text(e.out, "*argp, ");
    }
    for (const Declaration& argument : procedure.arguments) {
        print_type(e, prefix_word(argument.prefix), argument.type_name, true);
        write_text(e.out, "*");
        write_text(e.out, argument.name);
        write_text(e.out, ", ");
    }
    write_text(e.out, last_parameter);
    write_text(e.out, ")");
}

std::string modern_procedure_routine(std::string_view type_name) {
    if (type_name == "void") return "xdr_void_object";
    return "(xdrproc_t)xdr_" + std::string(procedure_routine_word(type_name));
}

// Of exactly the type xdrproc_t, so that it is passed without a cast.
void emit_void_object_routine(Emission& e) {
    emit_format(e, "\n");
    emit_format(e, "static bool_t\n");
    emit_format(e, "xdr_void_object(XDR *xdrs, ...)\n");
    emit_format(e, "{\n");
    emit_format(e, "\t(void)xdrs;\n");
    emit_format(e, "\treturn (TRUE);\n");
    emit_format(e, "}\n");
}

void indent_tabs(std::FILE* stream, int count) {
    for (int i = 0; i < count; ++i) putc_unlocked('\t', stream);
}

bool switch_tests_int(Emission& e, const UnionFields& fields) {
    std::string_view type = final_type_name(e.lookups, fields.discriminant->type_name);
    if (type == "short" || type == "u_short" || type == "char" || type == "u_char") return true;
    const Definition* found = find_definition(e.lookups, type, DefinitionMatch::has_name);
    if (found == nullptr || found->kind != DefinitionKind::def_enum) return false;
    auto [known, added] = e.enumerator_names.try_emplace(found);
    if (added)
        for (const EnumValue& value : fields_of<EnumFields>(*found).enumerators) known->second.insert(value.name);
    for (const UnionCase& union_case : fields.cases) {
        if (!known->second.contains(union_case.label_text)) return true;
        for (std::string_view label : union_case.more_labels)
            if (!known->second.contains(label)) return true;
    }
    return false;
}

void clear_definitions(DefinitionList& list) { empty_definitions(list); }

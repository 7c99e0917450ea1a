// What the modern XDR routines know of each type: its size on the wire
// when that is fixed, whether its values own memory, and whether its
// routine may nest. Each definition's answer is kept by its position in
// the list, so that a chain of typedefs of any length costs one step per
// definition.
#include "rpc_cout_modern.h"

#include <charconv>
#include <vector>

#include "rpc_util.h"

namespace {

// Compact values are moved through one window; beyond this many bytes a
// fixed array goes through a helper of its own instead.
constexpr std::uint64_t largest_compact_size = 1024;
// A chain of definitions deeper than this is not followed (it cannot
// arise from definitions written in order, whose answers are all kept).
constexpr int deepest_walk = 64;


std::uint32_t scalar_wire_size(std::string_view type_name) {
    // Most names asked about are the input's own types: the first letter
    // turns most of them away.
    if (type_name.empty() || type_name.size() > 8 ||
        std::string_view("bcdfhilsu").find(type_name.front()) == std::string_view::npos) return 0;
    for (std::string_view four_bytes : {"int", "u_int", "short", "u_short", "long", "u_long", "char", "u_char", "float", "bool"})
        if (type_name == four_bytes) return 4;
    if (type_name == "double" || type_name == "hyper" || type_name == "u_quad_t") return 8;
    return 0;
}

std::uint64_t parsed_number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

XdrTraits traits_at_depth(Emission& e, const TypeUse& use, int depth);

XdrTraits definition_traits(Emission& e, const Definition& definition, int depth) {
    XdrTraits traits{0, false};
    switch (definition.kind) {
    case DefinitionKind::def_enum: return {4, false};
    case DefinitionKind::def_typedef: {
        const TypedefFields& fields = fields_of<TypedefFields>(definition);
        return traits_at_depth(e, {fields.target_type, definition.form, fields.bound, definition.target_prefix}, depth);
    }
    case DefinitionKind::def_struct: {
        std::uint64_t size = 0;
        bool compact = true;
        for (const Declaration& member : fields_of<StructFields>(definition).members) {
            XdrTraits part = traits_at_depth(e, {member.type_name, member.form, member.bound, member.prefix}, depth);
            traits.owns_memory = traits.owns_memory || part.owns_memory;
            compact = compact && part.wire_size != 0;
            size += part.wire_size;
        }
        if (compact && size <= largest_compact_size) traits.wire_size = static_cast<std::uint32_t>(size);
        return traits;
    }
    case DefinitionKind::def_union: {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        auto owns = [&](const Declaration& arm) {
            return arm.type_name != "void" &&
                   traits_at_depth(e, {arm.type_name, arm.form, arm.bound, arm.prefix}, depth).owns_memory;
        };
        for (const UnionCase& union_case : fields.cases) traits.owns_memory = traits.owns_memory || owns(union_case.arm);
        if (fields.default_arm) traits.owns_memory = traits.owns_memory || owns(*fields.default_arm);
        return traits;
    }
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
    return {};
}

XdrTraits single_traits(Emission& e, std::string_view type_name, int depth) {
    if (std::uint32_t size = scalar_wire_size(type_name)) return {size, false};
    // Moved by the routine the header defines for it.
    if (type_name == "quadruple") return {0, false};
    std::size_t position = find_definition_position(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    if (position == no_definition || depth > deepest_walk) return {};
    if (e.kept_traits.size() <= position) e.kept_traits.resize(position + 1);
    if (e.kept_traits[position].known) return e.kept_traits[position].traits;
    // Marked before the walk, so that a definition that reaches itself
    // (through a typedef circle) is taken as unknown.
    e.kept_traits[position] = {XdrTraits{}, true};
    XdrTraits traits = definition_traits(e, definition_list.items[position], depth + 1);
    e.kept_traits[position] = {traits, true};
    return traits;
}

XdrTraits traits_at_depth(Emission& e, const TypeUse& use, int depth) {
    switch (use.form) {
    case DeclarationForm::pointer:
    case DeclarationForm::variable_array: return {};
    case DeclarationForm::single: return single_traits(e, use.type_name, depth);
    case DeclarationForm::fixed_array: break;
    }
    if (use.type_name == "string") return {};
    std::uint64_t count = known_bound(e, use.bound);
    if (use.type_name == "opaque") {
        std::uint64_t size = (count + 3) / 4 * 4;
        return {count != 0 && size <= largest_compact_size ? static_cast<std::uint32_t>(size) : 0u, false};
    }
    XdrTraits element = single_traits(e, use.type_name, depth);
    std::uint64_t size = count * element.wire_size;
    bool compact = count != 0 && element.wire_size != 0 && size <= largest_compact_size;
    return {compact ? static_cast<std::uint32_t>(size) : 0u, element.owns_memory};
}

}  // namespace

XdrTraits traits_of(Emission& e, const TypeUse& use) { return traits_at_depth(e, use, 0); }


bool is_runtime_scalar(std::string_view type_name) { return scalar_wire_size(type_name) != 0; }

std::uint64_t known_bound(Emission& e, std::string_view bound) {
    if (bound.empty()) return 0;
    if (bound[0] >= '0' && bound[0] <= '9') return parsed_number(bound);
    const Definition* constant = find_definition(e.lookups, bound, DefinitionMatch::has_name);
    if (constant == nullptr || constant->kind != DefinitionKind::def_const) return 0;
    std::string_view value = fields_of<ConstFields>(*constant).value_text;
    return !value.empty() && value[0] >= '0' && value[0] <= '9' ? parsed_number(value) : 0;
}

bool is_local_type(Emission& e, std::string_view type_name) {
    return find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named) != nullptr;
}

std::string c_type_name(Emission& e, std::string_view type_name, TypePrefix prefix) {
    if (type_name == "bool") return "bool_t";
    if (type_name != spelled_type(type_name)) return std::string(spelled_type(type_name));
    if (prefix != TypePrefix::none && !is_local_type(e, type_name))
        return std::string(c_prefix_word(prefix)) + " " + std::string(type_name);
    return std::string(type_name);
}

// Whether a declaration can lead, through the runtime, to another call of
// a routine of the input while this one runs: a pointer to or a counted
// array of a type that is neither the runtime's own nor an enumeration.
bool may_nest_through(Emission& e, std::string_view type_name, DeclarationForm form) {
    if (form != DeclarationForm::pointer && form != DeclarationForm::variable_array) return false;
    if (is_runtime_scalar(type_name) || type_name == "string" || type_name == "opaque" || type_name == "void" ||
        type_name == "quadruple")
        return false;
    const Definition* type = find_definition(e.lookups, type_name, DefinitionMatch::is_type_definition_named);
    return type == nullptr || type->kind != DefinitionKind::def_enum;
}

// Whether a type's routine may be entered again before it returns (a tree,
// types that contain each other through pointers): what remote data can
// nest as deep as it likes. A list's link is walked, not nested.
bool may_nest(Emission& e, const Definition& definition, const Declaration* link_member) {
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            if (&member != link_member && may_nest_through(e, member.type_name, member.form)) return true;
        return false;
    case DefinitionKind::def_union: {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        if (fields.discriminant->type_name == "void") return false;
        for (const UnionCase& union_case : fields.cases)
            if (may_nest_through(e, union_case.arm.type_name, union_case.arm.form)) return true;
        return fields.default_arm && may_nest_through(e, fields.default_arm->type_name, fields.default_arm->form);
    }
    case DefinitionKind::def_typedef:
        return may_nest_through(e, fields_of<TypedefFields>(definition).target_type, definition.form);
    case DefinitionKind::def_enum:
    case DefinitionKind::def_const:
    case DefinitionKind::def_program: break;
    }
    return false;
}

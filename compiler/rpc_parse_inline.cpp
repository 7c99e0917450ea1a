#include "rpc_parse_inline.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "rpc_parse_state.h"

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

}  // namespace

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

#include "rpc_util.h"

#include <utility>

// ---- Definition list -------------------------------------------------------

DefinitionList definition_list;

namespace {

const std::unordered_map<std::string_view, std::size_t>& index_for(const DefinitionList& list,
                                                                   DefinitionMatch compare) {
    switch (compare) {
    case DefinitionMatch::has_name: return list.first_named;
    case DefinitionMatch::is_plain_typedef_named: return list.first_plain_typedef;
    case DefinitionMatch::is_type_definition_named: return list.first_type_definition;
    case DefinitionMatch::is_non_program_named: break;
    }
    return list.first_non_program;
}

}  // namespace

std::size_t find_definition_position(const DefinitionList& list, std::string_view key,
                                     DefinitionMatch compare) {
    const auto& index = index_for(list, compare);
    auto found = index.find(key);
    return found == index.end() ? no_definition : found->second;
}

const Definition* find_definition(const DefinitionList& list, std::string_view key,
                                  DefinitionMatch compare) {
    std::size_t position = find_definition_position(list, key, compare);
    return position == no_definition ? nullptr : &list.items[position];
}

const Definition& append_definition(DefinitionList& list, Definition definition) {
    std::size_t position = list.items.size();
    const Definition& stored = list.items.emplace_back(std::move(definition));
    std::string_view name = stored.name;
    // try_emplace keeps an earlier entry: lookups answer the first match.
    list.first_named.try_emplace(name, position);
    bool is_typedef = stored.kind == DefinitionKind::def_typedef;
    if (is_typedef && stored.target_prefix.empty())
        list.first_plain_typedef.try_emplace(name, position);
    if (stored.kind != DefinitionKind::def_const && stored.kind != DefinitionKind::def_program)
        list.first_type_definition.try_emplace(name, position);
    if (stored.kind != DefinitionKind::def_program)
        list.first_non_program.try_emplace(name, position);
    return stored;
}

void clear_definitions(DefinitionList& list) {
    list.first_named.clear();
    list.first_plain_typedef.clear();
    list.first_type_definition.clear();
    list.first_non_program.clear();
    list.items.clear();
}

// ---- Output files, abort and reset ----------------------------------------



// ---- Syntax error reporting -----------------------------------------------



// ---- Emission helpers -----------------------------------------------------



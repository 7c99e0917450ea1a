#include "rpc_list.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "rpc_run.h"

// ---- Definition list -------------------------------------------------------

DefinitionList& definition_list = *new DefinitionList;

namespace {

// A hash of a name, spread over all 64 bits: eight bytes at a time, each
// step multiplied into the whole.
std::uint64_t name_hash(std::string_view name) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = name.size() * multiplier;
    const char* at = name.data();
    std::size_t left = name.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    if (left > 0) {
        // The last bytes, read in at most two overlapping loads; with the
        // length in the hash, different names still give different words.
        std::uint64_t word;
        if (left >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, at, 4);
            std::memcpy(&tail, at + left - 4, 4);
            word = head | static_cast<std::uint64_t>(tail) << 32;
        } else {
            word = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[left / 2]) << 8 |
                   static_cast<unsigned char>(at[left - 1]) << 16;
        }
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    hash *= multiplier;
    return hash ^ (hash >> 32);
}

constexpr std::uint64_t repeated_name = 1ULL << 32;

std::uint64_t hash_tag(std::uint64_t hash) { return hash & 0xFFFFFFFE00000000ULL; }

// Where the search for a name starts in a table of mask + 1 slots: taken
// from the part of the hash a slot keeps, so that a larger table places
// each slot anew without reading its name. Of a name's hash or a slot.
std::size_t home_slot(std::uint64_t hash_or_slot, std::size_t mask) {
    return static_cast<std::size_t>(hash_or_slot >> 33) & mask;
}

std::uint32_t slot_value(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }

// The position of the first definition of the slot's name.
std::uint32_t first_named(const NameIndex& index, std::uint64_t slot) {
    return (slot & repeated_name) != 0 ? index.entries[slot_value(slot)].named : slot_value(slot);
}

// The position of the slot holding the name, or of the free slot where it
// would go.
std::size_t find_slot(const DefinitionList& list, std::string_view name, std::uint64_t hash) {
    const NameIndex& index = list.first;
    std::size_t mask = index.slots.size() - 1;
    for (std::size_t at = home_slot(hash, mask);; at = (at + 1) & mask) {
        std::uint64_t slot = index.slots[at];
        if (slot == 0) return at;
        if (hash_tag(slot) == hash_tag(hash) && list.items[first_named(index, slot)].name == name) return at;
    }
}

// Sets the table to the given number of slots (a power of two) and enters
// every name anew.
void resize_slots(DefinitionList& list, std::size_t count) {
    NameIndex& index = list.first;
    std::vector<std::uint64_t> before(count, 0);
    before.swap(index.slots);
    std::size_t mask = count - 1;
    for (std::uint64_t slot : before) {
        if (slot == 0) continue;
        std::size_t at = home_slot(slot, mask);
        while (index.slots[at] != 0) at = (at + 1) & mask;
        index.slots[at] = slot;
    }
}

// Room for this many names with at most half the slots used.
void reserve_names(DefinitionList& list, std::size_t names) {
    std::size_t wanted = 16;
    while (wanted < 2 * names) wanted *= 2;
    if (wanted > list.first.slots.size()) resize_slots(list, wanted);
}

// The first match of every comparison among the definition alone.
FirstDefinitions matches_of(const Definition& definition, std::uint32_t position) {
    DefinitionKind kind = definition.kind;
    bool plain_typedef = kind == DefinitionKind::def_typedef && definition.target_prefix == TypePrefix::none;
    bool type_definition = kind != DefinitionKind::def_const && kind != DefinitionKind::def_program;
    return {position, plain_typedef ? position : no_index_position,
            type_definition ? position : no_index_position,
            kind != DefinitionKind::def_program ? position : no_index_position};
}

std::uint32_t first_position(const FirstDefinitions& first, DefinitionMatch compare) {
    switch (compare) {
    case DefinitionMatch::has_name: return first.named;
    case DefinitionMatch::is_plain_typedef_named: return first.plain_typedef;
    case DefinitionMatch::is_type_definition_named: return first.type_definition;
    case DefinitionMatch::is_non_program_named: break;
    }
    return first.non_program;
}

// The first match of the comparison among the definitions of the name,
// or no_index_position.
std::uint32_t find_first_position(const DefinitionList& list, std::string_view name, DefinitionMatch compare) {
    const NameIndex& index = list.first;
    std::uint32_t found = no_index_position;
    std::uint64_t slot = index.slots.empty() ? 0 : index.slots[find_slot(list, name, name_hash(name))];
    if ((slot & repeated_name) != 0) {
        found = first_position(index.entries[slot_value(slot)], compare);
    } else if (slot != 0) {
        found = first_position(matches_of(list.items[slot_value(slot)], slot_value(slot)), compare);
    }
    // The definition not yet in the table comes after all that are.
    if (found == no_index_position && index.pending != no_index_position &&
        list.items[index.pending].name == name)
        found = first_position(matches_of(list.items[index.pending], index.pending), compare);
    return found;
}

void keep_first(std::uint32_t& slot, std::uint32_t position) {
    if (slot == no_index_position) slot = position;
}

// Enters the definition at the position, whose name has that hash.
void enter_definition(DefinitionList& list, std::uint32_t position, std::uint64_t hash) {
    NameIndex& index = list.first;
    // At most half the slots used: past that the table doubles.
    if (2 * (index.names + 1) > index.slots.size()) reserve_names(list, index.names + 1);
    const Definition& stored = list.items[position];
    std::uint64_t& slot = index.slots[find_slot(list, stored.name, hash)];
    if (slot == 0) {
        slot = hash_tag(hash) | (position + 1);
        ++index.names;
        return;
    }
    if ((slot & repeated_name) == 0) {
        std::uint32_t earlier = slot_value(slot);
        store_add(index.entries) = matches_of(list.items[earlier], earlier);
        slot = hash_tag(hash) | repeated_name | index.entries.size();
    }
    // What earlier definitions matched stays: lookups answer the first match.
    FirstDefinitions& first = index.entries[slot_value(slot)];
    FirstDefinitions added = matches_of(stored, position);
    keep_first(first.plain_typedef, added.plain_typedef);
    keep_first(first.type_definition, added.type_definition);
    keep_first(first.non_program, added.non_program);
}

}  // namespace

std::size_t find_definition_position(const DefinitionList& list, std::string_view key,
                                     DefinitionMatch compare) {
    std::uint32_t position = find_first_position(list, key, compare);
    return position == no_index_position ? no_definition : position;
}

const Definition* find_definition(const DefinitionList& list, std::string_view key,
                                  DefinitionMatch compare) {
    std::size_t position = find_definition_position(list, key, compare);
    return position == no_definition ? nullptr : &list.items[position];
}

std::size_t find_definition_position(const ListLookups& lookups, std::string_view key,
                                     DefinitionMatch compare) {
    std::uint32_t position = find_first_position(definition_list, key, compare);
    if (position == no_index_position || position >= lookups.visible) return no_definition;
    return position;
}

const Definition* find_definition(const ListLookups& lookups, std::string_view key,
                                  DefinitionMatch compare) {
    std::size_t position = find_definition_position(lookups, key, compare);
    return position == no_definition ? nullptr : &definition_list.items[position];
}

const Definition& append_definition(DefinitionList& list, const Definition& definition) {
    add_empty_definition(list) = definition;
    return index_last_definition(list);
}

Definition& add_empty_definition(DefinitionList& list) { return store_add(list.items); }

void remove_last_definition(DefinitionList& list) { --list.items.count; }

const Definition& index_last_definition(DefinitionList& list) {
    auto position = static_cast<std::uint32_t>(list.items.size() - 1);
    const Definition& stored = list.items.back();
    NameIndex& index = list.first;
    if (index.pending != no_index_position) enter_definition(list, index.pending, index.pending_hash);
    index.pending = position;
    index.pending_hash = name_hash(stored.name);
    if (!index.slots.empty())
        __builtin_prefetch(&index.slots[home_slot(index.pending_hash, index.slots.size() - 1)]);
    return stored;
}

void reserve_definitions(DefinitionList& list, std::size_t names) { reserve_names(list, names); }

void empty_definitions(DefinitionList& list) {
    std::fill(list.first.slots.begin(), list.first.slots.end(), 0);
    list.first.names = 0;
    list.first.pending = no_index_position;
    store_clear(list.first.entries);
    store_clear(list.items);
    arena_clear(list.lists);
}

// ---- Typedef walks -------------------------------------------------------------

namespace {

// Walks from start through the definitions that match each typedef's
// target until step(definition, position) gives an answer or the memo
// knows one, and remembers it for every definition passed. A chain that
// ends at an undefined name, or comes back, answers default_answer.
template <typename Step>
std::uint32_t walk_typedefs(ListLookups& lookups, std::vector<WalkMemo>& memo, std::size_t start, DefinitionMatch match,
                            std::uint32_t default_answer, Step step) {
    const RecordStore<Definition>& items = definition_list.items;
    if (memo.size() < items.size()) memo.resize(items.size());
    std::vector<std::uint32_t>& walk_path = lookups.walk_path;
    walk_path.clear();
    WalkMemo result{default_answer, no_index_position};
    for (std::size_t current = start;;) {
        WalkMemo& known = memo[current];
        if (known.answer == walk_passing) break;
        if (known.answer != unknown_answer &&
            (known.missing == no_index_position ||
             find_definition_position(lookups, fields_of<TypedefFields>(items[known.missing]).target_type, match) ==
                 no_definition)) {
            result = known;
            break;
        }
        known.answer = walk_passing;
        auto position = static_cast<std::uint32_t>(current);
        walk_path.push_back(position);
        if (std::optional<std::uint32_t> answer = step(items[current], position)) {
            result.answer = *answer;
            break;
        }
        std::size_t found =
            find_definition_position(lookups, fields_of<TypedefFields>(items[current]).target_type, match);
        if (found == no_definition) {
            result.missing = position;
            break;
        }
        current = found;
    }
    for (std::uint32_t passed : walk_path) memo[passed] = result;
    return result.answer;
}

}  // namespace

// The answer kept is twice the position of the definition that ends the
// walk, or twice that of the typedef whose target is no definition, plus
// one.
std::string_view final_type_name(ListLookups& lookups, std::string_view type_name) {
    std::size_t start = find_definition_position(lookups, type_name, DefinitionMatch::has_name);
    if (start == no_definition) return type_name;
    std::uint32_t answer = walk_typedefs(
        lookups, lookups.final_memo, start, DefinitionMatch::has_name, no_index_position,
        [&lookups](const Definition& d, std::uint32_t position) -> std::optional<std::uint32_t> {
            if (d.kind != DefinitionKind::def_typedef || d.form != DeclarationForm::single) return 2 * position;
            if (find_definition_position(lookups, fields_of<TypedefFields>(d).target_type,
                                         DefinitionMatch::has_name) == no_definition)
                return 2 * position + 1;
            return std::nullopt;
        });
    if (answer == no_index_position) return type_name;  // a chain that comes back
    const Definition& end = definition_list.items[answer / 2];
    return answer % 2 == 0 ? end.name : fields_of<TypedefFields>(end).target_type;
}

// Follows plain aliases to the element type of a fixed-array typedef. A
// chain that comes back to a name already visited ends like a name that is
// no typedef.
std::string_view base_type_name(ListLookups& lookups, std::string_view type_name) {
    std::size_t start = find_definition_position(lookups, type_name, DefinitionMatch::has_name);
    if (start == no_definition) return type_name;
    std::uint32_t element = walk_typedefs(
        lookups, lookups.base_memo, start, DefinitionMatch::has_name, no_index_position,
        [](const Definition& d, std::uint32_t position) -> std::optional<std::uint32_t> {
            if (d.kind != DefinitionKind::def_typedef) return no_index_position;
            if (d.form == DeclarationForm::fixed_array) return position;
            if (d.form != DeclarationForm::single) return no_index_position;
            return std::nullopt;
        });
    return element == no_index_position ? type_name : fields_of<TypedefFields>(definition_list.items[element]).target_type;
}

// Whether a value of that type and form is a fixed-length array in C,
// seen through typedefs (the kit's: those without a prefix). A chain that
// comes back to a name already visited answers false.
bool is_vector_type(ListLookups& lookups, std::string_view type_name, DeclarationForm form) {
    if (form == DeclarationForm::fixed_array) return type_name != "string";
    if (form != DeclarationForm::single) return false;
    // The kit sees typedefs without a prefix only; the modern dialect
    // every typedef, as C does.
    DefinitionMatch match = modern_dialect ? DefinitionMatch::has_name : DefinitionMatch::is_plain_typedef_named;
    std::size_t start = find_definition_position(lookups, type_name, match);
    if (start == no_definition) return false;
    return walk_typedefs(lookups, lookups.vector_memo, start, match, 0,
                         [](const Definition& d, std::uint32_t) -> std::optional<std::uint32_t> {
                             if (d.kind != DefinitionKind::def_typedef) return 0;
                             if (d.form == DeclarationForm::fixed_array) return fields_of<TypedefFields>(d).target_type != "string";
                             if (d.form != DeclarationForm::single) return 0;
                             return std::nullopt;
                         }) != 0;
}

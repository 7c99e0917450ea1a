// The definitions read so far in a pass, in source order, their lookups
// by name in constant time, and the walks through typedefs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rpc_arena.h"
#include "rpc_defs.h"

// ---- Definition list -------------------------------------------------------

// The comparisons a lookup can use. Each answers the first definition, in
// list order, that matches the key.
enum class DefinitionMatch {
    has_name,                  // any kind with that name
    is_plain_typedef_named,    // a typedef without target prefix
    is_type_definition_named,  // any kind but const and program
    is_non_program_named,      // any kind but program
};

// Positions in list order of the first definition of one name that each
// comparison matches; no_index_position where none does.
inline constexpr std::uint32_t no_index_position = 0xFFFFFFFF;
struct FirstDefinitions {
    std::uint32_t named;
    std::uint32_t plain_typedef;
    std::uint32_t type_definition;
    std::uint32_t non_program;
};

// The names defined so far, in an open-addressing table of slots, zero
// when free. A slot holds a part of the name's hash (the upper 31 bits)
// and, in its lower half, one more than a position: for a name defined
// once, the position of its definition, whose kind tells what each
// comparison finds; for a name defined again (bit 32 set), the position
// of its entry, which holds the first match of every comparison (the
// first definition of any kind carries the name). Most names are defined
// once and need no entry. At most half the slots are used.
//
// The definition entered last goes into the table only as the next one is
// entered (lookups see it meanwhile): its slot, loaded ahead as it came,
// is at hand by then, where entering it at once would wait for the
// memory.
struct NameIndex {
    std::vector<std::uint64_t> slots;
    std::size_t names = 0;
    RecordStore<FirstDefinitions> entries;
    std::uint32_t pending = no_index_position;
    std::uint64_t pending_hash = 0;
};

// The definitions read so far in the current pass, in source order, with
// the runs of their lists in one arena. Records never move once added, so
// pointers stay valid until the list is cleared. The index keeps every
// lookup at constant time.
struct DefinitionList {
    RecordStore<Definition> items;
    RecordArena lists;
    NameIndex first;
};

// Never destroyed: freeing every record as the process ends would only cost
// time. It stays reachable to the end, so a leak checker reports nothing.
extern DefinitionList& definition_list;

inline constexpr std::size_t no_definition = static_cast<std::size_t>(-1);

// Position in list order of the first definition that matches, or
// no_definition.
std::size_t find_definition_position(const DefinitionList& list, std::string_view key,
                                     DefinitionMatch compare);
// The first definition that matches, or nullptr.
const Definition* find_definition(const DefinitionList& list, std::string_view key,
                                  DefinitionMatch compare);
// Adds a definition at the end of the list and returns the stored record.
// The record's texts and lists are not copied: they must stay valid as
// long as the list holds it.
const Definition& append_definition(DefinitionList& list, const Definition& definition);
// The two halves of append_definition, for a record filled in place: an
// empty record at the end of the list, and entering that last record in
// the index once it is complete. Until then lookups do not find it.
Definition& add_empty_definition(DefinitionList& list);
const Definition& index_last_definition(DefinitionList& list);
// Takes the last record, not yet indexed, off the list again.
void remove_last_definition(DefinitionList& list);
// Sizes the index for about this many names at once, so that it does not
// grow step by step while a pass reads (it still grows past them).
void reserve_definitions(DefinitionList& list, std::size_t names);
// Empties the list; clear_definitions (rpc_util.h) also forgets what was
// remembered of its records.
void empty_definitions(DefinitionList& list);

// ---- What a pass's lookups see and remember --------------------------------

// What a typedef walk found from one definition on, kept per position in
// the list: the answer, and the position of the typedef whose target no
// definition was found for, if that ended the walk. Such an answer holds
// only while that name stays undefined; every other answer holds for the
// rest of the pass, since a lookup's first match never changes as the
// list grows. A definition is marked while a walk passes it, so that a
// chain that comes back is seen: the two marks are answers that no
// position or flag can be.
inline constexpr std::uint32_t unknown_answer = 0xFFFFFFFD;
inline constexpr std::uint32_t walk_passing = 0xFFFFFFFE;

struct WalkMemo {
    std::uint32_t answer = unknown_answer;
    std::uint32_t missing = no_index_position;
};

// The lookups of one pass in definition_list. They find only the
// definitions before visible (no_definition: all of them), so that a pass
// that works from definitions read earlier sees, at each one, just those a
// pass reading the text would have read by then, while other passes read
// the same list with lookups of their own. The first match is the one of
// the smallest position, so one at or past the count is no match.
//
// The memos keep what the walks found for the records of the list, so
// that long typedef chains stay linear: base_type_name keeps as answer the
// position of the fixed-array typedef whose element type it found, or
// no_index_position for the caller's own name; is_vector_type keeps 1 or
// 0. They hold for one list: a pass starts with fresh lookups.
struct ListLookups {
    std::size_t visible = no_definition;
    std::vector<WalkMemo> base_memo;
    std::vector<WalkMemo> vector_memo;
    std::vector<WalkMemo> final_memo;
    std::vector<std::uint32_t> walk_path;  // the definitions the current walk passed
};

// As above, in definition_list, seeing only the visible definitions.
std::size_t find_definition_position(const ListLookups& lookups, std::string_view key,
                                     DefinitionMatch compare);
const Definition* find_definition(const ListLookups& lookups, std::string_view key,
                                  DefinitionMatch compare);

// ---- Typedef walks -------------------------------------------------------------

// Follows plain aliases to the element type of a fixed-array typedef; the
// name itself where the chain ends elsewhere.
std::string_view base_type_name(ListLookups& lookups, std::string_view type_name);
// Whether a value of that type and form is a fixed-length array in C,
// seen through typedefs (in the kit dialect, those without a prefix).
bool is_vector_type(ListLookups& lookups, std::string_view type_name, DeclarationForm form);
// Follows typedefs of a plain name to the type they end at: the name of
// the definition that is no such typedef, or the undefined name the last
// typedef names; the name itself where the chain comes back.
std::string_view final_type_name(ListLookups& lookups, std::string_view type_name);

// Records of an interface definition and the parser that builds them.
//
// Every name, number, bound and label stays text exactly as written in the
// input; nothing is converted. A text is a view: into the pass's text for
// what the input spells out, into the program's own fixed texts for
// keywords and composed names ("u_int", "~0"). An empty view stands for an
// absent text: no token ever yields an empty text (an empty string
// constant is the two characters ""), so the two can never be confused.
// Lists are runs of records in the pass's arena, iterated like spans. Records and
// texts stay valid until the definition list is cleared and the scanner
// reads the next pass's text.
#pragma once

#include <cstdint>
#include <string_view>

#include "rpc_arena.h"

enum class DefinitionKind : std::int16_t {
    def_const = 0,
    def_struct = 1,
    def_union = 2,
    def_enum = 3,
    def_typedef = 4,
    def_program = 5,
};

// How a declared name relates to its type.
enum class DeclarationForm : std::int16_t {
    fixed_array = 0,     // name "[" bound "]"
    variable_array = 1,  // name "<" bound ">" or name "<" ">"
    pointer = 2,         // "*" name
    single = 3,          // name
};

// One declared item: a struct member, a union arm or discriminant, or the
// subject of a typedef.
struct Declaration {
    std::string_view prefix;     // "struct", "union", "enum", or empty
    std::string_view type_name;  // as written, or a composed name such as "u_int"
    std::string_view name;       // empty when type_name is "void"
    DeclarationForm form = DeclarationForm::single;
    std::string_view bound;      // arrays only; "~0" for empty angle brackets
};

struct EnumValue {
    std::string_view name;
    std::string_view value_text;  // empty when the enumerator has no "= value"
};

struct UnionCase {
    std::string_view label_text;
    Declaration arm;
};

struct Procedure {
    std::string_view name;
    std::string_view number_text;
    std::string_view argument_type;
    std::string_view argument_prefix;  // empty when absent
    std::string_view result_type;
    std::string_view result_prefix;    // empty when absent
};

struct ProgramVersion {
    std::string_view name;
    std::string_view number_text;
    RecordList<Procedure> procedures;
};

// One top-level definition. Only the body fields of its kind are filled.
struct Definition {
    std::string_view name;
    DefinitionKind kind = DefinitionKind::def_const;
    DeclarationForm form = DeclarationForm::single;  // typedef

    // const
    std::string_view value_text;  // a string constant keeps its double quotes

    // struct
    RecordList<Declaration> members;

    // union
    Declaration discriminant;
    RecordList<UnionCase> cases;
    const Declaration* default_arm = nullptr;  // absent without a "default" arm

    // enum
    RecordList<EnumValue> enumerators;

    // typedef: the declaration the typedef makes, less its name (its form
    // is form above)
    std::string_view target_prefix;
    std::string_view target_type;
    std::string_view bound;

    // program
    std::string_view number_text;
    RecordList<ProgramVersion> versions;
};

// Reads the next top-level definition with its closing ";", appends it to
// definition_list and returns it; nullptr at the end of the input. The
// returned record stays valid until reset_definitions() (see above).
const Definition* next_definition();

// Clears the per-pass state of the front end between passes: the scanner's
// line state and definition_list.
void reset_definitions();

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

#include <cassert>
#include <cstdint>
#include <string_view>
#include <type_traits>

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
enum class DeclarationForm : std::uint8_t {
    fixed_array = 0,     // name "[" bound "]"
    variable_array = 1,  // name "<" bound ">" or name "<" ">"
    pointer = 2,         // "*" name
    single = 3,          // name
};

// The keyword written before a type's name, if any.
enum class TypePrefix : std::uint8_t { none, struct_prefix, union_prefix, enum_prefix };

// The keyword as written: "struct", "union", "enum", or empty for none.
std::string_view prefix_word(TypePrefix prefix);

// One declared item: a struct member, a union arm or discriminant, or the
// subject of a typedef.
struct Declaration {
    std::string_view type_name;  // as written, or a composed name such as "u_int"
    std::string_view name;       // empty when type_name is "void"
    std::string_view bound;      // arrays only; "~0" for empty angle brackets
    TypePrefix prefix = TypePrefix::none;
    DeclarationForm form = DeclarationForm::single;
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
    std::string_view result_type;
    TypePrefix argument_prefix = TypePrefix::none;
    TypePrefix result_prefix = TypePrefix::none;
};

struct ProgramVersion {
    std::string_view name;
    std::string_view number_text;
    RecordList<Procedure> procedures;
};

// The fields of each kind of definition.
struct ConstBody {
    std::string_view value_text;  // a string constant keeps its double quotes
};
struct StructBody {
    RecordList<Declaration> members;
};
struct UnionBody {
    const Declaration* discriminant = nullptr;
    RecordList<UnionCase> cases;
    const Declaration* default_arm = nullptr;  // absent without a "default" arm
};
struct EnumBody {
    RecordList<EnumValue> enumerators;
};
// The declaration the typedef makes, less its name; its form and prefix
// are the definition's form and target_prefix.
struct TypedefBody {
    std::string_view target_type;
    std::string_view bound;
};
struct ProgramBody {
    std::string_view number_text;
    RecordList<ProgramVersion> versions;
};

// One top-level definition: its name and kind, and the fields of that
// kind, which share their storage with those of the other kinds (a
// million definitions are held at once). The accessors below read them.
struct Definition {
    std::string_view name;
    DefinitionKind kind = DefinitionKind::def_const;
    // typedef only, kept here where a typedef walk finds them at hand
    DeclarationForm form = DeclarationForm::single;
    TypePrefix target_prefix = TypePrefix::none;
    union Body {
        Body() : as_const{} {}
        ConstBody as_const;
        StructBody as_struct;
        UnionBody as_union;
        EnumBody as_enum;
        TypedefBody as_typedef;
        ProgramBody as_program;
    } body;
};
static_assert(std::is_trivially_copyable_v<Definition>);

// The fields of a definition of that kind; only for a definition of it.
inline const ConstBody& const_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_const);
    return d.body.as_const;
}
inline const StructBody& struct_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_struct);
    return d.body.as_struct;
}
inline const UnionBody& union_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_union);
    return d.body.as_union;
}
inline const EnumBody& enum_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_enum);
    return d.body.as_enum;
}
inline const TypedefBody& typedef_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_typedef);
    return d.body.as_typedef;
}
inline const ProgramBody& program_fields(const Definition& d) {
    assert(d.kind == DefinitionKind::def_program);
    return d.body.as_program;
}

// Makes the definition one of that kind, with those fields.
void set_fields(Definition& d, const ConstBody& fields);
void set_fields(Definition& d, const StructBody& fields);
void set_fields(Definition& d, const UnionBody& fields);
void set_fields(Definition& d, const EnumBody& fields);
void set_fields(Definition& d, const TypedefBody& fields);
void set_fields(Definition& d, const ProgramBody& fields);

// Reads the next top-level definition with its closing ";", appends it to
// definition_list and returns it; nullptr at the end of the input. The
// returned record stays valid until reset_definitions() (see above).
const Definition* next_definition();

// Clears the per-pass state of the front end between passes: the scanner's
// line state and definition_list.
void reset_definitions();

// Records of an interface definition, as the parser builds them.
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
#include <memory>
#include <new>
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
constexpr std::string_view prefix_word(TypePrefix prefix) {
    switch (prefix) {
    case TypePrefix::none: break;
    case TypePrefix::struct_prefix: return "struct";
    case TypePrefix::union_prefix: return "union";
    case TypePrefix::enum_prefix: return "enum";
    }
    return {};
}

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

// One arm of a union with the labels that select it: label_text, then
// the labels written after it ("case A: case B: arm;").
struct UnionCase {
    std::string_view label_text;
    Declaration arm;
    RecordList<std::string_view> more_labels = {};
};

// A procedure of several arguments (modern dialect only) lists them in
// arguments, as the members arg1, arg2, ... of the record that carries
// them on the wire, one after another: a struct the parser defines before
// the program, named after the procedure's C name with "_argument"
// (f_1_argument for procedure F of version 1), which is then its
// argument_type. A procedure of one argument has none listed.
struct Procedure {
    std::string_view name;
    std::string_view number_text;
    std::string_view argument_type;
    std::string_view result_type;
    TypePrefix argument_prefix = TypePrefix::none;
    TypePrefix result_prefix = TypePrefix::none;
    RecordList<Declaration> arguments = {};
};

struct ProgramVersion {
    std::string_view name;
    std::string_view number_text;
    RecordList<Procedure> procedures;
};

// The fields of each kind of definition.
struct ConstFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_const;
    std::string_view value_text;  // a string constant keeps its double quotes
};
struct StructFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_struct;
    RecordList<Declaration> members;
};
struct UnionFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_union;
    const Declaration* discriminant = nullptr;
    RecordList<UnionCase> cases;
    const Declaration* default_arm = nullptr;  // absent without a "default" arm
};
struct EnumFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_enum;
    RecordList<EnumValue> enumerators;
};
// The declaration the typedef makes, less its name; its form and prefix
// are the definition's form and target_prefix.
struct TypedefFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_typedef;
    std::string_view target_type;
    std::string_view bound;
};
struct ProgramFields {
    static constexpr DefinitionKind kind = DefinitionKind::def_program;
    std::string_view number_text;
    RecordList<ProgramVersion> versions;
};

// One top-level definition: its name and kind, and the fields of that
// kind, which share their storage with those of the other kinds (a
// million definitions are held at once); fields_of and set_fields below
// read and write them.
struct Definition {
    std::string_view name;
    DefinitionKind kind = DefinitionKind::def_const;
    // typedef only, kept here where a typedef walk finds them at hand
    DeclarationForm form = DeclarationForm::single;
    TypePrefix target_prefix = TypePrefix::none;
    union Body {
        Body() : as_const{} {}
        ConstFields as_const;
        StructFields as_struct;
        UnionFields as_union;
        EnumFields as_enum;
        TypedefFields as_typedef;
        ProgramFields as_program;
    } body;
};
static_assert(std::is_trivially_copyable_v<Definition>);

// The fields of a definition of that kind; only for a definition of it.
template <typename Fields>
const Fields& fields_of(const Definition& d) {
    assert(d.kind == Fields::kind);
    return *std::launder(reinterpret_cast<const Fields*>(&d.body));
}

// Makes the definition one of that kind, with those fields: their
// lifetime begins in the storage the kinds share.
template <typename Fields>
void set_fields(Definition& d, const Fields& fields) {
    d.kind = Fields::kind;
    std::construct_at(reinterpret_cast<Fields*>(&d.body), fields);
}

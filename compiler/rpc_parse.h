// Records of an interface definition and the parser that builds them.
//
// Every name, number, bound and label stays text exactly as written in the
// input; nothing is converted. An empty std::string stands for an absent
// text: no token ever yields an empty text (an empty string constant is the
// two characters ""), so the two can never be confused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    std::string prefix;     // "struct", "union", "enum", or empty
    std::string type_name;  // as written, or a composed name such as "u_int"
    std::string name;       // empty when type_name is "void"
    DeclarationForm form = DeclarationForm::single;
    std::string bound;      // arrays only; "~0" for empty angle brackets
};

struct EnumValue {
    std::string name;
    std::string value_text;  // empty when the enumerator has no "= value"
};

struct UnionCase {
    std::string label_text;
    Declaration arm;
};

struct Procedure {
    std::string name;
    std::string number_text;
    std::string argument_type;
    std::string argument_prefix;  // empty when absent
    std::string result_type;
    std::string result_prefix;    // empty when absent
};

struct ProgramVersion {
    std::string name;
    std::string number_text;
    std::vector<Procedure> procedures;
};

// One top-level definition. Only the body fields of its kind are filled.
struct Definition {
    std::string name;
    DefinitionKind kind = DefinitionKind::def_const;

    // const
    std::string value_text;  // a string constant keeps its double quotes

    // struct
    std::vector<Declaration> members;

    // union
    Declaration discriminant;
    std::vector<UnionCase> cases;
    std::optional<Declaration> default_arm;

    // enum
    std::vector<EnumValue> enumerators;

    // typedef: the declaration the typedef makes, less its name
    std::string target_prefix;
    std::string target_type;
    DeclarationForm form = DeclarationForm::single;
    std::string bound;

    // program
    std::string number_text;
    std::vector<ProgramVersion> versions;
};

// Reads the next top-level definition with its closing ";", appends it to
// definition_list and returns it; nullptr at the end of the input. The
// returned record stays valid until reset_definitions().
const Definition* next_definition();

// Clears the per-pass state of the front end between passes: the scanner's
// line state and definition_list.
void reset_definitions();

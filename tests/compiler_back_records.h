// Builds definition records by hand and captures what the generators write,
// so the back half can be checked without the parser.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_util.h"

namespace records {

// Records refer to their texts and lists; these keep what the helpers
// build for as long as the test program runs.
inline std::string_view kept(std::string text) {
    static std::deque<std::string> texts;
    return texts.emplace_back(std::move(text));
}
template <typename Record>
RecordList<Record> kept_list(const std::vector<Record>& list) {
    static RecordArena lists;
    return arena_list(lists, std::span<const Record>(list));
}

// The prefix as the input writes it: "struct", "union", "enum" or "".
inline TypePrefix type_prefix(std::string_view word) {
    if (word == "struct") return TypePrefix::struct_prefix;
    if (word == "union") return TypePrefix::union_prefix;
    if (word == "enum") return TypePrefix::enum_prefix;
    return TypePrefix::none;
}

inline Declaration decl(std::string type_name, std::string name,
                        DeclarationForm form = DeclarationForm::single, std::string bound = "",
                        std::string prefix = "") {
    return {kept(std::move(type_name)), kept(std::move(name)), kept(std::move(bound)), type_prefix(prefix),
            form};
}
inline Declaration prefixed(std::string prefix, std::string type_name, std::string name,
                            DeclarationForm form = DeclarationForm::single, std::string bound = "") {
    return decl(std::move(type_name), std::move(name), form, std::move(bound), std::move(prefix));
}
inline Declaration void_decl() { return decl("void", ""); }

constexpr DeclarationForm fixed = DeclarationForm::fixed_array;
constexpr DeclarationForm variable = DeclarationForm::variable_array;
constexpr DeclarationForm pointer = DeclarationForm::pointer;
constexpr DeclarationForm single = DeclarationForm::single;

inline Definition make_const(std::string name, std::string value) {
    Definition d;
    d.name = kept(std::move(name));
    set_fields(d, ConstFields{kept(std::move(value))});
    return d;
}

inline Definition make_struct(std::string name, std::vector<Declaration> members) {
    Definition d;
    d.name = kept(std::move(name));
    set_fields(d, StructFields{kept_list(members)});
    return d;
}

inline Definition make_union(std::string name, Declaration discriminant, std::vector<UnionCase> cases,
                             std::optional<Declaration> default_arm = std::nullopt) {
    Definition d;
    d.name = kept(std::move(name));
    UnionFields fields;
    fields.discriminant = kept_list(std::vector<Declaration>{discriminant}).data();
    fields.cases = kept_list(cases);
    if (default_arm) fields.default_arm = kept_list(std::vector<Declaration>{*default_arm}).data();
    set_fields(d, fields);
    return d;
}

inline Definition make_enum(std::string name, std::vector<EnumValue> values) {
    Definition d;
    d.name = kept(std::move(name));
    set_fields(d, EnumFields{kept_list(values)});
    return d;
}

inline Definition make_typedef(std::string name, std::string target, DeclarationForm form = single,
                               std::string bound = "", std::string prefix = "") {
    Definition d;
    d.name = kept(std::move(name));
    d.form = form;
    d.target_prefix = type_prefix(prefix);
    set_fields(d, TypedefFields{kept(std::move(target)), kept(std::move(bound))});
    return d;
}

// A procedure: result type, name, argument type, number; prefixes optional.
inline Procedure proc(std::string result, std::string name, std::string argument, std::string number,
                      std::string result_prefix = "", std::string argument_prefix = "") {
    return {kept(std::move(name)), kept(std::move(number)), kept(std::move(argument)), kept(std::move(result)),
            type_prefix(argument_prefix), type_prefix(result_prefix)};
}

// A version as the tests write it: name, number and its procedures.
struct VersionSpec {
    std::string name;
    std::string number;
    std::vector<Procedure> procedures;
};

inline Definition make_program(std::string name, std::string number, std::vector<VersionSpec> specs) {
    std::vector<ProgramVersion> versions;
    for (VersionSpec& spec : specs)
        versions.push_back({kept(std::move(spec.name)), kept(std::move(spec.number)),
                            kept_list(spec.procedures)});
    Definition d;
    d.name = kept(std::move(name));
    set_fields(d, ProgramFields{kept(std::move(number)), kept_list(versions)});
    return d;
}

// A pass's Emission writing to a memory stream for the life of the object,
// handing back everything written to it.
class CapturedOutput {
public:
    CapturedOutput() { emission.out = open_memstream(&buffer_, &size_); }
    ~CapturedOutput() {
        std::fclose(emission.out);
        std::free(buffer_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    std::string text() {
        std::fflush(emission.out);
        return std::string(buffer_, size_);
    }

    Emission emission;

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

// The header and XDR passes hand each definition over as soon as it is in
// the list; this does the same on a fresh list.
inline std::string emit_each(const std::vector<Definition>& definitions,
                             const std::function<void(Emission&, const Definition&)>& emit) {
    clear_definitions(definition_list);
    CapturedOutput output;
    for (const Definition& definition : definitions) emit(output.emission, append_definition(definition_list, definition));
    return output.text();
}

// The client and server passes read the whole input first, then write.
inline std::string emit_after_all(const std::vector<Definition>& definitions,
                                  const std::function<void(Emission&)>& emit) {
    clear_definitions(definition_list);
    for (const Definition& definition : definitions) append_definition(definition_list, definition);
    CapturedOutput output;
    emit(output.emission);
    return output.text();
}

}  // namespace records

#include "rpc_util.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// ---- Definition list -------------------------------------------------------

DefinitionList& definition_list = *new DefinitionList;

namespace {

std::size_t FirstDefinitions::*position_for(DefinitionMatch compare) {
    switch (compare) {
    case DefinitionMatch::has_name: return &FirstDefinitions::named;
    case DefinitionMatch::is_plain_typedef_named: return &FirstDefinitions::plain_typedef;
    case DefinitionMatch::is_type_definition_named: return &FirstDefinitions::type_definition;
    case DefinitionMatch::is_non_program_named: break;
    }
    return &FirstDefinitions::non_program;
}

void keep_first(std::size_t& slot, std::size_t position) {
    if (slot == no_definition) slot = position;
}

}  // namespace

std::size_t find_definition_position(const DefinitionList& list, std::string_view key,
                                     DefinitionMatch compare) {
    auto found = list.first.find(key);
    std::size_t position = found == list.first.end() ? no_definition : found->second.*position_for(compare);
    return position < list.visible_count ? position : no_definition;
}

const Definition* find_definition(const DefinitionList& list, std::string_view key,
                                  DefinitionMatch compare) {
    std::size_t position = find_definition_position(list, key, compare);
    return position == no_definition ? nullptr : &list.items[position];
}

const Definition& append_definition(DefinitionList& list, Definition definition) {
    list.items.push_back(std::move(definition));
    return index_last_definition(list);
}

Definition& add_empty_definition(DefinitionList& list) { return list.items.emplace_back(); }

const Definition& index_last_definition(DefinitionList& list) {
    std::size_t position = list.items.size() - 1;
    const Definition& stored = list.items.back();
    // An earlier entry stays: lookups answer the first match.
    auto [entry, added] = list.first.try_emplace(
        stored.name, FirstDefinitions{position, no_definition, no_definition, no_definition});
    FirstDefinitions& first = entry->second;
    if (stored.kind == DefinitionKind::def_typedef && stored.target_prefix.empty())
        keep_first(first.plain_typedef, position);
    if (stored.kind != DefinitionKind::def_const && stored.kind != DefinitionKind::def_program)
        keep_first(first.type_definition, position);
    if (stored.kind != DefinitionKind::def_program) keep_first(first.non_program, position);
    return stored;
}

void clear_definitions(DefinitionList& list) {
    // What the typedef walks remembered is keyed by the records going now.
    forget_typedef_walks();
    list.first.clear();
    list.items.clear();
    list.visible_count = no_definition;
}

// ---- Output files and abort -----------------------------------------------

std::string program_name;
bool modern_dialect = false;
std::FILE* out_file = stdout;
std::FILE* in_file = nullptr;

namespace {

// Outputs opened so far in the run, removed again by abort_run. Four is
// exactly enough for the all-files mode. A signal handler reads the table,
// so an entry is complete before the count includes it.
struct RegisteredOutput {
    std::string name;
    std::string made_at;  // where the name led when the run made the file
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;  // a duplicate of the output's descriptor, kept open
};
constexpr std::size_t max_registered_outputs = 4;
std::array<RegisteredOutput, max_registered_outputs> registered_outputs;
std::atomic<std::size_t> registered_count{0};

void exit_process(int status) { std::exit(status); }

RunExitHandler run_exit_handler = exit_process;
AbortHook abort_hook = nullptr;

// Whether the path, not followed if it is a link, is the opened file.
bool is_opened_file(const RegisteredOutput& output, const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == output.device && info.st_ino == output.inode;
}

void remove_output(const RegisteredOutput& output) {
    if (is_opened_file(output, output.name))
        unlink(output.name.c_str());
    else if (is_opened_file(output, output.made_at))
        unlink(output.made_at.c_str());
    else if (output.fd >= 0)
        ftruncate(output.fd, 0);
}

}  // namespace

void set_run_exit_handler(RunExitHandler handler) {
    run_exit_handler = handler != nullptr ? handler : exit_process;
}

void set_abort_hook(AbortHook hook) { abort_hook = hook; }

void end_run(int status) {
    run_exit_handler(status);
    std::exit(status);
}

void abort_run() {
    if (abort_hook != nullptr) abort_hook();
    // Closed first, so that nothing more is written to a removed file.
    if (out_file != nullptr && out_file != stdout) std::fclose(out_file);
    out_file = stdout;
    remove_registered_outputs();
    end_run(1);
}

void register_output_file(const std::string& name, int fd, bool created) {
    std::size_t count = registered_count.load();
    if (count == max_registered_outputs) {
        std::fputs("too many files!\n", stderr);
        abort_run();
    }
    RegisteredOutput& output = registered_outputs[count];
    struct stat info {};
    output.name = name;
    output.made_at.clear();
    if (created) {
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) != nullptr) output.made_at = resolved;
    }
    output.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (output.fd >= 0 && fstat(output.fd, &info) == 0) {
        output.device = info.st_dev;
        output.inode = info.st_ino;
    }
    registered_count.store(count + 1);
}

void rename_registered_output(const std::string& from, const std::string& to, bool created) {
    for (std::size_t i = 0; i < registered_count.load(); ++i) {
        RegisteredOutput& output = registered_outputs[i];
        if (output.name != from) continue;
        output.name = to;
        output.made_at.clear();
        char resolved[PATH_MAX];
        if (created && realpath(to.c_str(), resolved) != nullptr) output.made_at = resolved;
    }
}

void remove_output_file(const std::string& name) {
    for (std::size_t i = 0; i < registered_count.load(); ++i)
        if (registered_outputs[i].name == name) remove_output(registered_outputs[i]);
}

void remove_registered_outputs() {
    for (std::size_t i = 0; i < registered_count.load(); ++i) remove_output(registered_outputs[i]);
}

void forget_registered_outputs() {
    std::size_t count = registered_count.exchange(0);
    for (std::size_t i = 0; i < count; ++i) {
        if (registered_outputs[i].fd >= 0) close(registered_outputs[i].fd);
        registered_outputs[i] = RegisteredOutput{};
    }
}

std::string derive_file_name(std::string_view name, std::string_view suffix) {
    // A dot in a folder's name is no extension.
    std::size_t component = name.rfind('/');
    component = component == std::string_view::npos ? 0 : component + 1;
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot < component) dot = name.size();
    std::string_view stem = name.substr(0, dot);
    std::string result;
    result.reserve(stem.size() + suffix.size());
    result.append(stem).append(suffix);
    return result;
}

// ---- Emission helpers -----------------------------------------------------

namespace {

// The C word for a type name that a typedef walk may end on: the element
// types "opaque" and "bool" are no C types.
std::string_view c_type_word(std::string_view type_name) {
    if (type_name == "opaque") return "char";
    if (type_name == "bool") return "bool_t";
    return type_name;
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
    // The generators write mostly pieces of a few bytes; putting those into
    // the stream's buffer byte by byte costs a fraction of a call to fwrite.
    constexpr std::size_t short_piece = 24;
    if (text.size() > short_piece) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    for (char c : text) putc_unlocked(c, stream);
}

void emit_format(std::string_view format, std::initializer_list<std::string_view> values) {
    const std::string_view* value = values.begin();
    std::size_t start = 0;
    for (std::size_t at = format.find("%s"); at != std::string_view::npos; at = format.find("%s", start)) {
        write_text(out_file, format.substr(start, at - start));
        if (value != values.end()) {
            write_text(out_file, *value);
            ++value;
        }
        start = at + 2;
    }
    write_text(out_file, format.substr(start));
}

void print_type(std::string_view prefix, std::string_view type_name, bool follow_typedefs) {
    if (!prefix.empty()) write_text(out_file, prefix == "enum" ? "enum " : "struct ");
    if (type_name == "bool") {
        write_text(out_file, "bool_t ");
    } else if (type_name == "string") {
        write_text(out_file, "char *");
    } else {
        emit_format("%s ", {follow_typedefs ? c_type_word(base_type_name(type_name)) : type_name});
    }
}

namespace {

// What a typedef walk found from one definition on: the answer, and the
// name it found no definition for, if that ended the walk. Such an answer
// holds only while that name stays undefined; every other answer holds for
// the rest of the pass, since a lookup's first match never changes as the
// list grows.
template <typename Answer>
struct WalkResult {
    Answer answer{};
    std::string_view missing_name;
};

template <typename Answer>
using WalkMemo = std::unordered_map<const Definition*, WalkResult<Answer>>;

// The element type (or nothing: the caller's own name) per definition
// reached by base_type_name, and the answer per plain typedef reached by
// is_vector_type. Remembering them keeps long typedef chains linear.
WalkMemo<std::optional<std::string_view>> base_type_memo;
WalkMemo<bool> vector_type_memo;

// Walks from start through next(definition) until step(definition) gives
// an answer or the memo knows one, and remembers it for every definition
// passed. next answers nullptr and names the missing definition when the
// chain ends at an undefined name. A definition met twice is a chain that
// comes back: it ends with a default answer.
template <typename Answer, typename Step, typename Next>
Answer walk_typedefs(WalkMemo<Answer>& memo, const Definition* start, DefinitionMatch match, Step step,
                     Next next) {
    std::vector<const Definition*> path;
    std::unordered_set<const Definition*> on_path;
    WalkResult<Answer> result;
    for (const Definition* current = start;;) {
        auto known = memo.find(current);
        if (known != memo.end() &&
            (known->second.missing_name.empty() ||
             find_definition(definition_list, known->second.missing_name, match) == nullptr)) {
            result = known->second;
            break;
        }
        if (!on_path.insert(current).second) break;
        path.push_back(current);
        if (std::optional<Answer> answer = step(*current)) {
            result.answer = *answer;
            break;
        }
        std::string_view target = next(*current);
        const Definition* found = find_definition(definition_list, target, match);
        if (found == nullptr) {
            result.missing_name = target;
            break;
        }
        current = found;
    }
    for (const Definition* passed : path) memo[passed] = result;
    return result.answer;
}

}  // namespace

void forget_typedef_walks() {
    base_type_memo.clear();
    vector_type_memo.clear();
}

// Follows plain aliases to the element type of a fixed-array typedef. A
// chain that comes back to a name already visited ends like a name that is
// no typedef.
std::string_view base_type_name(std::string_view type_name) {
    const Definition* start = find_definition(definition_list, type_name, DefinitionMatch::has_name);
    if (start == nullptr) return type_name;
    using Element = std::optional<std::string_view>;
    Element element = walk_typedefs<Element>(
        base_type_memo, start, DefinitionMatch::has_name,
        [](const Definition& d) -> std::optional<Element> {
            if (d.kind != DefinitionKind::def_typedef) return Element{};
            if (d.form == DeclarationForm::fixed_array) return Element{d.target_type};
            if (d.form != DeclarationForm::single) return Element{};
            return std::nullopt;
        },
        [](const Definition& d) -> std::string_view { return d.target_type; });
    return element.value_or(type_name);
}

// Whether a value of that type and form is a fixed-length array in C,
// seen through typedefs without a prefix. A chain that comes back to a
// name already visited answers false.
bool is_vector_type(std::string_view type_name, DeclarationForm form) {
    if (form == DeclarationForm::fixed_array) return type_name != "string";
    if (form != DeclarationForm::single) return false;
    const Definition* start =
        find_definition(definition_list, type_name, DefinitionMatch::is_plain_typedef_named);
    if (start == nullptr) return false;
    return walk_typedefs<bool>(
        vector_type_memo, start, DefinitionMatch::is_plain_typedef_named,
        [](const Definition& d) -> std::optional<bool> {
            if (d.form == DeclarationForm::fixed_array) return d.target_type != "string";
            if (d.form != DeclarationForm::single) return false;
            return std::nullopt;
        },
        [](const Definition& d) -> std::string_view { return d.target_type; });
}

void print_version_name(std::string_view name, std::string_view version_text) {
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    emit_format("%s_%s", {lowered, version_text});
}

std::string_view procedure_routine_word(std::string_view type_name) {
    return type_name == "string" ? std::string_view("wrapstring") : type_name;
}

void print_procedure_signature(const Procedure& procedure, std::string_view version_text,
                               std::string_view before_name, std::string_view name_suffix,
                               std::string_view last_parameter) {
    print_type(procedure.result_prefix, procedure.result_type, true);
    write_text(out_file, "*");
    write_text(out_file, before_name);
    print_version_name(procedure.name, version_text);
    write_text(out_file, name_suffix);
    write_text(out_file, "(");
    print_type(procedure.argument_prefix, procedure.argument_type, true);
    write_text(out_file, "*argp, ");
    write_text(out_file, last_parameter);
    write_text(out_file, ")");
}

std::string modern_procedure_routine(std::string_view type_name) {
    if (type_name == "void") return "xdr_void_object";
    return "(xdrproc_t)xdr_" + std::string(procedure_routine_word(type_name));
}

// Of exactly the type xdrproc_t, so that it is passed without a cast.
void emit_void_object_routine() {
    emit_format("\n");
    emit_format("static bool_t\n");
    emit_format("xdr_void_object(XDR *xdrs, ...)\n");
    emit_format("{\n");
    emit_format("\t(void)xdrs;\n");
    emit_format("\treturn (TRUE);\n");
    emit_format("}\n");
}

void indent_tabs(std::FILE* stream, int count) {
    for (int i = 0; i < count; ++i) putc_unlocked('\t', stream);
}

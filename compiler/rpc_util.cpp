#include "rpc_util.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// ---- Definition list -------------------------------------------------------

DefinitionList& definition_list = *new DefinitionList;

namespace {

constinit thread_local std::size_t visible_definitions = no_definition;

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
    if (position == no_index_position || position >= visible_definitions) return no_definition;
    return position;
}

const Definition* find_definition(const DefinitionList& list, std::string_view key,
                                  DefinitionMatch compare) {
    std::size_t position = find_definition_position(list, key, compare);
    return position == no_definition ? nullptr : &list.items[position];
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

void set_visible_definitions(std::size_t count) { visible_definitions = count; }

void reserve_definitions(DefinitionList& list, std::size_t names) { reserve_names(list, names); }

void clear_definitions(DefinitionList& list) {
    // What the typedef walks remembered is keyed by the records going now.
    forget_typedef_walks();
    std::fill(list.first.slots.begin(), list.first.slots.end(), 0);
    list.first.names = 0;
    list.first.pending = no_index_position;
    store_clear(list.first.entries);
    store_clear(list.items);
    arena_clear(list.lists);
}

// ---- Output files and abort -----------------------------------------------

std::string program_name;
bool modern_dialect = false;
constinit thread_local std::FILE* out_file = nullptr;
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

// Where the name leads, for a file the run made under it; empty otherwise.
std::string where_made(const std::string& name, bool created) {
    char resolved[PATH_MAX];
    return created && realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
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
    output.made_at = where_made(name, created);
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
        output.made_at = where_made(to, created);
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

namespace {

// Copies size bytes, at least one Word and at most two, as two Words
// that overlap in the middle.
template <typename Word>
void copy_two_words(char* to, const char* from, std::size_t size) {
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies a piece of text; a short one, as most are, in loads and stores
// of a fixed size, without a call.
void copy_piece(char* to, std::string_view text) {
    const char* from = text.data();
    std::size_t size = text.size();
    if (size > 16)
        std::memcpy(to, from, size);
    else if (size >= 8)
        copy_two_words<std::uint64_t>(to, from, size);
    else if (size >= 4)
        copy_two_words<std::uint32_t>(to, from, size);
    else
        for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
#if defined(__GLIBC__)
    // The generators write mostly pieces of a few bytes. Where the stream's
    // buffer has room, the piece goes there directly, as the C library's own
    // putc_unlocked does with a byte; the rest is fwrite's business (which
    // also flushes a line-buffered stream, whose buffer shows no room).
    if (text.size() <= static_cast<std::size_t>(stream->_IO_write_end - stream->_IO_write_ptr)) {
        copy_piece(stream->_IO_write_ptr, text);
        stream->_IO_write_ptr += text.size();
        return;
    }
#endif
    fwrite_unlocked(text.data(), 1, text.size(), stream);
}

namespace {

// Calls piece(text) for each run of format's bytes and each value, in
// order: every "%s" stands for the next value (or nothing when none is
// left), every other byte for itself.
template <typename Piece>
void for_each_piece(std::string_view format, std::initializer_list<std::string_view> values, Piece piece) {
    const std::string_view* value = values.begin();
    const char* start = format.data();
    const char* end = format.data() + format.size();
    for (const char* at = start; at + 1 < end;) {
        const void* percent = std::memchr(at, '%', static_cast<std::size_t>(end - 1 - at));
        if (percent == nullptr) break;
        at = static_cast<const char*>(percent);
        if (at[1] != 's') {
            ++at;
            continue;
        }
        piece(std::string_view(start, static_cast<std::size_t>(at - start)));
        if (value != values.end()) {
            piece(*value);
            ++value;
        }
        at += 2;
        start = at;
    }
    piece(std::string_view(start, static_cast<std::size_t>(end - start)));
}

}  // namespace

void emit_format(std::string_view format, std::initializer_list<std::string_view> values) {
#if defined(__GLIBC__)
    // When the whole text fits into the stream's buffer, as it nearly always
    // does, the pieces go there one after another without asking again.
    std::size_t most = format.size();
    for (std::string_view value : values) most += value.size();
    if (most <= static_cast<std::size_t>(out_file->_IO_write_end - out_file->_IO_write_ptr)) {
        char* to = out_file->_IO_write_ptr;
        for_each_piece(format, values, [&to](std::string_view text) {
            copy_piece(to, text);
            to += text.size();
        });
        out_file->_IO_write_ptr = to;
        return;
    }
#endif
    for_each_piece(format, values, [](std::string_view text) { write_text(out_file, text); });
}

std::string_view c_prefix_word(TypePrefix prefix) {
    return prefix == TypePrefix::union_prefix ? std::string_view("struct") : prefix_word(prefix);
}

std::string_view spelled_type(std::string_view type_name) {
    if (!modern_dialect) return type_name;
    if (type_name == "hyper") return "int64_t";
    if (type_name == "u_quad_t") return "uint64_t";
    if (type_name == "quadruple") return "quadruple_t";
    return type_name;
}

bool uses_quadruple(const Definition& definition) {
    auto names = [](const Declaration& declaration) { return declaration.type_name == "quadruple"; };
    switch (definition.kind) {
    case DefinitionKind::def_struct:
        for (const Declaration& member : fields_of<StructFields>(definition).members)
            if (names(member)) return true;
        return false;
    case DefinitionKind::def_union: {
        const UnionFields& fields = fields_of<UnionFields>(definition);
        for (const UnionCase& union_case : fields.cases)
            if (names(union_case.arm)) return true;
        return fields.default_arm && names(*fields.default_arm);
    }
    case DefinitionKind::def_typedef: return fields_of<TypedefFields>(definition).target_type == "quadruple";
    case DefinitionKind::def_program:
        for (const ProgramVersion& version : fields_of<ProgramFields>(definition).versions)
            for (const Procedure& procedure : version.procedures)
                if (procedure.argument_type == "quadruple" || procedure.result_type == "quadruple") return true;
        return false;
    case DefinitionKind::def_enum:
    case DefinitionKind::def_const: break;
    }
    return false;
}

void print_type(std::string_view prefix, std::string_view type_name, bool follow_typedefs) {
    if (!prefix.empty()) write_text(out_file, prefix == "enum" ? "enum " : "struct ");
    if (type_name == "bool") {
        write_text(out_file, "bool_t ");
    } else if (type_name == "string") {
        write_text(out_file, "char *");
    } else {
        write_text(out_file, spelled_type(follow_typedefs ? c_type_word(base_type_name(type_name)) : type_name));
        putc_unlocked(' ', out_file);
    }
}

namespace {

// What a typedef walk found from one definition on, kept per position in
// the list: the answer, and the position of the typedef whose target no
// definition was found for, if that ended the walk. Such an answer holds
// only while that name stays undefined; every other answer holds for the
// rest of the pass, since a lookup's first match never changes as the
// list grows. A definition is marked while a walk passes it, so that a
// chain that comes back is seen: the two marks are answers that no
// position or flag can be.
constexpr std::uint32_t unknown_answer = 0xFFFFFFFD;
constexpr std::uint32_t walk_passing = 0xFFFFFFFE;

struct WalkMemo {
    std::uint32_t answer = unknown_answer;
    std::uint32_t missing = no_index_position;
};

// base_type_name keeps as answer the position of the fixed-array typedef
// whose element type it found, or no_index_position for the caller's own
// name; is_vector_type keeps 1 or 0. Remembering them keeps long typedef
// chains linear.
thread_local std::vector<WalkMemo> base_type_memo;
thread_local std::vector<WalkMemo> vector_type_memo;
thread_local std::vector<std::uint32_t> walk_path;

// Walks from start through the definitions that match each typedef's
// target until step(definition, position) gives an answer or the memo
// knows one, and remembers it for every definition passed. A chain that
// ends at an undefined name, or comes back, answers default_answer.
template <typename Step>
std::uint32_t walk_typedefs(std::vector<WalkMemo>& memo, std::size_t start, DefinitionMatch match,
                            std::uint32_t default_answer, Step step) {
    const RecordStore<Definition>& items = definition_list.items;
    if (memo.size() < items.size()) memo.resize(items.size());
    walk_path.clear();
    WalkMemo result{default_answer, no_index_position};
    for (std::size_t current = start;;) {
        WalkMemo& known = memo[current];
        if (known.answer == walk_passing) break;
        if (known.answer != unknown_answer &&
            (known.missing == no_index_position ||
             find_definition_position(definition_list, fields_of<TypedefFields>(items[known.missing]).target_type, match) ==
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
            find_definition_position(definition_list, fields_of<TypedefFields>(items[current]).target_type, match);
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

void forget_typedef_walks() {
    forget_xdr_traits();
    base_type_memo.clear();
    vector_type_memo.clear();
}

// Follows plain aliases to the element type of a fixed-array typedef. A
// chain that comes back to a name already visited ends like a name that is
// no typedef.
std::string_view base_type_name(std::string_view type_name) {
    std::size_t start = find_definition_position(definition_list, type_name, DefinitionMatch::has_name);
    if (start == no_definition) return type_name;
    std::uint32_t element = walk_typedefs(
        base_type_memo, start, DefinitionMatch::has_name, no_index_position,
        [](const Definition& d, std::uint32_t position) -> std::optional<std::uint32_t> {
            if (d.kind != DefinitionKind::def_typedef) return no_index_position;
            if (d.form == DeclarationForm::fixed_array) return position;
            if (d.form != DeclarationForm::single) return no_index_position;
            return std::nullopt;
        });
    return element == no_index_position ? type_name : fields_of<TypedefFields>(definition_list.items[element]).target_type;
}

// Whether a value of that type and form is a fixed-length array in C,
// seen through typedefs without a prefix. A chain that comes back to a
// name already visited answers false.
bool is_vector_type(std::string_view type_name, DeclarationForm form) {
    if (form == DeclarationForm::fixed_array) return type_name != "string";
    if (form != DeclarationForm::single) return false;
    std::size_t start =
        find_definition_position(definition_list, type_name, DefinitionMatch::is_plain_typedef_named);
    if (start == no_definition) return false;
    return walk_typedefs(vector_type_memo, start, DefinitionMatch::is_plain_typedef_named, 0,
                         [](const Definition& d, std::uint32_t) -> std::optional<std::uint32_t> {
                             if (d.form == DeclarationForm::fixed_array) return fields_of<TypedefFields>(d).target_type != "string";
                             if (d.form != DeclarationForm::single) return 0;
                             return std::nullopt;
                         }) != 0;
}

void print_version_name(std::string_view name, std::string_view version_text) {
    for (char c : name) putc_unlocked(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c, out_file);
    putc_unlocked('_', out_file);
    write_text(out_file, version_text);
}

std::string_view procedure_routine_word(std::string_view type_name) {
    return type_name == "string" ? std::string_view("wrapstring") : spelled_type(type_name);
}

void print_procedure_signature(const Procedure& procedure, std::string_view version_text,
                               std::string_view before_name, std::string_view name_suffix,
                               std::string_view last_parameter) {
    print_type(prefix_word(procedure.result_prefix), procedure.result_type, true);
    write_text(out_file, "*");
    write_text(out_file, before_name);
    print_version_name(procedure.name, version_text);
    write_text(out_file, name_suffix);
    write_text(out_file, "(");
    if (procedure.arguments.empty()) {
        print_type(prefix_word(procedure.argument_prefix), procedure.argument_type, true);
        write_text(out_file, "*argp, ");
    }
    for (const Declaration& argument : procedure.arguments) {
        print_type(prefix_word(argument.prefix), argument.type_name, true);
        write_text(out_file, "*");
        write_text(out_file, argument.name);
        write_text(out_file, ", ");
    }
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

// Shared state and routines of the compiler: the definition list and its
// lookups, the output files and the abort that removes them, the emission
// helpers and the generators' entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_arena.h"
#include "rpc_parse.h"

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

// Lookups in the calling thread find only the definitions before this
// count (no_definition: all of them), so that a pass that works from
// definitions read earlier sees, at each one, just those a pass reading
// the text would have read by then, while other threads read the same
// list for passes of their own. The first match is the one of the
// smallest position, so one at or past the count is no match.
void set_visible_definitions(std::size_t count);

// Position in list order of the first visible definition that matches, or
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
void clear_definitions(DefinitionList& list);

// ---- Output files and abort -----------------------------------------------

extern std::string program_name;
// Set by "--modern": the generators write C for today's compilers instead
// of the kit's classic forms.
extern bool modern_dialect;
// Where the generators of the calling thread write; each thread that
// writes a pass's output has its own. None until the driver or a harness
// sets it.
extern constinit thread_local std::FILE* out_file;
extern std::FILE* in_file;

// Runs the abort hook, removes every registered output and ends the run
// with status 1.
[[noreturn]] void abort_run();
// What abort_run does first (the driver keeps the failing pass's text).
using AbortHook = void (*)();
void set_abort_hook(AbortHook hook);
// Records a regular file the run opened as an output, by the name it was
// opened by and the stream's descriptor, for removal on abort; created
// tells that the opening made the file.
void register_output_file(const std::string& name, int fd, bool created = false);
// The registered output that was written under the name from now bears
// the name to (the same file, renamed); created tells that nothing had
// that name before the run.
void rename_registered_output(const std::string& from, const std::string& to, bool created);
// Removes a registered output if the name is still the file the run
// opened. A name that is something else (a symbolic link, a device,
// another file) is left alone: the file is removed where the link led if
// the run made it there, and otherwise emptied, so that it never holds
// part of an output. Safe in a signal handler.
void remove_output_file(const std::string& name);
void remove_registered_outputs();
// Forgets the registered outputs without removing them (for harnesses that
// run the compiler more than once in one process).
void forget_registered_outputs();
// The name with the extension of its last path component replaced by the
// suffix (appended when that component has no dot).
std::string derive_file_name(std::string_view name, std::string_view suffix);

// How a failed run ends. The default handler exits the process with the
// status. A test or fuzz harness may install one that leaves by throwing to
// its own entry point; should a handler return, the process still exits.
using RunExitHandler = void (*)(int status);
void set_run_exit_handler(RunExitHandler handler);
[[noreturn]] void end_run(int status);

// ---- Emission helpers -----------------------------------------------------

// Writes text to the stream as it stands.
void write_text(std::FILE* stream, std::string_view text);
// Writes format to out_file with each "%s" replaced by the next value, in
// order; every other byte is written as it stands.
void emit_format(std::string_view format, std::initializer_list<std::string_view> values = {});

// The word that names a type both as a C type and in the name of its XDR
// routine ("xdr_" and the word), for a type name as the parser gives it.
// The dialects differ for the types of the language the kit had no C
// type for: the 64-bit integers "hyper" and "u_quad_t" (unsigned hyper)
// and the 128-bit float "quadruple". The kit writes every name as it is;
// the modern dialect writes int64_t and uint64_t, which the runtime has
// routines for, and quadruple_t, which the modern header defines with its
// routine (emit_quadruple_support).
std::string_view spelled_type(std::string_view type_name);
// Whether a definition names the type quadruple anywhere.
bool uses_quadruple(const Definition& definition);
// The word a prefix is written as in C: an RPC union is a C struct.
std::string_view c_prefix_word(TypePrefix prefix);
void print_type(std::string_view prefix, std::string_view type_name, bool follow_typedefs);
std::string_view base_type_name(std::string_view type_name);
bool is_vector_type(std::string_view type_name, DeclarationForm form);
void print_version_name(std::string_view name, std::string_view version_text);
std::string_view procedure_routine_word(std::string_view type_name);
void indent_tabs(std::FILE* stream, int count);
// Writes "R *", before_name, the procedure's version name, name_suffix and
// "(A *argp, " last_parameter ")": the head of a client stub or a server
// procedure, R and A its result and argument types seen through typedefs.
// A procedure of several arguments takes "A1 *arg1, A2 *arg2, " instead.
void print_procedure_signature(const Procedure& procedure, std::string_view version_text,
                               std::string_view before_name, std::string_view name_suffix,
                               std::string_view last_parameter);
// Modern dialect: the routine a procedure's whole argument or result is
// handed to the runtime as, of the runtime's type xdrproc_t. The runtime's
// xdr_void takes no parameters, which no cast to xdrproc_t makes right: a
// void goes as xdr_void_object, which emit_void_object_routine writes.
std::string modern_procedure_routine(std::string_view type_name);
void emit_void_object_routine();
// base_type_name and is_vector_type remember, per thread, what their walks
// found for the records of the current definition list; clear_definitions
// forgets it with the records, and a thread that turns to another list
// forgets its own.
void forget_typedef_walks();

// ---- Generators -----------------------------------------------------------

void emit_header_definition(const Definition& definition);       // rpc_hout
// The modern header's include guard, runtime include and C++ linkage
// around the definitions; header_name names the guard.
void emit_header_opening(std::string_view header_name);          // rpc_hout
void emit_header_closing();                                      // rpc_hout
// The include lines that open a modern-dialect C file; header_name is the
// generated header to include, or empty for none.
void emit_modern_xdr_includes(std::string_view header_name);     // rpc_cout_modern
void emit_modern_client_includes(std::string_view header_name);  // rpc_clntout
void emit_modern_server_includes(std::string_view header_name);  // rpc_svcout
void emit_xdr_routine(const Definition& definition);             // rpc_cout
void emit_modern_xdr_routine(const Definition& definition);      // rpc_cout_modern
// Forgets what the modern XDR routines remembered of the current list's
// records (rpc_cout_modern_types).
void forget_xdr_traits();
void emit_main_opening();                                        // rpc_svcout
void emit_transport_setup(std::string_view transport);           // rpc_svcout
void emit_main_closing();                                        // rpc_svcout
void emit_dispatch_routines(std::string_view storage_class);     // rpc_svcout; "" for none
void emit_client_stubs();                                        // rpc_clntout

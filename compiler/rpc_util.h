// The routines the generators share: the emission helpers and the
// generators' entry points. It brings along what every generator and
// harness needs besides: the definition list, the run's shared state and
// its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_arena.h"
#include "rpc_defs.h"
#include "rpc_emission.h"
#include "rpc_list.h"
#include "rpc_output.h"
#include "rpc_run.h"

// ---- Emission helpers -----------------------------------------------------

// Writes text to the stream as it stands.
void write_text(std::FILE* stream, std::string_view text);
// Writes format to e.out with each "%s" replaced by the next value, in
// order; every other byte is written as it stands.
void emit_format(Emission& e, std::string_view format, std::initializer_list<std::string_view> values = {});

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
void print_type(Emission& e, std::string_view prefix, std::string_view type_name, bool follow_typedefs);
void print_version_name(Emission& e, std::string_view name, std::string_view version_text);
std::string_view procedure_routine_word(std::string_view type_name);
void indent_tabs(std::FILE* stream, int count);
// Writes "R *", before_name, the procedure's version name, name_suffix and
// "(A *argp, " last_parameter ")": the head of a client stub or a server
// procedure, R and A its result and argument types seen through typedefs.
// A procedure of several arguments takes "A1 *arg1, A2 *arg2, " instead.
void print_procedure_signature(Emission& e, const Procedure& procedure, std::string_view version_text,
                               std::string_view before_name, std::string_view name_suffix,
                               std::string_view last_parameter);
// Modern dialect: the routine a procedure's whole argument or result is
// handed to the runtime as, of the runtime's type xdrproc_t. The runtime's
// xdr_void takes no parameters, which no cast to xdrproc_t makes right: a
// void goes as xdr_void_object, which emit_void_object_routine writes.
std::string modern_procedure_routine(std::string_view type_name);
void emit_void_object_routine(Emission& e);
// Modern dialect: whether a union's switch tests its discriminant as an
// int. C converts the discriminant and every label to int (or wider)
// anyway, but compilers warn of a label outside the discriminant's own
// type: one narrower than int (short, char and their unsigned forms,
// also through typedefs), or an enumeration that a label is no value of.
bool switch_tests_int(Emission& e, const UnionFields& fields);
// Empties the list; what a pass remembered of its records is in the pass's
// Emission, which the next pass does not share.
void clear_definitions(DefinitionList& list);

// ---- Generators -----------------------------------------------------------

void emit_header_definition(Emission& e, const Definition& definition);       // rpc_hout
// The modern header's include guard, runtime include and C++ linkage
// around the definitions; header_name names the guard.
void emit_header_opening(Emission& e, std::string_view header_name);          // rpc_hout
void emit_header_closing(Emission& e);                                      // rpc_hout
// The include lines that open a modern-dialect C file; header_name is the
// generated header to include, or empty for none.
void emit_modern_xdr_includes(Emission& e, std::string_view header_name);     // rpc_cout_modern
void emit_modern_client_includes(Emission& e, std::string_view header_name);  // rpc_clntout
void emit_modern_server_includes(Emission& e, std::string_view header_name);  // rpc_svcout
void emit_xdr_routine(Emission& e, const Definition& definition);             // rpc_cout
void emit_modern_xdr_routine(Emission& e, const Definition& definition);      // rpc_cout_modern
void emit_main_opening(Emission& e);                                        // rpc_svcout
void emit_transport_setup(Emission& e, std::string_view transport);           // rpc_svcout
void emit_main_closing(Emission& e);                                        // rpc_svcout
void emit_dispatch_routines(Emission& e, std::string_view storage_class);     // rpc_svcout; "" for none
void emit_client_stubs(Emission& e);                                        // rpc_clntout

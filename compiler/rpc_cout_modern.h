// The modern dialect's XDR routines, shared between the files that write
// them: what the generator knows of each type, and the static helpers a
// routine calls, written into the file the first time a routine needs one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc_emission.h"
#include "rpc_parse.h"


// A type as a declaration names it: type name, form, bound and prefix.
struct TypeUse {
    std::string_view type_name;
    DeclarationForm form = DeclarationForm::single;
    std::string_view bound;
    TypePrefix prefix = TypePrefix::none;
};

XdrTraits traits_of(Emission& e, const TypeUse& use);
inline XdrTraits traits_of_type(Emission& e, std::string_view type_name) {
    TypeUse use;
    use.type_name = type_name;
    return traits_of(e, use);
}
// Whether a type's routine may be entered again before it returns through
// that declaration (a pointer or a counted array of a type of the input).
bool may_nest_through(Emission& e, std::string_view type_name, DeclarationForm form);
bool may_nest(Emission& e, const Definition& definition, const Declaration* link_member);
// The runtime's own scalar types, whose values the routines move directly.
bool is_runtime_scalar(std::string_view type_name);
// The number a bound names, when it is a literal or a constant defined as
// one; 0 when it cannot be known here.
std::uint64_t known_bound(Emission& e, std::string_view bound);

// The C type of a value of the type: the runtime's bool is bool_t; a
// prefix is written only for a type this input has not defined.
std::string c_type_name(Emission& e, std::string_view type_name, TypePrefix prefix);
// Whether the input defines the type: its routine is then a static one of
// this file (xdri_NAME), which the compiler can inline. The fixed helpers
// of a file are named xdrx_NAME.
bool is_local_type(Emission& e, std::string_view type_name);
// The call that moves one value through the stream: address is the value's
// address (the value itself for a type that is a C array).
std::string item_call(Emission& e, std::string_view type_name, std::string_view address);
void add_item_call(Emission& e, std::string& text, std::string_view type_name, std::string_view address);
// Statements that write or read one compact value at buf + offset.
std::string put_statement(Emission& e, std::string_view type_name, std::string_view object, std::uint32_t offset);
std::string get_statement(Emission& e, std::string_view type_name, std::string_view object, std::uint32_t offset);

// Helpers written on request, each once per file, with what they need
// before them. Each returns the helper's name.
// Each kind of helper has a prefix of its own, so that no helper's name is
// another's or a routine's (xdri_T, and xdrc_T for what a guarded routine
// guards), whatever the types are named.
std::string need_items_helper(Emission& e, std::string_view type_name, TypePrefix prefix);   // xdrn_T
std::string need_array_helper(Emission& e, std::string_view type_name, TypePrefix prefix);   // xdra_T
std::string need_pointer_helper(Emission& e, std::string_view type_name, TypePrefix prefix); // xdrp_T
std::string need_window_put_n(Emission& e, std::string_view type_name, TypePrefix prefix);   // xdrwn_T
std::string need_window_get_n(Emission& e, std::string_view type_name, TypePrefix prefix);   // xdrrn_T
void need_window_helper(Emission& e);  // xdrx_window
void need_put32_helper(Emission& e);   // xdrx_put32
void need_get32_helper(Emission& e);   // xdrx_get32
void need_take_helper(Emission& e);    // xdrx_take
void need_string_helper(Emission& e);  // xdrx_string
void need_bytes_helper(Emission& e);   // xdrx_bytes
void need_depth_counter(Emission& e);  // xdrx_depth
// xdrw_T and xdrr_T (write into and read from a window) of a compact type
// of the input (rpc_cout_modern).
void need_compact_helpers(Emission& e, std::string_view type_name);
// Whether a helper has yet to be written; from now on it counts as written.
// The fixed helpers of a file (xdrx_NAME) are told by a bit each, the
// helpers of a type by its kind and the type's position in the definition
// list, so that a request costs one index lookup whatever the input's size.
enum class FixedHelper : std::uint8_t { window, put32, get32, put_float, put_double, take, string, bytes, depth };
enum class TypeHelper : std::uint8_t { items, array, pointer, window_put_n, window_get_n, compact };
bool first_request(Emission& e, FixedHelper helper);
// name is the helper's name (for a type the input has not defined).
bool first_request(Emission& e, TypeHelper kind, std::string_view type_name, std::string_view name);

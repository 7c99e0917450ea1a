// The state of one pass's generation: the stream its text goes to and what
// the generators remember while they write it. The driver makes one for
// each pass and hands it to the pass's generators, which keep nothing of
// their own, so passes written at the same time share nothing they change.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rpc_defs.h"
#include "rpc_list.h"

// What the modern XDR routines rely on about a type and form (traits_of,
// rpc_cout_modern.h).
struct XdrTraits {
    // Bytes on the wire when they are the same for every value and few
    // enough to be moved through one window (a "compact" type); else 0.
    std::uint32_t wire_size = 0;
    // Whether a value can hold memory of its own (a string, a counted
    // array, a pointer): freeing anything else does nothing.
    bool owns_memory = true;
};

struct KeptTraits {
    XdrTraits traits;
    bool known = false;
};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct Emission {
    std::FILE* out = stdout;
    ListLookups lookups;
    // The values of each enumeration a union switches on, gathered once for
    // all unions over it (switch_tests_int).
    std::unordered_map<const Definition*, std::unordered_set<std::string_view>> enumerator_names;
    // The modern header has defined quadruple_t (rpc_hout).
    bool quadruple_defined = false;
    // The texts composed for the kit's XDR statement being written
    // (rpc_cout). Each is built anew in a buffer that keeps its room, so
    // composing allocates nothing once the buffers have grown; a composed
    // text holds until the next is built.
    std::string object_buffer;
    std::string pair_buffer;
    // The modern XDR routine being composed, in a buffer that keeps its
    // room from routine to routine (rpc_cout_modern).
    std::string routine_text;
    // The static helpers the modern XDR file has written so far
    // (rpc_cout_modern_helpers): the per-type helpers of types the input
    // does not define (the runtime's scalars, names defined later or
    // never) by name; those of each type of the input one bit per kind, by
    // the type's position in the definition list, so that a request is one
    // index lookup and a bit, however many types the input has; the fixed
    // helpers one bit each.
    std::unordered_set<std::string, NameHash, std::equal_to<>> written_helpers;
    std::vector<std::uint8_t> written_type_helpers;
    std::uint32_t written_fixed_helpers = 0;
    // What the modern routines found of each definition, by its position
    // (rpc_cout_modern_types).
    std::vector<KeptTraits> kept_traits;
};

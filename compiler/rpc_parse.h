// The parser: reads the definitions of an interface from the scanner's
// tokens.
#pragma once

#include "rpc_defs.h"

// Reads the next top-level definition with its closing ";", appends it to
// definition_list and returns it; nullptr at the end of the input. The
// returned record stays valid until reset_definitions() (see rpc_defs.h).
//
// A struct, union or enum body written where a type stands ("struct {
// int a; } m;") becomes a definition of its own, named after where it
// stands: the name of the definition it stands in, "_" and the name
// declared with it (S_m for member m of struct S, S_m_n for member n of
// that body). In a typedef the body takes the typedef's own name when
// the typedef declares a plain name (so "typedef struct {...} T;" is the
// struct T), else the name T_element. Those definitions come into the
// list before the one they stand in, the innermost first, and each call
// returns the next of them before the definition itself, so that every
// pass sees each of them as if the input had defined it there.
const Definition* next_definition();

// Clears the per-pass state of the front end between passes: the scanner's
// line state and definition_list.
void reset_definitions();

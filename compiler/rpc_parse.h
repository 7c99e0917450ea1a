// The parser: reads the definitions of an interface from the scanner's
// tokens.
#pragma once

#include "rpc_defs.h"

// Reads the next top-level definition with its closing ";", appends it to
// definition_list and returns it; nullptr at the end of the input. The
// returned record stays valid until reset_definitions() (see rpc_defs.h).
const Definition* next_definition();

// Clears the per-pass state of the front end between passes: the scanner's
// line state and definition_list.
void reset_definitions();

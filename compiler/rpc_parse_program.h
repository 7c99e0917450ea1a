// The parse of a program: its versions and their procedures.
#pragma once

#include "rpc_defs.h"

// Reads a program after its keyword: its name, its versions and its
// number, leaving the closing ";" to the caller.
void parse_program(Definition& definition);

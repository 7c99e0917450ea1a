// The naming of the inline bodies of a complete top-level definition.
#pragma once

#include "rpc_defs.h"

// Names the inline bodies of the complete top-level definition, outer
// ones first, and gives each declaration that uses one its name: the
// bodies in a definition are used by its declarations of an empty type
// name, in the same order.
void name_inline_bodies(Definition& top);

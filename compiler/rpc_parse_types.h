// The parse of types: type specifiers, declarations, and the bodies of
// struct, union and enum, which hold declarations and may stand inline as
// a type in them.
#pragma once

#include <string_view>

#include "rpc_defs.h"
#include "rpc_parse_state.h"

void parse_type_specifier(TypePrefix& prefix, std::string_view& type_name, ParseContext context);
Declaration parse_declaration(ParseContext context);
void parse_struct_body(Definition& definition);
void parse_union_body(Definition& definition);
void parse_enum_body(Definition& definition);

// The state every part of a run shares: the program's name, the dialect,
// the stream the front end reads, and the
// names derived from the input's.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

extern std::string program_name;
// Set by "--modern": the generators write C for today's compilers instead
// of the kit's classic forms.
extern bool modern_dialect;
extern std::FILE* in_file;

// The name with the extension of its last path component replaced by the
// suffix (appended when that component has no dot).
std::string derive_file_name(std::string_view name, std::string_view suffix);

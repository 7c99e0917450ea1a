// Finds the server procedures of the kit's style in C source and renames
// them to the modern dialect's names: a function named NAME_V (V a version
// number) whose last parameter is a struct svc_req pointer becomes
// NAME_V_svc, in prototypes, in definitions and in old-style (K&R)
// definitions alike. Dispatch routines (struct svc_req * first, then
// SVCXPRT *), calls and everything inside comments, literals and
// preprocessor lines stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ProcedureRename {
    std::string name;  // as found; the new name is name + "_svc"
    std::size_t line;  // counted from 1
};

struct RenamedSource {
    std::string text;
    std::vector<ProcedureRename> renames;  // in source order
};

RenamedSource rename_server_procedures(std::string_view source);

/*
 * Defines the run's shared state and derives output names from a path.
 */
#include "rpc_run.h"

std::string program_name;
bool modern_dialect = false;
std::FILE* in_file = nullptr;

std::string derive_file_name(std::string_view name, std::string_view suffix) {
    // A dot in a folder's name is no extension.
    std::size_t component = name.rfind('/');
    component = component == std::string_view::npos ? 0 : component + 1;
    std::size_t dot = name.find_last_of('.');
    // For "a.d/b" the dot at 1 lies before the component at 4, so the stem is all 5 bytes.
    if (dot == std::string_view::npos || dot < component) dot = name.size();
    std::string_view stem = name.substr(0, dot);
    std::string result;
    result.reserve(stem.size() + suffix.size());
    result.append(stem).append(suffix);
    return result;
}

// The files cpp read in a run, as each cpp run lists them, and the make
// rule that names them beside the outputs, in the form and quoting of the
// rules C compilers write for make.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The target a cpp run is told to give its rule; its rule starts with it
// and a colon.
inline constexpr std::string_view cpp_rule_target = "x";

// Adds the files a cpp run's rule names (the text it wrote for "-MD"),
// in their order, each once over the whole run.
void note_files_cpp_read(std::string_view rule);

// Every file noted so far, in the order first noted.
const std::vector<std::string>& files_cpp_read();

// The name as a make rule writes it: a blank (with the backslashes before
// it doubled) and "#" get a backslash before them, "$" becomes "$$".
std::string quoted_for_make(std::string_view name);

// The rule: the targets (in make form already), a colon and the
// prerequisites, wrapped before a name that would pass the 72nd column;
// then, for each of phony_targets, a target with no prerequisites.
std::string make_rule(const std::vector<std::string>& targets, const std::vector<std::string>& prerequisites,
                      const std::vector<std::string>& phony_targets);

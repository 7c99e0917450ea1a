// Running stubwright in a scratch directory, for the front-end suites.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

// The program under test, as the build made it; it is also argv[0], so the
// driver's messages begin with it.
inline const std::string stubwright = STUBWRIGHT_PATH;

// Runs stubwright with the arguments in the directory.
RunResult run_stubwright(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         const RunOptions& options = {});

// Writes in.x with the text and runs "stubwright -h in.x" on it.
RunResult run_header_on(const ScratchDir& dir, const std::string& text);

// The usage text for this program.
std::string usage_text();

// The names of the files in the directory, sorted.
std::vector<std::string> files_in(const ScratchDir& dir);

// The names of the live processes (zombies aside) whose working directory is
// the folder: cpp and the programs it starts run where stubwright runs.
std::vector<std::string> processes_in(const std::filesystem::path& folder);

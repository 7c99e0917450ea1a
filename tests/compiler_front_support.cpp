/*
 * Starts the program under test in a scratch directory through run_program, and lists what a run
 * leaves there, both files and processes still running, the latter read from Linux's /proc.
 */
#include "compiler_front_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

RunResult run_stubwright(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
    std::vector<std::string> argv = {stubwright};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions in_dir = options;
    // The scratch directory replaces any directory set in the caller's options; the other options
    // pass through.
    in_dir.directory = dir.path();
    return run_program(argv, in_dir);
}

RunResult run_header_on(const ScratchDir& dir, const std::string& text) {
    write_file(dir / "in.x", text);
    return run_stubwright(dir, {"-h", "in.x"});
}

std::string usage_text() {
    return "usage: " + stubwright + " infile\n" + "       " + stubwright +
           " [-c | -h | -l | -m] [-o outfile] [infile]\n" + "       " + stubwright +
           " [-s udp|tcp]* [-o outfile] [infile]\n";
}

std::vector<std::string> files_in(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> processes_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The cwd links in /proc hold resolved absolute paths, so the folder must be resolved too
    // before comparing.
    std::filesystem::path wanted = std::filesystem::canonical(folder, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) != wanted) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // A process name may itself contain parentheses, so the last ')' ends it. In "42 (cpp) S
        // 1" that is offset 7, the state is at 9, and the name is "cpp". A process that has
        // already gone gives an empty line and is skipped.
        std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') continue;
        std::size_t open = line.find('(');
        names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

#include "compiler_front_support.h"

#include <algorithm>
#include <filesystem>

RunResult run_stubwright(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
    std::vector<std::string> argv = {stubwright};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions in_dir = options;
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
    std::sort(names.begin(), names.end());
    return names;
}

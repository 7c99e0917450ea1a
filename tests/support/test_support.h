// Helpers shared by the test suites: running a real program with a given
// standard input and capturing what it prints, and scratch directories.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status = -1;     // exit status, or 128 + signal number
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
};

struct RunOptions {
    std::string input{};                                       // fed to standard input, then closed
    std::filesystem::path directory{};                         // working directory; empty: unchanged
    std::vector<std::pair<std::string, std::string>> environment{};  // variables set or replaced
};

// Starts argv[0] (found through PATH when it has no slash) without a shell
// and waits for it.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// The words of a text split at white space, as a shell splits flags.
std::vector<std::string> words(const std::string& text);

// The test process's environment as "NAME=value" texts, with the given
// variables set or replaced; the given ones come last, in their order.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes);
// Pointers to the texts, ending with a null pointer: an argv or envp.
std::vector<char*> pointers_to(std::vector<std::string>& texts);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A live dialogue with a program through pipes: the test waits for a text on
// its standard output, acts (say, swaps the disk), then sends the answer.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class Dialogue {
public:
    Dialogue(const std::vector<std::string>& argv, const std::filesystem::path& directory,
             const std::vector<std::pair<std::string, std::string>>& environment);
    ~Dialogue();
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    // Waits until `text` appears on standard output after everything waited
    // for so far; false when the program ends or 10 seconds pass first.
    bool wait_for(const std::string& text);
    void send(const std::string& bytes);
    // Closes standard input, collects the rest of the output and returns the
    // exit status (128 + signal number when killed).
    int finish();

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what is available within `timeout_ms`; false when both output
    // streams have ended.
    bool pump(int timeout_ms);

    pid_t pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    std::size_t seen_ = 0;  // end of the text last waited for
};

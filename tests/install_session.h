// Driving the built installer through a real dialogue: over pipes or a
// pseudo-terminal, reading its output as it comes and answering when a
// prompt appears, with distribution disks as folders behind a symlink.
#pragma once

#include "test_support.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SessionOptions {
    bool terminal = false;                 // a pseudo-terminal instead of pipes
    std::filesystem::path directory{};     // working directory
    std::vector<std::pair<std::string, std::string>> environment{};
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes; SIGXFSZ at its default
    bool unprivileged = false;             // root runs without bypassing permissions or ownership
    long open_file_limit = -1;             // RLIMIT_NOFILE
    bool as_nobody = false;                // runs as the user nobody, group nogroup
    std::vector<int> ignored_signals{};    // ignored when the program starts, as under nohup
};

class Session {
public:
    Session(const std::vector<std::string>& arguments, const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads output until text appears after what earlier waits consumed;
    // false when the program ends or goes quiet for seconds first.
    bool wait_for(std::string_view text);
    void send(std::string_view text);
    // Closes the input, reads everything left and waits for the program:
    // its exit status, or 128 + the signal that ended it.
    int finish();
    void interrupt();  // Ctrl-C on the terminal
    void send_signal(int signal_number);
    // Waits until the program has put the terminal into single-key mode
    // (no line editing), so that a key sent now is read as a key.
    bool wait_for_key_mode();

    // The terminal's master side, open until the session goes.
    int terminal_fd() const { return terminal_fd_; }
    // Standard output (over a terminal: everything the screen shows, with
    // the terminal's CR LF line ends read as LF).
    std::string transcript() const;
    const std::string& errors() const { return err_; }

private:
    bool read_some(int timeout_ms);

    bool terminal_ = false;
    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int terminal_fd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t consumed_ = 0;
};

// The path of the built installer.
std::string installer_path();

// A scratch world for one run: disk folders below disks/, the drive A:
// symlink floppy that points at one of them, and the hard disk hd/ as D:.
struct Kit {
    Kit();
    ScratchDir scratch;
    std::filesystem::path root = scratch.path();
    std::filesystem::path disks() const { return root / "disks"; }
    std::filesystem::path floppy() const { return root / "floppy"; }
    std::filesystem::path hd() const { return root / "hd"; }

    // Writes a file below a disk folder, creating its directories.
    void put(const std::string& disk, const std::string& relative, const std::string& content) const;
    // Points A: at the disk folder with that name (the label).
    void insert(const std::string& disk) const;
    SessionOptions options(bool terminal = false) const;
};

// Sets a file's modification time to the given seconds and nanoseconds.
void set_mtime(const std::filesystem::path& path, long seconds, long nanoseconds);
struct Mtime {
    long seconds;
    long nanoseconds;
    bool operator==(const Mtime&) const = default;
};
Mtime mtime_of(const std::filesystem::path& path);

// Every regular file below a directory, as relative paths, sorted.
std::vector<std::string> files_below(const std::filesystem::path& directory);

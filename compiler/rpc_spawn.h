// Starting cpp: its argument vector, its streams, its process group, and
// the table of every cpp of the run still running, which a signal handler
// ends. The run-ending signals are held back while a cpp is started and
// noted, so that none can end the run between the two.
#pragma once

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What one run of stubwright hands to cpp.
struct PreprocessorSetup {
    std::optional<std::string> infile;      // as given; none for standard input
    std::vector<std::string> options;       // "-Idir", "-Dname=value", in order
    // The text of an input that is no regular file (a pipe, a device): read
    // once, given to every run of cpp on its standard input.
    std::optional<std::string> saved_input;
    // Each cpp also lists the files it read (see files_cpp_read).
    bool note_files_read = false;
};

// The signals that end a run. They are held back while a cpp is started
// and noted, so that none can end the run between the two.
inline constexpr int run_ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Holds the signals that end a run back for its lifetime; before is the
// signal mask it found.
struct HeldSignals {
    sigset_t before;
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Where a cpp run reads and writes: -1 keeps the descriptor of this process.
struct CppStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
};

// Starts cpp for the pass with this define; returns 0 and the process, or
// the error of starting it. A cpp that does not read this process's
// standard input (which may be a terminal, where only the foreground group
// may read) gets a process group of its own, so that it is ended together
// with what it starts.
int spawn_cpp(const PreprocessorSetup& setup, std::string_view define, const CppStreams& streams, pid_t& pid);

// Waits for cpp; true when it ended normally with status 0.
bool cpp_succeeded(pid_t pid);

// Where temporary files go: TMPDIR, else /tmp.
std::string temporary_folder();

// An unnamed temporary file in the temporary folder, closed on exec.
std::FILE* unnamed_temporary_file();

// A fresh copy of the saved input in the temporary folder, at its start,
// for one cpp's standard input; -1 when there is no saved input, or, with
// error set, when the copy cannot be made whole.
int saved_input_descriptor(const PreprocessorSetup& setup, int& error);

// Ends every cpp this run started that is still running, each with every
// process it started (each cpp has a process group of its own). Safe in a
// signal handler.
void stop_preprocessors_now();

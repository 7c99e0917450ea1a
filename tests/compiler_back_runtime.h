// Building generated code with the system's C compiler and RPC runtime,
// and running generated servers against the port mapper.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_support.h"

namespace runtime {

// Flags that keep the generated code's historical C forms (unprototyped
// declarations, old-style function pointers passed as xdrproc_t) warnings.
std::vector<std::string> c_flags();
// Flags under which code generated with --modern, and the test's own C
// files beside it, must build without a single diagnostic.
std::vector<std::string> modern_c_flags();
// Renames each server procedure the way docs/compiler.md tells users moving a
// server to --modern: every function that takes a struct svc_req * gets
// "_svc" after its name.
std::string renamed_for_modern(const std::string& server_source);
// What a build leaves out or adds, to show what each requirement is for.
struct BuildChoices {
    std::string compiler{};                // another than the system's C compiler
    bool modern = false;                   // modern_c_flags() instead of c_flags()
    bool pmap_cln_include = true;          // the directory holding rpc/pmap_cln.h
    bool link_runtime = true;              // the runtime's library
    std::vector<std::string> extra_flags{};  // after c_flags()
};
// Compiles and links sources in dir into dir/output with the system's C
// compiler and returns its result.
RunResult build_program(const std::filesystem::path& dir, const std::string& output,
                        const std::vector<std::string>& sources, const BuildChoices& choices = {});
// Writes dir/include/rpc/pmap_cln.h, which includes the runtime's
// rpc/pmap_clnt.h.
void write_pmap_cln_header(const std::filesystem::path& dir);

bool port_mapper_answers();

// A program started in the background, its output going to files; stopped
// by its process id when the object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& dir);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool running();
    void send(int signal_number);
    // Sends the signal, waits, and returns the wait status.
    int stop(int signal_number = SIGTERM);
    std::string err() const;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::filesystem::path err_path_;
};

// The TCP port the port mapper has registered for a program version, or 0.
int registered_tcp_port(const std::string& program, const std::string& version);
// Sends one call with a single unsigned int argument over a fresh TCP
// connection and hangs up at once, without waiting for the reply.
void call_and_hang_up(int port, unsigned program, unsigned version, unsigned procedure, unsigned argument);

// Sends one call whose argument is the given words over a fresh TCP
// connection and returns the accept status of the reply (0 success, 4
// garbage arguments), or -1 when no reply comes.
int accept_status_of_call(int port, unsigned program, unsigned version, unsigned procedure,
                          const std::vector<std::uint32_t>& argument);

// Removes what a stopped server left registered with the port mapper.
void unregister(const std::string& program, const std::vector<std::string>& versions);

}  // namespace runtime

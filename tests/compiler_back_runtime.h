// Building generated code with the system's C compiler and RPC runtime,
// and running generated servers against the port mapper.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_support.h"

namespace runtime {

// Flags that keep the generated code's historical C forms (unprototyped
// declarations, old-style function pointers passed as xdrproc_t) warnings.
std::vector<std::string> c_flags();
// Compiles and links sources in dir into dir/output; an include directory
// holding rpc/pmap_cln.h comes first. Returns the compiler's result.
RunResult build_program(const std::filesystem::path& dir, const std::string& output,
                        const std::vector<std::string>& sources);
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
    // Sends SIGTERM, waits, and returns the wait status.
    int stop();
    std::string err() const;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::filesystem::path err_path_;
};

// Removes what a stopped server left registered with the port mapper.
void unregister(const std::string& program, const std::vector<std::string>& versions);

}  // namespace runtime

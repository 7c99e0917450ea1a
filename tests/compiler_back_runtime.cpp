#include "compiler_back_runtime.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace runtime {

namespace {

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> c_flags() { return words_of(STUBWRIGHT_TEST_C_FLAGS); }

RunResult build_program(const std::filesystem::path& dir, const std::string& output,
                        const std::vector<std::string>& sources) {
    std::vector<std::string> argv = {STUBWRIGHT_TEST_C_COMPILER};
    for (const std::string& flag : c_flags()) argv.push_back(flag);
    argv.push_back("-I" + (dir / "include").string());
    for (const std::string& flag : words_of(STUBWRIGHT_TEST_TIRPC_CFLAGS)) argv.push_back(flag);
    argv.push_back("-I" + dir.string());
    argv.push_back("-o");
    argv.push_back((dir / output).string());
    for (const std::string& source : sources) argv.push_back((dir / source).string());
    for (const std::string& flag : words_of(STUBWRIGHT_TEST_TIRPC_LIBS)) argv.push_back(flag);
    return run_program(argv, {.directory = dir});
}

void write_pmap_cln_header(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "include" / "rpc");
    write_file(dir / "include" / "rpc" / "pmap_cln.h", "#include <rpc/pmap_clnt.h>\n");
}

bool port_mapper_answers() {
    return run_program({"rpcinfo", "-p", "127.0.0.1"}).status == 0;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& dir)
    : err_path_(dir / (std::filesystem::path(argv[0]).filename().string() + ".err")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) stop();
}

bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) pid_ = -1;
    return pid_ > 0;
}

int BackgroundProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    return status_;
}

std::string BackgroundProcess::err() const {
    std::error_code ignored;
    return std::filesystem::exists(err_path_, ignored) ? read_file(err_path_) : std::string();
}

void unregister(const std::string& program, const std::vector<std::string>& versions) {
    for (const std::string& version : versions) run_program({"rpcinfo", "-d", program, version});
}

}  // namespace runtime

/*
 * Builds generated C code with an outside compiler, runs the resulting servers as child processes
 * and speaks raw RPC to them over loopback TCP. Flag strings supplied as macros are split into
 * words and joined into one compiler command. A child is reaped either by a poll or by a stop, and
 * clearing its process id records this, so the wait status can still be fetched afterwards.
 * Callers look up a server's port at the port mapper, pass it to one of the raw calls, and
 * unregister the program once the server has stopped.
 */
#include "compiler_back_runtime.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. It is handed on so that the child gets
// the environment of the tests.
extern char** environ;

namespace runtime {

namespace {

// Splits at any run of white space and knows no quoting, so a flag that contains a space would
// become two words. Empty text gives no words.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> c_flags() { return words_of(STUBWRIGHT_TEST_C_FLAGS); }

std::vector<std::string> modern_c_flags() { return words_of(STUBWRIGHT_TEST_MODERN_C_FLAGS); }

std::string renamed_for_modern(const std::string& server_source) {
    // Matches a name ending in an underscore and digits whose parameter list mentions struct
    // svc_req *: "echo_1(int *argp, struct svc_req *rqstp)" becomes "echo_1_svc(...)", while a
    // call such as "echo_1(x)" stays. The list is read up to the first closing parenthesis.
    static const std::regex server_procedure(R"(([A-Za-z0-9_]+_[0-9]+)(\([^)]*struct svc_req \*))");
    return std::regex_replace(server_source, server_procedure, "$1_svc$2");
}

RunResult build_program(const std::filesystem::path& dir, const std::string& output,
                        const std::vector<std::string>& sources, const BuildChoices& choices) {
    std::vector<std::string> argv = {choices.compiler.empty() ? std::string(STUBWRIGHT_TEST_C_COMPILER) : choices.compiler};
    for (const std::string& flag : choices.modern ? modern_c_flags() : c_flags()) argv.push_back(flag);
    // These follow the basic flags because the compiler lets a later option override an earlier
    // one.
    for (const std::string& flag : choices.extra_flags) argv.push_back(flag);
    if (choices.pmap_cln_include) argv.push_back("-I" + (dir / "include").string());
    for (const std::string& flag : words_of(STUBWRIGHT_TEST_TIRPC_CFLAGS)) argv.push_back(flag);
    argv.push_back("-I" + dir.string());
    argv.push_back("-o");
    argv.push_back((dir / output).string());
    for (const std::string& source : sources) argv.push_back((dir / source).string());
    // Libraries come after the sources, since a linker may drop a library that nothing before it
    // has needed yet.
    if (choices.link_runtime)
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

// The error file is named after the program, "server.err" for ".../server", so a second process of
// that name in the same directory overwrites it.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& dir)
    : err_path_(dir / (std::filesystem::path(argv[0]).filename().string() + ".err")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so the error file is opened before the
    // directory changes and a relative path still means the one seen by the tests.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> args = argv;
    std::vector<char*> pointers = pointers_to(args);
    // The test process ignores SIGPIPE, and whoever runs the tests may
    // ignore the signals that stop a server; the server gets the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal that is ignored stays ignored across exec, so each one has to be reset by name.
    for (int signal_number : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int rc = posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. The attributes and actions
    // are released first because the destructor does not run when a constructor throws.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) stop();
}

// waitpid with WNOHANG returns 0 while the child lives. Once it has ended, this call reaps it and
// keeps its status, so a later stop signals nobody and returns how it ended.
bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) pid_ = -1;
    return pid_ > 0;
}

void BackgroundProcess::send(int signal_number) {
    // The guard matters: kill with the id -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, signal_number);
}

int BackgroundProcess::stop(int signal_number) {
    if (pid_ > 0) {
        kill(pid_, signal_number);
        // Waits with no time limit, starting over when a signal interrupts the wait.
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

int registered_tcp_port(const std::string& program, const std::string& version) {
    std::istringstream lines(run_program({"rpcinfo", "-p", "127.0.0.1"}).out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words = words_of(line);
        // The columns are program, version, protocol and port, and the heading row fails the
        // comparison. The result is 0 until the server has registered, so callers can poll for it.
        if (words.size() >= 4 && words[0] == program && words[1] == version && words[2] == "tcp")
            return std::stoi(words[3]);
    }
    return 0;
}

namespace {

int connect_to_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP read may return fewer bytes than asked for. End of stream, an error and an expired receive
// timeout all give false.
bool read_exactly(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

void call_and_hang_up(int port, unsigned program, unsigned version, unsigned procedure, unsigned argument) {
    // Record mark (last fragment, 44 bytes), then the call: xid, CALL, RPC
    // version 2, program, version, procedure, empty credentials and
    // verifier, and the argument.
    const std::uint32_t words[] = {0x80000000u | 44u, 1, 0, 2, program, version, procedure, 0, 0, 0, 0, argument};
    std::uint32_t wire[std::size(words)];
    for (std::size_t i = 0; i < std::size(words); ++i) wire[i] = htonl(words[i]);
    int fd = connect_to_loopback(port);
    if (fd < 0) return;
    (void)!write(fd, wire, sizeof wire);
    close(fd);
}

int accept_status_of_call(int port, unsigned program, unsigned version, unsigned procedure,
                          const std::vector<std::uint32_t>& argument) {
    // The call: xid, CALL, RPC version 2, program, version, procedure,
    // empty credentials and verifier, then the argument; one fragment.
    std::vector<std::uint32_t> words = {0, 7, 0, 2, program, version, procedure, 0, 0, 0, 0};
    words.insert(words.end(), argument.begin(), argument.end());
    // Computed once the argument is in place, without counting the mark itself: 4 argument words
    // make 15 in all, so 14 * 4 = 56 bytes.
    words[0] = 0x80000000u | static_cast<std::uint32_t>((words.size() - 1) * 4);
    for (std::uint32_t& word : words) word = htonl(word);
    int fd = connect_to_loopback(port);
    if (fd < 0) return -1;
    timeval patience{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const char* data = reinterpret_cast<const char*>(words.data());
    std::size_t left = words.size() * 4;
    while (left > 0) {
        ssize_t sent = write(fd, data, left);
        // A failed write does not end the call, because a server may refuse the arguments before
        // it has read them all and its reply can still be waiting.
        if (sent <= 0) break;
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    // Record mark, xid, REPLY, MSG_ACCEPTED, verifier flavor and length,
    // accept status.
    std::uint32_t reply[7];
    int status = -1;
    if (read_exactly(fd, reply, sizeof reply) && ntohl(reply[2]) == 1 && ntohl(reply[3]) == 0)
        status = static_cast<int>(ntohl(reply[6]));
    close(fd);
    return status;
}

void unregister(const std::string& program, const std::vector<std::string>& versions) {
    // The results are dropped, as a server may already have removed its own entry.
    for (const std::string& version : versions) run_program({"rpcinfo", "-d", program, version});
}

}  // namespace runtime

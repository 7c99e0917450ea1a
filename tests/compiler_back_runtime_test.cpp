// Generated code for real: stubwright writes all four files for a
// definition that uses every construct, the system's C compiler builds a
// server and a client from them against the RPC runtime, and the client
// calls the server through the port mapper over UDP and over TCP.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "compiler_back_runtime.h"

namespace {

namespace fs = std::filesystem;

const fs::path data_dir = fs::path(STUBWRIGHT_TEST_DATA_DIR) / "runtime";

// The program number everything.x is built with: one of the transient
// numbers, taken from the process id, so that test runs that share the
// port mapper (parallel tests, other checkouts) never meet.
const unsigned everything_program = 0x40000000u + (static_cast<unsigned>(getpid()) & 0xffffffu);
const std::string everything_program_text = std::to_string(everything_program);

std::string with_program_number(std::string definition) {
    const std::string written = "} = 0x30000101;";
    definition.replace(definition.find(written), written.size(), "} = " + everything_program_text + ";");
    return definition;
}

class GeneratedService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        for (const char* name : {"everything_server.c", "everything_client.c", "own_main.c"})
            fs::copy_file(data_dir / name, dir() / name);
        write_file(dir() / "everything.x", with_program_number(read_file(data_dir / "everything.x")));
        generated_ = run_program({STUBWRIGHT_TEST_COMPILER, "everything.x"}, {.directory = dir()});
        dispatch_only_ = run_program({STUBWRIGHT_TEST_COMPILER, "-m", "-o", "dispatch.c", "everything.x"},
                                     {.directory = dir()});
        runtime::write_pmap_cln_header(dir());
        server_build_ = runtime::build_program(dir(), "server",
                                               {"everything_svc.c", "everything_xdr.c", "everything_server.c"});
        client_build_ = runtime::build_program(dir(), "client",
                                               {"everything_clnt.c", "everything_xdr.c", "everything_client.c"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const fs::path& dir() { return dir_->path(); }

    static inline ScratchDir* dir_ = nullptr;
    static inline RunResult generated_, dispatch_only_, server_build_, client_build_;
};

TEST_F(GeneratedService, AllFourFilesCompileWithTheHistoricalFormsKeptAsWarnings) {
    ASSERT_EQ(generated_.status, 0) << generated_.err;
    EXPECT_EQ(generated_.err, "");
    for (const char* name : {"everything.h", "everything_xdr.c", "everything_clnt.c", "everything_svc.c"})
        EXPECT_TRUE(fs::exists(dir() / name)) << name;
    EXPECT_EQ(server_build_.status, 0) << server_build_.err;
    EXPECT_EQ(client_build_.status, 0) << client_build_.err;
    // Only the function-pointer warnings the runtime's variadic xdrproc_t
    // makes; no other diagnostic.
    for (const RunResult* build : {&server_build_, &client_build_}) {
        std::istringstream lines(build->err);
        for (std::string line; std::getline(lines, line);)
            if (line.find("warning:") != std::string::npos)
                EXPECT_NE(line.find("[-Wincompatible-pointer-types]"), std::string::npos) << line;
            else
                EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
}

// What the README tells users of the generated code: each requirement,
// left out, breaks the build.
TEST_F(GeneratedService, EachNotedBuildRequirementIsNeeded) {
    const std::vector<std::string> client_sources = {"everything_clnt.c", "everything_xdr.c", "everything_client.c"};
    RunResult without_header = runtime::build_program(dir(), "client_a", client_sources, {.pmap_cln_include = false});
    EXPECT_NE(without_header.status, 0);
    EXPECT_NE(without_header.err.find("rpc/pmap_cln.h"), std::string::npos) << without_header.err;

    RunResult strict_pointers = runtime::build_program(dir(), "client_b", client_sources,
                                                       {.extra_flags = {"-Werror=incompatible-pointer-types"}});
    EXPECT_NE(strict_pointers.status, 0);
    EXPECT_NE(strict_pointers.err.find("xdrproc_t"), std::string::npos) << strict_pointers.err;

    RunResult unlinked = runtime::build_program(dir(), "client_c", client_sources, {.link_runtime = false});
    EXPECT_NE(unlinked.status, 0);
    EXPECT_NE(unlinked.err.find("undefined reference"), std::string::npos) << unlinked.err;
}

TEST_F(GeneratedService, ClientCallsEveryProcedureOverUdpAndTcpAndAHangUpEndsTheServer) {
    ASSERT_EQ(server_build_.status, 0) << server_build_.err;
    ASSERT_EQ(client_build_.status, 0) << client_build_.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(dir() / "server").string()}, dir());
    const std::string expected = read_file(data_dir / "everything.expected");
    for (const char* transport : {"udp", "tcp"}) {
        RunResult calls = run_program({(dir() / "client").string(), "127.0.0.1", transport});
        EXPECT_EQ(calls.status, 0) << transport << ": " << calls.err;
        EXPECT_EQ(calls.out, expected) << transport;
    }
    EXPECT_TRUE(server.running()) << server.err();
    EXPECT_EQ(server.err(), "");

    // The generated server does not ignore SIGPIPE: a TCP client that hangs
    // up before a long reply is written ends it.
    int port = runtime::registered_tcp_port(everything_program_text, "2");
    ASSERT_NE(port, 0);
    for (int attempt = 0; attempt < 50 && server.running(); ++attempt) {
        runtime::call_and_hang_up(port, everything_program, 2, 14, 4u << 20);
        usleep(20000);
    }
    int status = server.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    runtime::unregister(everything_program_text, {"1", "2"});
}

// "-m" writes the dispatch routines alone; with a main of one's own they
// serve the same calls.
TEST_F(GeneratedService, DispatchRoutinesServeUnderTheUsersOwnMain) {
    ASSERT_EQ(dispatch_only_.status, 0) << dispatch_only_.err;
    RunResult build = runtime::build_program(dir(), "own_server",
                                             {"own_main.c", "dispatch.c", "everything_xdr.c", "everything_server.c"});
    ASSERT_EQ(build.status, 0) << build.err;
    ASSERT_EQ(client_build_.status, 0) << client_build_.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(dir() / "own_server").string()}, dir());
    RunResult calls = run_program({(dir() / "client").string(), "127.0.0.1", "tcp"});
    EXPECT_EQ(calls.status, 0) << calls.err;
    EXPECT_EQ(calls.out, read_file(data_dir / "everything.expected"));
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister(everything_program_text, {"1", "2"});
}

}  // namespace

#ifdef STUBWRIGHT_TEST_EXAMPLE_DIR
TEST(KeyValueExample, ClientStoresReadsListsAndRemovesOverBothTransports) {
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";
    const fs::path examples = STUBWRIGHT_TEST_EXAMPLE_DIR;
    ScratchDir dir;
    runtime::BackgroundProcess server({(examples / "keyvalue_server").string()}, dir.path());
    std::string transcript;
    for (const char* transport : {"udp", "tcp"}) {
        RunResult calls = run_program({(examples / "keyvalue_client").string(), "127.0.0.1", transport});
        EXPECT_EQ(calls.status, 0) << transport << ": " << calls.err;
        transcript += calls.out;
    }
    EXPECT_EQ(transcript, read_file(fs::path(STUBWRIGHT_TEST_DATA_DIR) / "keyvalue.expected"));
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister("536871169", {"1", "2"});  // 0x20000101
}
#endif

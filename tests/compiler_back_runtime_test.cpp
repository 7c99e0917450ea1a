// Generated code for real: stubwright writes all four files for a
// definition that uses every construct, the system's C compiler builds a
// server and a client from them against the RPC runtime, and the client
// calls the server through the port mapper over UDP and over TCP.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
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

// The kit's files in the scratch directory, the modern ones (--modern) in
// its folder modern/, each with a server, a client and a dispatch-only
// file. The client source is the same for both; the server source gets
// the one change docs/compiler.md asks for.
class GeneratedService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        fs::create_directory(modern_dir());
        const std::string definition = with_program_number(read_file(data_dir / "everything.x"));
        for (const fs::path& into : {dir(), modern_dir()}) {
            for (const char* name : {"everything_client.c", "own_main.c"}) fs::copy_file(data_dir / name, into / name);
            write_file(into / "everything.x", definition);
        }
        fs::copy_file(data_dir / "everything_server.c", dir() / "everything_server.c");
        write_file(modern_dir() / "everything_server.c",
                   runtime::renamed_for_modern(read_file(data_dir / "everything_server.c")));

        generated_ = run_program({STUBWRIGHT_TEST_COMPILER, "everything.x"}, {.directory = dir()});
        dispatch_only_ = run_program({STUBWRIGHT_TEST_COMPILER, "-m", "-o", "dispatch.c", "everything.x"},
                                     {.directory = dir()});
        runtime::write_pmap_cln_header(dir());
        server_build_ = runtime::build_program(dir(), "server",
                                               {"everything_svc.c", "everything_xdr.c", "everything_server.c"});
        client_build_ = runtime::build_program(dir(), "client",
                                               {"everything_clnt.c", "everything_xdr.c", "everything_client.c"});

        modern_generated_ = run_program({STUBWRIGHT_TEST_COMPILER, "--modern", "everything.x"}, {.directory = modern_dir()});
        modern_dispatch_only_ = run_program({STUBWRIGHT_TEST_COMPILER, "-m", "--modern", "-o", "dispatch.c", "everything.x"},
                                            {.directory = modern_dir()});
        const runtime::BuildChoices modern = {.modern = true, .pmap_cln_include = false};
        modern_server_build_ = runtime::build_program(
            modern_dir(), "server", {"everything_svc.c", "everything_xdr.c", "everything_server.c"}, modern);
        modern_client_build_ = runtime::build_program(
            modern_dir(), "client", {"everything_clnt.c", "everything_xdr.c", "everything_client.c"}, modern);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const fs::path& dir() { return dir_->path(); }
    static fs::path modern_dir() { return dir() / "modern"; }

    static inline ScratchDir* dir_ = nullptr;
    static inline RunResult generated_, dispatch_only_, server_build_, client_build_;
    static inline RunResult modern_generated_, modern_dispatch_only_, modern_server_build_, modern_client_build_;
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

// What docs/compiler.md tells users of the generated code: each requirement,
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

#ifdef STUBWRIGHT_TEST_CLANG  // else left out, as the configure run says
    // C23 reads the header's "()" as "(void)": every call of a stub has
    // too many arguments.
    RunResult c23 = runtime::build_program(dir(), "client_d", client_sources,
                                           {.compiler = STUBWRIGHT_TEST_CLANG, .extra_flags = {"-std=c23"}});
    EXPECT_NE(c23.status, 0);
    EXPECT_NE(c23.err.find("too many arguments to function call, expected 0"), std::string::npos) << c23.err;
#endif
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

TEST_F(GeneratedService, ModernFilesBuildWithEveryWarningAnError) {
    ASSERT_EQ(modern_generated_.status, 0) << modern_generated_.err;
    for (const RunResult* build : {&modern_server_build_, &modern_client_build_}) {
        EXPECT_EQ(build->status, 0) << build->err;
        EXPECT_EQ(build->err, "");
    }
}

// Each modern file on its own, with every warning these compilers have for
// old-style code an error, in every standard from C99 to C23 (whose "()"
// means "(void)"); the header also from C++17.
TEST_F(GeneratedService, ModernFilesCompileCleanUnderEveryStandardWithGccAndClang) {
    ASSERT_EQ(modern_generated_.status, 0) << modern_generated_.err;
    ASSERT_EQ(modern_dispatch_only_.status, 0) << modern_dispatch_only_.err;
    const std::vector<std::string> strict = {"-O2", "-Wall", "-Wextra", "-Wpedantic", "-Wstrict-prototypes", "-Werror"};
    std::vector<std::string> includes;
    std::istringstream tirpc(STUBWRIGHT_TEST_TIRPC_CFLAGS);
    for (std::string flag; tirpc >> flag;) includes.push_back(flag);
    includes.push_back("-I" + modern_dir().string());
    struct Compiler {
        std::string compiler;
        std::vector<std::string> standards;
    };
    std::vector<Compiler> compilers = {{STUBWRIGHT_TEST_GCC, {"c99", "c11", "c17", STUBWRIGHT_TEST_GCC_C23}}};
#ifdef STUBWRIGHT_TEST_CLANG  // else left out, as the configure run says
    compilers.push_back({STUBWRIGHT_TEST_CLANG, {"c99", "c11", "c17", "c23"}});
#endif
    for (const auto& compiler : compilers)
        for (const std::string& standard : compiler.standards)
            for (const char* file : {"everything_xdr.c", "everything_clnt.c", "everything_svc.c", "dispatch.c"}) {
                std::vector<std::string> argv = {compiler.compiler, "-std=" + standard};
                argv.insert(argv.end(), strict.begin(), strict.end());
                argv.insert(argv.end(), includes.begin(), includes.end());
                argv.insert(argv.end(), {"-c", "-o", "/dev/null", (modern_dir() / file).string()});
                RunResult build = run_program(argv);
                EXPECT_EQ(build.status, 0) << compiler.compiler << " " << standard << " " << file;
                EXPECT_EQ(build.err, "") << compiler.compiler << " " << standard << " " << file;
            }

    write_file(modern_dir() / "header.cpp", "#include \"everything.h\"\n#include \"everything.h\"\n");
    std::vector<std::string> argv = {STUBWRIGHT_TEST_GXX, "-std=c++17", "-Wall", "-Wextra", "-Werror"};
    argv.insert(argv.end(), includes.begin(), includes.end());
    argv.insert(argv.end(), {"-c", "-o", "/dev/null", (modern_dir() / "header.cpp").string()});
    RunResult cxx = run_program(argv);
    EXPECT_EQ(cxx.status, 0) << cxx.err;
    EXPECT_EQ(cxx.err, "");
}

// Every procedure of both versions, over UDP and TCP, from a client of one
// dialect to a server of the other: the bytes on the wire are the same.
TEST_F(GeneratedService, EachDialectsClientTalksToTheOtherDialectsServer) {
    for (const RunResult* build : {&server_build_, &client_build_, &modern_server_build_, &modern_client_build_})
        ASSERT_EQ(build->status, 0) << build->err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    const std::string expected = read_file(data_dir / "everything.expected");
    const struct {
        fs::path server, client;
    } pairs[] = {{dir(), modern_dir()}, {modern_dir(), dir()}, {modern_dir(), modern_dir()}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE("server " + pair.server.string() + ", client " + pair.client.string());
        runtime::BackgroundProcess server({(pair.server / "server").string()}, pair.server);
        for (const char* transport : {"udp", "tcp"}) {
            RunResult calls = run_program({(pair.client / "client").string(), "127.0.0.1", transport});
            EXPECT_EQ(calls.status, 0) << transport << ": " << calls.err;
            EXPECT_EQ(calls.out, expected) << transport;
        }
        EXPECT_TRUE(server.running()) << server.err();
        server.stop();
        runtime::unregister(everything_program_text, {"1", "2"});
    }
}

// The modern server ignores SIGPIPE: clients that hang up before their
// long replies are written leave it serving.
TEST_F(GeneratedService, ModernServerOutlivesClientsThatHangUp) {
    ASSERT_EQ(modern_server_build_.status, 0) << modern_server_build_.err;
    ASSERT_EQ(modern_client_build_.status, 0) << modern_client_build_.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(modern_dir() / "server").string()}, modern_dir());
    RunResult first = run_program({(modern_dir() / "client").string(), "127.0.0.1", "tcp"});
    ASSERT_EQ(first.status, 0) << first.err;
    int port = runtime::registered_tcp_port(everything_program_text, "2");
    ASSERT_NE(port, 0);
    for (int attempt = 0; attempt < 20; ++attempt) {
        runtime::call_and_hang_up(port, everything_program, 2, 14, 4u << 20);
        usleep(20000);
    }
    EXPECT_TRUE(server.running()) << server.err();
    RunResult after = run_program({(modern_dir() / "client").string(), "127.0.0.1", "tcp"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, read_file(data_dir / "everything.expected"));
    server.stop();
    runtime::unregister(everything_program_text, {"1", "2"});
}

// A modern server stopped by SIGTERM, SIGINT or SIGHUP unregisters at the
// port mapper and ends by that signal, so the next client hears "program
// not registered" instead of a refused connection; one started with
// SIGHUP ignored (nohup) serves on through it.
TEST_F(GeneratedService, ModernServerUnregistersWhenStoppedBySignal) {
    ASSERT_EQ(modern_server_build_.status, 0) << modern_server_build_.err;
    ASSERT_EQ(modern_client_build_.status, 0) << modern_client_build_.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";
    const std::string client = (modern_dir() / "client").string();
    auto null_call = [](const char* transport_flag) {
        return run_program({"rpcinfo", transport_flag, "127.0.0.1", everything_program_text, "1"});
    };

    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        runtime::BackgroundProcess server({(modern_dir() / "server").string()}, modern_dir());
        RunResult served = run_program({client, "127.0.0.1", "tcp"});
        ASSERT_EQ(served.status, 0) << served.err;
        int status = server.stop(signal_number);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status << " " << server.err();
        EXPECT_EQ(run_program({"rpcinfo", "-p", "127.0.0.1"}).out.find(everything_program_text), std::string::npos);
        for (const char* transport_flag : {"-u", "-t"}) {
            RunResult after = null_call(transport_flag);
            EXPECT_NE(after.status, 0) << transport_flag;
            EXPECT_NE(after.err.find("Program not registered"), std::string::npos) << transport_flag << after.err;
        }
        runtime::unregister(everything_program_text, {"1", "2"});
    }

    runtime::BackgroundProcess nohup_server({"/bin/sh", "-c", "trap '' HUP; exec ./server"}, modern_dir());
    ASSERT_EQ(run_program({client, "127.0.0.1", "udp"}).status, 0);
    nohup_server.send(SIGHUP);
    RunResult after_hangup = run_program({client, "127.0.0.1", "udp"});
    EXPECT_EQ(after_hangup.status, 0) << after_hangup.err;
    EXPECT_TRUE(nohup_server.running()) << nohup_server.err();
    EXPECT_EQ(null_call("-t").status, 0);
    nohup_server.stop();
    runtime::unregister(everything_program_text, {"1", "2"});
}

// The modern header declares the dispatch routines, so a main of one's own
// registers them without declaring them itself.
TEST_F(GeneratedService, ModernDispatchRoutinesServeUnderTheUsersOwnMain) {
    ASSERT_EQ(modern_dispatch_only_.status, 0) << modern_dispatch_only_.err;
    std::string own_main = read_file(data_dir / "own_main.c");
    for (const char* line : {"void everything_prog_1(struct svc_req *rqstp, SVCXPRT *transp);\n",
                             "void everything_prog_2(struct svc_req *rqstp, SVCXPRT *transp);\n"})
        own_main.erase(own_main.find(line), std::string(line).size());
    write_file(modern_dir() / "own_main.c", own_main);
    RunResult build = runtime::build_program(modern_dir(), "own_server",
                                             {"own_main.c", "dispatch.c", "everything_xdr.c", "everything_server.c"},
                                             {.modern = true, .pmap_cln_include = false});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.err, "");
    ASSERT_EQ(modern_client_build_.status, 0) << modern_client_build_.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(modern_dir() / "own_server").string()}, modern_dir());
    RunResult calls = run_program({(modern_dir() / "client").string(), "127.0.0.1", "tcp"});
    EXPECT_EQ(calls.status, 0) << calls.err;
    EXPECT_EQ(calls.out, read_file(data_dir / "everything.expected"));
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister(everything_program_text, {"1", "2"});
}

// ---- A list as long as a hostile client likes -------------------------------

const unsigned list_program = 0x41000000u + (static_cast<unsigned>(getpid()) & 0xffffffu);
const std::string list_program_text = std::to_string(list_program);

// list.x with this process's program number, generated in the dialect
// given, and its server and client built: the client always modern, so
// that it can send any length.
struct ListService {
    ScratchDir dir;
    RunResult server_build, client_build;

    explicit ListService(bool modern_server) {
        std::string definition = read_file(data_dir / "list.x");
        const std::string written = "} = 0x30000102;";
        definition.replace(definition.find(written), written.size(), "} = " + list_program_text + ";");
        const fs::path server_dir = dir / "server";
        const fs::path client_dir = dir / "client";
        for (const fs::path& into : {server_dir, client_dir}) {
            fs::create_directory(into);
            write_file(into / "list.x", definition);
        }
        const std::string server_source = read_file(data_dir / "list_server.c");
        write_file(server_dir / "list_server.c", modern_server ? runtime::renamed_for_modern(server_source) : server_source);
        fs::copy_file(data_dir / "list_client.c", client_dir / "list_client.c");
        std::vector<std::string> server_generate = {STUBWRIGHT_TEST_COMPILER, "list.x"};
        if (modern_server) server_generate.push_back("--modern");
        run_program(server_generate, {.directory = server_dir});
        run_program({STUBWRIGHT_TEST_COMPILER, "--modern", "list.x"}, {.directory = client_dir});
        runtime::write_pmap_cln_header(server_dir);
        server_build = runtime::build_program(server_dir, "server", {"list_svc.c", "list_xdr.c", "list_server.c"},
                                              {.modern = modern_server, .pmap_cln_include = !modern_server});
        client_build = runtime::build_program(client_dir, "client", {"list_clnt.c", "list_xdr.c", "list_client.c"},
                                              {.modern = true, .pmap_cln_include = false});
    }
    RunResult send(long length) const {
        return run_program({(dir / "client" / "client").string(), "127.0.0.1", std::to_string(length)});
    }
    RunResult send_chain(long length) const {
        return run_program({(dir / "client" / "client").string(), "127.0.0.1", "chain", std::to_string(length)});
    }
};

std::string list_answers(long length) {
    long sum = 0;
    for (long i = 0; i < length; ++i) sum += i % 7;
    return "sum: " + std::to_string(sum) + "\necho: " + std::to_string(length) + " elements, sum " +
           std::to_string(sum) + "\n";
}

// Encoding, decoding and freeing a million elements, on both sides: the
// modern routines walk the list, the stack stays that of one element, and
// the server goes on serving.
TEST(HostileList, ModernServerAnswersAMillionElementListAndKeepsServing) {
    ListService service(true);
    ASSERT_EQ(service.server_build.status, 0) << service.server_build.err;
    ASSERT_EQ(service.client_build.status, 0) << service.client_build.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(service.dir / "server" / "server").string()}, service.dir / "server");
    for (long length : {1000000L, 3L}) {
        RunResult calls = service.send(length);
        EXPECT_EQ(calls.status, 0) << length << ": " << calls.err;
        EXPECT_EQ(calls.out, list_answers(length));
    }
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister(list_program_text, {"1"});
}

// A chain whose link comes first nests one element in the next, in both
// dialects. The modern routines refuse to nest deeper than XDR_DEPTH_LIMIT
// (10 000): the client cannot encode a longer chain, and a server that is
// sent one refuses it as garbage arguments and goes on serving.
TEST(HostileList, ModernServerRefusesAChainNestedTooDeepAndKeepsServing) {
    ListService service(true);
    ASSERT_EQ(service.server_build.status, 0) << service.server_build.err;
    ASSERT_EQ(service.client_build.status, 0) << service.client_build.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(service.dir / "server" / "server").string()}, service.dir / "server");
    RunResult deepest = service.send_chain(10000);
    EXPECT_EQ(deepest.status, 0) << deepest.err;
    EXPECT_EQ(deepest.out, "length: 10000\n");
    RunResult too_deep = service.send_chain(10001);
    EXPECT_NE(too_deep.status, 0);
    EXPECT_NE(too_deep.err.find("Can't encode arguments"), std::string::npos) << too_deep.err;

    // By hand: 100 000 links ("another follows"), the last "none", then
    // the values.
    const long links = 100000;
    std::vector<std::uint32_t> chain(links, 1);
    chain.push_back(0);
    chain.insert(chain.end(), links + 1, 5);
    int port = runtime::registered_tcp_port(list_program_text, "1");
    ASSERT_NE(port, 0);
    const int garbage_arguments = 4;
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 3, chain), garbage_arguments);
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 3, {1, 0, 5, 6}), 0);
    RunResult after = service.send_chain(3);
    EXPECT_EQ(after.out, "length: 3\n") << after.err;
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister(list_program_text, {"1"});
}

// Types that reach each other share one depth budget per call: a rally of
// ping and pong nested 10 000 deep is served, one level more is refused as
// garbage arguments (each type alone is then only 5 001 deep), and so is
// one 60 000 deep; the server goes on serving.
TEST(HostileList, ModernServerCountsOneDepthForTypesThatNestInTurn) {
    ListService service(true);
    ASSERT_EQ(service.server_build.status, 0) << service.server_build.err;
    ASSERT_EQ(service.client_build.status, 0) << service.client_build.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(service.dir / "server" / "server").string()}, service.dir / "server");
    // Nothing has waited for the server yet: give it time to register.
    int port = 0;
    for (int wait = 0; wait < 400 && port == 0 && server.running(); ++wait, usleep(50000))
        port = runtime::registered_tcp_port(list_program_text, "1");
    ASSERT_NE(port, 0) << server.err();
    auto rally = [](long depth) {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(depth - 1), 1);
        words.push_back(0);
        words.insert(words.end(), static_cast<std::size_t>(depth), 5);
        return words;
    };
    const int garbage_arguments = 4;
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 4, rally(10000)), 0);
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 4, rally(10001)), garbage_arguments);
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 4, rally(60000)), garbage_arguments);
    EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 4, rally(2)), 0);
    EXPECT_TRUE(server.running()) << server.err();
    server.stop();
    runtime::unregister(list_program_text, {"1"});
}

// One value of every form through memory, memory at an odd address (no
// window), a record stream and a standard I/O stream, read back through
// each: both dialects write the same bytes and read the same values, edge
// values and all; the modern routines free all they decoded and touch
// nothing they should not (valgrind), and compile clean under C99 and C23
// with both compilers. The kit's header names hyper, which
// the runtime calls quad_t.
TEST(WireForms, BothDialectsWriteAndReadTheSameBytesOnEveryKindOfStream) {
    ScratchDir scratch;
    std::string outputs[2];
    for (bool modern : {false, true}) {
        const fs::path dir = scratch.path() / (modern ? "modern" : "kit");
        fs::create_directory(dir);
        for (const char* file : {"wire.x", "wire.c"}) fs::copy_file(data_dir / file, dir / file);
        std::vector<std::string> generate = {STUBWRIGHT_TEST_COMPILER, "wire.x"};
        if (modern) generate.push_back("--modern");
        RunResult generated = run_program(generate, {.directory = dir});
        ASSERT_EQ(generated.status, 0) << generated.err;
        runtime::BuildChoices choices{.modern = modern, .pmap_cln_include = false};
        if (!modern) choices.extra_flags = {"-Dhyper=quad_t"};
        RunResult build = runtime::build_program(dir, "wire", {"wire.c", "wire_xdr.c"}, choices);
        ASSERT_EQ(build.status, 0) << build.err;
        if (modern) {
            std::vector<std::string> strict = {"-O2", "-Wall", "-Wextra", "-Wpedantic", "-Wstrict-prototypes", "-Werror"};
            std::istringstream tirpc(STUBWRIGHT_TEST_TIRPC_CFLAGS);
            for (std::string flag; tirpc >> flag;) strict.push_back(flag);
            for (const std::vector<std::string>& compiler :
                 {std::vector<std::string>{STUBWRIGHT_TEST_GCC, "-std=c99"}, {STUBWRIGHT_TEST_GCC, "-std=" STUBWRIGHT_TEST_GCC_C23},
                  {STUBWRIGHT_TEST_CLANG, "-std=c99"}, {STUBWRIGHT_TEST_CLANG, "-std=c23"}}) {
                std::vector<std::string> argv = compiler;
                argv.insert(argv.end(), strict.begin(), strict.end());
                argv.insert(argv.end(), {"-c", "-o", "/dev/null", (dir / "wire_xdr.c").string()});
                RunResult strict_build = run_program(argv);
                EXPECT_EQ(strict_build.err, "") << compiler[0] << " " << compiler[1];
            }
        }
        std::vector<std::string> run = {(dir / "wire").string()};
        if (modern) run.insert(run.begin(), {STUBWRIGHT_TEST_VALGRIND, "-q", "--leak-check=full", "--error-exitcode=9"});
        RunResult ran = run_program(run);
        EXPECT_EQ(ran.status, 0) << ran.err;
        outputs[modern] = ran.out;
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    std::size_t same = 0;
    for (std::size_t at = outputs[1].find("the same bytes"); at != std::string::npos; at = outputs[1].find("the same bytes", at + 1))
        ++same;
    EXPECT_EQ(same, 8u) << outputs[1];
    EXPECT_NE(outputs[1].find("scalars from 0x80000001: read\n"), std::string::npos) << outputs[1];
}

// A call whose argument ends half-way through a list: the server answers
// garbage arguments and frees what it had decoded, in both dialects, so
// that valgrind finds nothing lost through the list's routine.
TEST(HostileList, ServersFreeWhatACutCallDecoded) {
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";
    std::vector<std::uint32_t> cut;
    for (int element = 0; element < 500; ++element) cut.insert(cut.end(), {5, 1});
    cut.push_back(5);
    for (bool modern : {false, true}) {
        ListService service(modern);
        ASSERT_EQ(service.server_build.status, 0) << service.server_build.err;
        const fs::path log = service.dir / "valgrind.log";
        runtime::BackgroundProcess server(
            {STUBWRIGHT_TEST_VALGRIND, "--leak-check=full", "--log-file=" + log.string(), (service.dir / "server" / "server").string()},
            service.dir / "server");
        int port = 0;
        // valgrind starts slowly on a busy machine: up to a minute.
        for (int wait = 0; wait < 1200 && port == 0 && server.running(); ++wait, usleep(50000))
            port = runtime::registered_tcp_port(list_program_text, "1");
        ASSERT_NE(port, 0) << server.err();
        const int garbage_arguments = 4;
        EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 1, cut), garbage_arguments);
        EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 1, cut), garbage_arguments);
        EXPECT_EQ(runtime::accept_status_of_call(port, list_program, 1, 1, {3, 0}), 0);
        server.stop();
        runtime::unregister(list_program_text, {"1"});
        std::string report = read_file(log);
        EXPECT_NE(report.find("LEAK SUMMARY"), std::string::npos) << report;
        EXPECT_EQ(report.find("xdr_node"), std::string::npos) << (modern ? "modern\n" : "kit\n") << report;
        EXPECT_EQ(report.find("xdri_node"), std::string::npos) << report;
    }
}

// Eight bytes that claim a billion items of a counted type are refused at
// once, from memory and from a file, allocating a few kilobytes at most:
// the routines allocate as the data arrives. A million integers that are
// there arrive whole through a file, which gives no window.
TEST(HostileClaims, EightBytesClaimingABillionItemsCostOnlyWhatIsThere) {
    ScratchDir scratch;
    const fs::path dir = scratch.path();
    for (const char* file : {"claims.x", "claims.c"}) fs::copy_file(data_dir / file, dir / file);
    RunResult generated = run_program({STUBWRIGHT_TEST_COMPILER, "--modern", "claims.x"}, {.directory = dir});
    ASSERT_EQ(generated.status, 0) << generated.err;
    RunResult build = runtime::build_program(
        dir, "claims", {"claims_xdr.c", "claims.c"},
        {.modern = true, .pmap_cln_include = false, .extra_flags = {"-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc"}});
    ASSERT_EQ(build.status, 0) << build.err;
    RunResult run = run_program({(dir / "claims").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "numbers: refused, at most 16 KiB allocated\n"
              "blob: refused, at most 16 KiB allocated\n"
              "text: refused, at most 16 KiB allocated\n"
              "points: refused, at most 16 KiB allocated\n"
              "a million through a file: equal\n");
}

// The kit's routines call themselves once per element: a hundred thousand
// elements from anyone who reaches the port overflow the server's stack.
TEST(HostileList, KitServerDiesOfAHundredThousandElementList) {
    ListService service(false);
    ASSERT_EQ(service.server_build.status, 0) << service.server_build.err;
    ASSERT_EQ(service.client_build.status, 0) << service.client_build.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(service.dir / "server" / "server").string()}, service.dir / "server");
    RunResult short_list = service.send(10);
    EXPECT_EQ(short_list.out, list_answers(10)) << short_list.err;
    RunResult long_list = service.send(100000);
    EXPECT_NE(long_list.status, 0);
    for (int wait = 0; wait < 100 && server.running(); ++wait) usleep(20000);
    int status = server.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    runtime::unregister(list_program_text, {"1"});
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

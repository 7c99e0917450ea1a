// The new forms between the dialects: a server echoes a record of every
// form both dialects accept (64-bit integers, labels sharing an arm,
// inline bodies), and a client of either dialect gets from a server of
// either the bytes it sent, over UDP and TCP. Between modern programs a
// procedure of several arguments answers from each of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include "compiler_back_runtime.h"

namespace {

namespace fs = std::filesystem;

// The low 24 bits of the process id pick the program number, so test runs going on side by side
// don't replace each other's port mapper entries. Process id 0x1234 gives 0x48001234.
const unsigned echo_program = 0x48000000u + (static_cast<unsigned>(getpid()) & 0xffffffu);
const std::string echo_program_text = std::to_string(echo_program);

// Both dialects read this text. ECHO_SUM sits behind SEVERAL_ARGUMENTS because just the modern run
// is given that define. The program number goes in as decimal text, the same text the tests later
// hand to unregister.
const std::string echo_definition = R"(#ifdef RPC_HDR
%typedef quad_t hyper;
#endif
union echo_choice switch (unsigned k) {
case 1:
case 2:
case 3:
	hyper h;
case 4:
	void;
default:
	unsigned hyper u;
};
struct echo_all {
	hyper small;
	unsigned hyper big;
	echo_choice choices<3>;
	struct { int x; enum { LOW = 1, HIGH = 2 } level; } inner;
	union switch (bool on) { case TRUE: unsigned hyper value; case FALSE: void; } maybe;
};
program ECHO_PROG {
	version ECHO_V {
		echo_all ECHO_ALL(echo_all) = 1;
#ifdef SEVERAL_ARGUMENTS
		hyper ECHO_SUM(hyper, unsigned hyper, int) = 2;
#endif
	} = 1;
} = )" + echo_program_text + ";\n";

// The same define picks the procedure's name here: echo_all_1_svc for modern stubs, echo_all_1 for
// the kit's. The results are static because their addresses outlive the call. The struct copy is
// shallow, so choices_val still points into the decoded argument, which has to live until the
// reply is encoded.
const std::string echo_server = R"(#include <rpc/rpc.h>
#include "echo.h"

#ifdef SEVERAL_ARGUMENTS
#define ECHO_ALL_PROCEDURE echo_all_1_svc
int64_t *
echo_sum_1_svc(int64_t *a, uint64_t *b, int *c, struct svc_req *rqstp)
{
	static int64_t sum;

	(void)rqstp;
	sum = *a + (int64_t)*b + *c;
	return (&sum);
}
#else
#define ECHO_ALL_PROCEDURE echo_all_1
#endif

echo_all *
ECHO_ALL_PROCEDURE(echo_all *argp, struct svc_req *rqstp)
{
	static echo_all result;

	(void)rqstp;
	result = *argp;
	return (&result);
}
)";

// The server has just been started and may not be registered yet, so the client tries up to 100
// times with 0.1 s pauses, and exits with 2 if it never connects. Sent and returned records are
// compared in encoded form, since the structs hold pointers that differ. Exit status 1 means a
// failed call or a differing echo.
const std::string echo_client = R"(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <rpc/rpc.h>
#include "echo.h"

static unsigned encoded(echo_all *value, char *bytes, unsigned size)
{
	XDR xdrs;

	xdrmem_create(&xdrs, bytes, size, XDR_ENCODE);
	if (!xdr_echo_all(&xdrs, value))
		return 0;
	return xdr_getpos(&xdrs);
}

int main(int argc, char **argv)
{
	CLIENT *clnt = NULL;
	echo_all sent, *back;
	echo_choice choices[3];
	char sent_bytes[512], back_bytes[512];
	unsigned sent_length, back_length, i;
	int attempt;

	for (attempt = 0; attempt < 100 && clnt == NULL; ++attempt) {
		clnt = clnt_create(argv[1], ECHO_PROG, ECHO_V, argv[2]);
		if (clnt == NULL)
			usleep(100000);
	}
	if (clnt == NULL) {
		clnt_pcreateerror(argv[1]);
		return 2;
	}
	memset(&sent, 0, sizeof(sent));
	memset(choices, 0, sizeof(choices));
	sent.small = -5;
	sent.big = 0xfedcba9876543210ull;
	choices[0].k = 2;
	choices[0].echo_choice_u.h = -0x123456789ll;
	choices[1].k = 4;
	choices[2].k = 9;
	choices[2].echo_choice_u.u = 0x8000000000000000ull;
	sent.choices.choices_len = 3;
	sent.choices.choices_val = choices;
	sent.inner.x = 17;
	sent.inner.level = HIGH;
	sent.maybe.on = TRUE;
	sent.maybe.echo_all_maybe_u.value = 42;
	back = echo_all_1(&sent, clnt);
	if (back == NULL) {
		clnt_perror(clnt, "echo_all");
		return 1;
	}
	sent_length = encoded(&sent, sent_bytes, sizeof(sent_bytes));
	back_length = encoded(back, back_bytes, sizeof(back_bytes));
	if (sent_length == 0 || sent_length != back_length || memcmp(sent_bytes, back_bytes, sent_length) != 0) {
		printf("the echo differs\n");
		return 1;
	}
	for (i = 0; i < back_length; ++i)
		printf("%02x", (unsigned char)back_bytes[i]);
	printf("\n");
#ifdef SEVERAL_ARGUMENTS
	if (argc > 3) {
		int64_t a = -10;
		uint64_t b = 3;
		int c = 100;
		int64_t *sum = echo_sum_1(&a, &b, &c, clnt);
		if (sum == NULL) {
			clnt_perror(clnt, "echo_sum");
			return 1;
		}
		printf("sum %lld\n", (long long)*sum);
	}
#else
	(void)argc;
#endif
	return 0;
}
)";

// Every value as RFC 4506 writes it: the two 64-bit members, a count of
// three unions (2 and a hyper, 4 and nothing, 9 by the default arm and an
// unsigned hyper), the inline struct's int and enumeration, and the
// inline union's TRUE and unsigned hyper.
const std::string echo_bytes =
    "fffffffffffffffb" "fedcba9876543210" "00000003"
    "00000002" "fffffffedcba9877" "00000004" "00000009" "8000000000000000"
    "00000011" "00000002" "00000001" "000000000000002a\n";

// Stubs and programs are built once and shared by both tests. The outcomes are kept in static
// members and asserted in the tests.
class EchoService : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both directories get the same three sources, so any difference between the built
        // programs comes from the dialect and its flags.
        for (const fs::path& into : {kit_dir(), modern_dir()}) {
            fs::create_directories(into);
            write_file(into / "echo.x", echo_definition);
            write_file(into / "echo_server.c", echo_server);
            write_file(into / "echo_client.c", echo_client);
        }
        runtime::write_pmap_cln_header(kit_dir());
        kit_generated_ = run_program({STUBWRIGHT_TEST_COMPILER, "echo.x"}, {.directory = kit_dir()});
        modern_generated_ = run_program({STUBWRIGHT_TEST_COMPILER, "--modern", "-DSEVERAL_ARGUMENTS", "echo.x"},
                                        {.directory = modern_dir()});
        // The define given to the stub compiler must reach the C compiler too: the server and
        // client sources choose their procedure names and the ECHO_SUM code by it.
        const runtime::BuildChoices modern = {.modern = true, .pmap_cln_include = false,
                                              .extra_flags = {"-DSEVERAL_ARGUMENTS"}};
        builds_ = {runtime::build_program(kit_dir(), "server", {"echo_svc.c", "echo_xdr.c", "echo_server.c"}),
                   runtime::build_program(kit_dir(), "client", {"echo_clnt.c", "echo_xdr.c", "echo_client.c"}),
                   runtime::build_program(modern_dir(), "server", {"echo_svc.c", "echo_xdr.c", "echo_server.c"}, modern),
                   runtime::build_program(modern_dir(), "client", {"echo_clnt.c", "echo_xdr.c", "echo_client.c"}, modern)};
    }
    static void TearDownTestSuite() { fs::remove_all(dir()); }

    // Computed anew on each call, yet the same path throughout the run. The process id keeps runs
    // at the same time from deleting each other's files.
    static fs::path dir() { return fs::temp_directory_path() / ("stubwright_echo_" + std::to_string(getpid())); }
    static fs::path kit_dir() { return dir() / "kit"; }
    static fs::path modern_dir() { return dir() / "modern"; }

    static inline RunResult kit_generated_, modern_generated_;
    static inline std::vector<RunResult> builds_;
};

TEST_F(EchoService, EachDialectsClientGetsItsBytesBackFromEitherServer) {
    // Generation is checked before the builds, so a definition that was refused shows its own
    // message and not the C compiler's complaint about absent files.
    ASSERT_EQ(kit_generated_.status, 0) << kit_generated_.err;
    ASSERT_EQ(modern_generated_.status, 0) << modern_generated_.err;
    for (const RunResult& build : builds_) ASSERT_EQ(build.status, 0) << build.err;
    // Skipping comes after the build checks, so a broken build fails even on a machine with no
    // port mapper.
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    // Modern client with modern server is absent here because the next test runs that pair and
    // compares the same bytes.
    const struct {
        fs::path server, client;
    } pairs[] = {{kit_dir(), modern_dir()}, {modern_dir(), kit_dir()}, {kit_dir(), kit_dir()}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE("server " + pair.server.string() + ", client " + pair.client.string());
        // Each pair's server registers the same program number, so one must be stopped and
        // unregistered before the next starts, or a client could reach the wrong one.
        runtime::BackgroundProcess server({(pair.server / "server").string()}, pair.server);
        for (const char* transport : {"udp", "tcp"}) {
            // With the program name this makes argc 3, so the modern client's argc > 3 test fails
            // and it prints the echo line alone, as echo_bytes expects.
            RunResult call = run_program({(pair.client / "client").string(), "127.0.0.1", transport});
            EXPECT_EQ(call.status, 0) << transport << ": " << call.out << call.err;
            EXPECT_EQ(call.out, echo_bytes) << transport;
        }
        server.stop();
        runtime::unregister(echo_program_text, {"1"});
    }
}

TEST_F(EchoService, SeveralArgumentsReachTheModernServerEachInTurn) {
    for (const RunResult& build : builds_) ASSERT_EQ(build.status, 0) << build.err;
    if (!runtime::port_mapper_answers()) GTEST_SKIP() << "no port mapper answers on 127.0.0.1";

    runtime::BackgroundProcess server({(modern_dir() / "server").string()}, modern_dir());
    for (const char* transport : {"udp", "tcp"}) {
        // The fourth word is never read. Its presence raises argc to 4, which turns on the
        // ECHO_SUM call.
        RunResult call = run_program({(modern_dir() / "client").string(), "127.0.0.1", transport, "sum"});
        EXPECT_EQ(call.status, 0) << transport << ": " << call.err;
        // The client sends -10, 3 and 100, which add up to 93. An argument lost on the way would
        // show: without the last the sum would be -7.
        EXPECT_EQ(call.out, echo_bytes + "sum 93\n") << transport;
    }
    server.stop();
    runtime::unregister(echo_program_text, {"1"});
}

}  // namespace

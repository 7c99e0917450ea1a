// Which command lines stubwright accepts, what it writes for them and which
// files each leaves.
#include <gtest/gtest.h>

#include <ostream>

#include "compiler_front_support.h"

namespace {

const std::string xdr_preamble = "#include <stdio.h>\n#include <rpc/rpc.h>\n#include \"spec.h\"\n";
const std::string stub_preamble =
    "#include <stdio.h>\n#include <rpc/rpc.h>\n#include <rpc/pmap_cln.h>\n#include \"spec.h\"\n";

struct RefusedCase {
    std::vector<std::string> arguments;
};

void PrintTo(const std::vector<std::string>& arguments, std::ostream* os) {
    for (const std::string& argument : arguments) *os << " " << argument;
}
void PrintTo(const RefusedCase& c, std::ostream* os) { PrintTo(c.arguments, os); }

class RefusedCommandLine : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, WritesOnlyTheUsageTextAndCreatesNoFile) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    RunResult result = run_stubwright(dir, GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, usage_text());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"spec.x"});
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedCommandLine,
    testing::Values(RefusedCase{{}}, RefusedCase{{"-c", "-h", "spec.x"}},
                    RefusedCase{{"-ch", "spec.x"}}, RefusedCase{{"-s", "udp", "-m", "spec.x"}},
                    RefusedCase{{"-c", "-c", "spec.x"}}, RefusedCase{{"-cc", "spec.x"}},
                    RefusedCase{{"-s", "udp", "-c", "spec.x"}}, RefusedCase{{"spec.x", "-s"}},
                    RefusedCase{{"spec.x", "-o"}}, RefusedCase{{"-s", "UDP", "spec.x"}},
                    RefusedCase{{"-s", "ip", "spec.x"}}, RefusedCase{{"-sudp", "spec.x"}},
                    RefusedCase{{"-cs", "udp", "spec.x"}}, RefusedCase{{"-co", "out.c", "spec.x"}},
                    RefusedCase{{"-oout.c", "-c", "spec.x"}}, RefusedCase{{"spec.x", "other.x"}},
                    RefusedCase{{"-c", "-o", "a.c", "-o", "b.c", "spec.x"}},
                    RefusedCase{{"-o", "out.c", "spec.x"}}, RefusedCase{{"-C", "spec.x"}},
                    RefusedCase{{"-x", "spec.x"}}, RefusedCase{{"-"}}, RefusedCase{{"-c", "-l"}},
                    // --modern is no mode: it neither stands for one nor makes two acceptable.
                    RefusedCase{{"--modern"}}, RefusedCase{{"--modern", "-c", "-h", "spec.x"}},
                    RefusedCase{{"--modern", "-o", "out.c", "spec.x"}}, RefusedCase{{"--Modern", "spec.x"}},
                    RefusedCase{{"--modern=yes", "spec.x"}}));

struct AcceptedCase {
    std::vector<std::string> arguments;
    std::string input;                // standard input
    std::string out;                  // standard output
    std::vector<std::string> files;   // left in the directory, sorted
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { PrintTo(c.arguments, os); }

class AcceptedCommandLine : public testing::TestWithParam<AcceptedCase> {};

// spec.x holds a pass-through line and no definition, so no generator runs
// in the XDR and header passes and their output is exactly known.
TEST_P(AcceptedCommandLine, RunsItsPassesAndLeavesTheirOutputs) {
    const AcceptedCase& c = GetParam();
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    RunOptions options;
    options.input = c.input;
    RunResult result = run_stubwright(dir, c.arguments, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(files_in(dir), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedCommandLine,
    testing::Values(
        AcceptedCase{{"spec.x"}, "", "", {"spec.h", "spec.x", "spec_xdr.c"}},
        AcceptedCase{{"-", "spec.x"}, "", "", {"spec.h", "spec.x", "spec_xdr.c"}},
        AcceptedCase{{"-c", "spec.x"}, "", xdr_preamble + "pass\n", {"spec.x"}},
        AcceptedCase{{"spec.x", "-h"}, "", "pass\n", {"spec.x"}},
        AcceptedCase{{"-h", "-o", "spec.h"}, "%in\n", "", {"spec.h", "spec.x"}},
        AcceptedCase{{"-o", "-x", "-c", "spec.x"}, "", "", {"-x", "spec.x"}},
        AcceptedCase{{"-c", "-o", "spec.i", "spec.x"}, "", "", {"spec.i", "spec.x"}},
        AcceptedCase{{"-c", "-o", "./spec.i", "spec.x"}, "", "", {"spec.i", "spec.x"}},
        AcceptedCase{{"-l", "-o", "c.c", "spec.x"}, "", "", {"c.c", "spec.x"}},
        AcceptedCase{{"-s", "tcp", "-s", "udp", "-o", "s.c", "spec.x"}, "", "", {"s.c", "spec.x"}},
        AcceptedCase{{"-s", "udp", "-s", "udp", "-o", "s.c", "spec.x"}, "", "", {"s.c", "spec.x"}},
        AcceptedCase{{"-m", "-o", "m.c", "spec.x"}, "", "", {"m.c", "spec.x"}}));

TEST(CommandLine, OutputNamedAfterDashOIsWrittenWhateverItLooksLike) {
    ScratchDir dir;
    write_file(dir / "spec.x", "%pass\n");
    ASSERT_EQ(run_stubwright(dir, {"-o", "-x", "-c", "spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "-x"), xdr_preamble + "pass\n");
    ASSERT_EQ(run_stubwright(dir, {"-c", "-o", "spec.i", "spec.x"}).status, 0);
    EXPECT_EQ(read_file(dir / "spec.i"), xdr_preamble + "pass\n");
}

TEST(CommandLine, SingleOutputModesWriteTheirPreambles) {
    ScratchDir dir;
    write_file(dir / "spec.x", "const a = 1;\n");
    for (const char* mode : {"-l", "-m"}) {
        RunResult result = run_stubwright(dir, {mode, "spec.x"});
        EXPECT_EQ(result.status, 0) << mode;
        EXPECT_TRUE(result.out.starts_with(stub_preamble)) << mode << ": " << result.out;
    }
    RunResult server = run_stubwright(dir, {"-s", "tcp", "-s", "udp", "spec.x"});
    EXPECT_EQ(server.status, 0);
    EXPECT_TRUE(server.out.starts_with(stub_preamble)) << server.out;
}

TEST(CommandLine, StandardInputWhenNoInputFileIsNamed) {
    ScratchDir dir;
    RunOptions options;
    options.input = "%hi\n";
    RunResult xdr = run_stubwright(dir, {"-c"}, options);
    EXPECT_EQ(xdr.status, 0);
    EXPECT_EQ(xdr.out, "#include <stdio.h>\n#include <rpc/rpc.h>\nhi\n");
    RunResult client = run_stubwright(dir, {"-l"}, options);
    EXPECT_TRUE(client.out.starts_with(
        "#include <stdio.h>\n#include <rpc/rpc.h>\n#include <rpc/pmap_cln.h>\nhi\n"))
        << client.out;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});

    options.input = "bogus\n";
    RunResult error = run_stubwright(dir, {"-h"}, options);
    EXPECT_EQ(error.status, 1);
    EXPECT_EQ(error.err, "bogus\n^^^^^\n<stdin>, line 1: definition keyword expected\n");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{".i"});
}

}  // namespace

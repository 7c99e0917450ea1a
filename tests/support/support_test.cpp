/*
 * Checks run_program against a real shell: input, both output streams, exit status, working
 * directory and environment.
 */
#include <gtest/gtest.h>

#include "test_support.h"

TEST(RunProgram, FeedsInputAndCapturesBothStreamsAndStatus) {
    RunResult r = run_program({"sh", "-c", "cat; echo oops >&2; exit 3"}, {.input = "hello\n"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(RunProgram, RunsInDirectoryWithEnvironment) {
    ScratchDir dir;
    RunResult r = run_program({"sh", "-c", "pwd; echo \"$QUILLNET_TEST\""},
                              {.directory = dir.path(), .environment = {{"QUILLNET_TEST", "set"}}});
    EXPECT_EQ(r.status, 0);
    // The expected path has its symbolic links resolved, as the child's pwd would print it.
    EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\nset\n");
}

// The all-files mode starts cpp for the later passes while the first pass
// runs. A pass takes such a run's output only when it cannot differ from a
// run at the pass's own start; these cases must look exactly as if every
// pass had run cpp itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_front_support.h"

namespace {

using Names = std::vector<std::string>;

// The server pass includes the header the header pass writes earlier in
// the same run: it must see that header, not the stale one that was there
// when its cpp could first have started.
TEST(PreprocessingAhead, ALaterPassReadsAFileAnEarlierPassWrote) {
    ScratchDir dir;
    write_file(dir / "spec.h", "const stale = 1;\n");
    write_file(dir / "spec.x", "struct s { int x; };\n#ifdef RPC_SVC\n#include \"spec.h\"\n#endif\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "bool_t xdr_s(XDR *xdrs, s *objp);\n"
              "^^^^^^\n"
              "spec.h, line 6: definition keyword expected\n");
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Messages of cpp come once each, in the order of the passes.
TEST(PreprocessingAhead, WarningsOfLaterPassesComeOnceInPassOrder) {
    ScratchDir dir;
    write_file(dir / "spec.x",
               "const a = 1;\n#ifdef RPC_SVC\n#warning from svc\n#endif\n"
               "#ifdef RPC_HDR\n#warning from hdr\n#endif\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.err, "warning: #warning from hdr"), 1u) << result.err;
    EXPECT_EQ(count_of(result.err, "warning: #warning from svc"), 1u) << result.err;
    EXPECT_LT(result.err.find("from hdr"), result.err.find("from svc")) << result.err;
}

// An error in the first pass ends the run with the later runs unused: the
// intermediate file left is the first pass's, and nothing else remains.
TEST(PreprocessingAhead, AnAbortLeavesTheCurrentPassesIntermediateFile) {
    ScratchDir dir;
    write_file(dir / "spec.x", "#ifdef RPC_XDR\nconst only_xdr = 1;\n#endif\nbogus\n");
    RunResult result = run_stubwright(dir, {"spec.x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "bogus\n^^^^^\nspec.x, line 4: definition keyword expected\n");
    EXPECT_EQ(files_in(dir), (Names{"spec.i", "spec.x"}));
    EXPECT_NE(read_file(dir / "spec.i").find("const only_xdr = 1;"), std::string::npos);
}

}  // namespace

// The real program with the real preprocessor, in every mode, against
// output files written out by hand, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string_view>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Root for both the inputs and the expected outputs; a refresh run also writes back into this
// tree. The fs::path on the left is needed because / cannot join two string literals.
const fs::path golden_dir = fs::path(STUBWRIGHT_TEST_DATA_DIR) / "golden";

// One run of the compiler together with everything it must and must not leave behind. A single
// parameterized test reads these fields, so a new scenario needs only a new entry in the table.
struct GoldenCase {
    // Becomes the last part of the googletest name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    std::string name;            // of the test
    std::string title;
    std::string case_dir;        // below golden/, copied into a scratch directory
    std::vector<std::string> args;
    std::string stdout_golden;   // golden file for standard output; empty: nothing printed
    // The first name is relative to the scratch directory, the second to the case directory. They
    // may differ, which lets several cases share one golden file.
    std::vector<std::pair<std::string, std::string>> files;  // produced file, golden file
    std::vector<std::string> absent;                         // files that must not exist
};

// Traced for ServerClientStubs: golden/server is copied, any store_clnt.c in the copy is removed,
// the compiler runs with -l -o store_clnt.c store.x, and the result is compared with
// clnt.expected. ServerAllFiles compares against the same clnt.expected, so changing that file
// affects both cases.
const GoldenCase golden_cases[] = {
    {"WorkedAllFiles", "all-files mode on the worked examples",
     "worked", {"worked.x"}, "",
     {{"worked_xdr.c", "worked_xdr.c"},
      {"worked.h", "worked.h"},
      {"worked_clnt.c", "worked_clnt.c"},
      {"worked_svc.c", "worked_svc.c"}},
     {"worked.i"}},
    {"ServerBothTransportsToStandardOutput", "-s udp -s tcp to standard output",
     "server", {"-s", "udp", "-s", "tcp", "store.x"}, "both.expected", {}, {}},
    {"ServerTcpIntoAFile", "-s tcp into a file",
     "server", {"-s", "tcp", "-o", "tcp_svc.c", "store.x"}, "", {{"tcp_svc.c", "tcp_svc.c"}}, {}},
    {"ServerDispatchRoutinesOnly", "-m: dispatch routines only",
     "server", {"-m", "store.x"}, "m.expected", {}, {}},
    {"ServerHeader", "-h on two versions",
     "server", {"-h", "store.x"}, "store.h.expected", {}, {}},
    {"ServerClientStubs", "-l on two versions",
     "server", {"-l", "-o", "store_clnt.c", "store.x"}, "", {{"store_clnt.c", "clnt.expected"}}, {}},
    {"ServerAllFiles", "all-files mode writes what the single modes write",
     "server", {"store.x"}, "",
     {{"store.h", "store.h.expected"}, {"store_clnt.c", "clnt.expected"}, {"store_svc.c", "both.expected"}},
     {"store.i"}},
    {"TypesHeaderWithPassThroughLines", "-h with pass-through lines",
     "types", {"-h", "sub/types.x"}, "stdout.h.expected", {}, {}},
    {"TypesXdrInputInADirectory", "-o before -c, input in a directory",
     "types", {"-o", "out.c", "-c", "sub/types.x"}, "", {{"out.c", "out.c.expected"}}, {}},
    {"NoprogClientStubsKept", "-l on an input without programs keeps its output",
     "noprog", {"-l", "-o", "c.c", "noprog.x"}, "", {{"c.c", "c.c.expected"}}, {}},
    {"NoprogAllFilesKeepsTheHeader", "all-files mode on consts keeps only the header",
     "noprog", {"noprog.x"}, "", {{"noprog.h", "noprog.h"}},
     {"noprog_xdr.c", "noprog_clnt.c", "noprog_svc.c"}},
    {"ProgonlyAllFiles", "all-files mode on a program alone removes the XDR file",
     "progonly", {"progonly.x"}, "", {{"progonly.h", "progonly.h"}}, {"progonly_xdr.c"}},
    {"PassthroughAllFiles", "all-files mode on a pass-through line keeps XDR file and header",
     "passthrough", {"passthrough.x"}, "",
     {{"passthrough_xdr.c", "passthrough_xdr.c"}, {"passthrough.h", "passthrough.h"}},
     {"passthrough_clnt.c", "passthrough_svc.c"}},
    {"ModernAllFiles", "--modern, all-files mode", "modern", {"--modern", "worked.x"}, "",
     {{"worked_xdr.c", "worked_xdr.c"},
      {"worked.h", "worked.h"},
      {"worked_clnt.c", "worked_clnt.c"},
      {"worked_svc.c", "worked_svc.c"}},
     {"worked.i"}},
    {"ModernDispatchRoutinesOnly", "--modern before -m: dispatch routines only",
     "modern", {"--modern", "-m", "worked.x"}, "m.expected", {}, {}},
    {"ModernServerTcpIntoAFile", "--modern after -s tcp and -o",
     "modern", {"-s", "tcp", "-o", "tcp_svc.c", "worked.x", "--modern"}, "", {{"tcp_svc.c", "tcp_svc.c"}}, {}},
    {"EmptyAllFiles", "all-files mode without definitions removes everything",
     "empty", {"empty.x"}, "", {},
     {"empty_xdr.c", "empty.h", "empty_clnt.c", "empty_svc.c", "empty.i"}},
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as GoldenCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.title; }

// STUBWRIGHT_REFRESH_GOLDEN=1 (the build target refresh-golden) replaces a
// golden file that differs from what the run wrote, after printing the
// difference, so that an intended change of the output is one step and is
// reviewed as a diff.
bool refreshing() {
    // The null test has to come first, since building a string_view from a null pointer is
    // undefined. Only the exact value 1 turns refreshing on; "true" or an empty value leaves the
    // comparison active.
    const char* value = std::getenv("STUBWRIGHT_REFRESH_GOLDEN");
    return value != nullptr && std::string_view(value) == "1";
}

// Takes the golden path first, the reverse of expect_golden; swapping them would overwrite the
// fresh output with the old text.
void refresh(const fs::path& golden, const fs::path& produced) {
    RunResult diff = run_program({"diff", "-u", golden.string(), produced.string()});
    if (diff.status == 0) return;
    // diff exits with 0 for equal files, 1 for differing ones and a higher status for trouble such
    // as an absent file. Stopping on anything but 1 keeps the golden file untouched when the
    // comparison itself failed.
    ASSERT_EQ(diff.status, 1) << diff.err;
    std::cout << diff.out;
    fs::copy_file(produced, golden, fs::copy_options::overwrite_existing);
}

// Compares a produced file with its golden file, or refreshes the golden one.
void expect_golden(const fs::path& produced, const fs::path& golden) {
    // In refresh mode a difference does not fail the test; it only updates the golden file.
    if (refreshing())
        refresh(golden, produced);
    else
        EXPECT_EQ(read_file(produced), read_file(golden)) << produced.filename().string();
}

class GoldenFiles : public testing::TestWithParam<GoldenCase> {};

// Runs one case in its own scratch directory. Apart from the fatal check inside refresh, the
// checks are non-fatal, so one run reports wrong status, output and files together.
TEST_P(GoldenFiles, AreWrittenExactly) {
    const GoldenCase& c = GetParam();
    ScratchDir dir;
    fs::copy(golden_dir / c.case_dir, dir.path(), fs::copy_options::recursive);
    // Only the definition files go in; the outputs must come from the run.
    for (const auto& [produced, golden] : c.files) fs::remove(dir / produced);

    // The arguments follow the program in table order, which matters because some cases test
    // option order, such as --modern after the input file.
    std::vector<std::string> argv = {STUBWRIGHT_TEST_COMPILER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Running inside the scratch directory makes relative names such as store.x resolve to the
    // copies and keeps relative output paths out of the golden tree.
    RunResult run = run_program(argv, {.directory = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    if (c.stdout_golden.empty()) {
        EXPECT_EQ(run.out, "");
    } else {
        // Saved to a file because expect_golden works on paths, and only after the run, so the
        // compiler never sees this extra file.
        write_file(dir / "standard-output", run.out);
        expect_golden(dir / "standard-output", golden_dir / c.case_dir / c.stdout_golden);
    }
    for (const auto& [produced, golden] : c.files) {
        // A missing output gets its own message, and the loop goes on so that the remaining files
        // are still checked.
        if (!fs::exists(dir / produced)) {
            ADD_FAILURE() << produced << " was not written";
            continue;
        }
        expect_golden(dir / produced, golden_dir / c.case_dir / golden);
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenFiles, testing::ValuesIn(golden_cases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace

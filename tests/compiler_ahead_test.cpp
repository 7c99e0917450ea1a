// The all-files mode starts cpp for the later passes while the first pass
// runs. A pass takes such a run's output only when it cannot differ from a
// run at the pass's own start; these cases must look exactly as if every
// pass had run cpp itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// The files the compiler holds open that no longer have a name: those in
// the folder (outputs not yet named) and those in the temporary folder
// (what cpp runs wrote).
struct NamelessFiles {
    int in_folder = 0;
    int in_temporary_folder = 0;
    std::string shown;
};

NamelessFiles nameless_files_of(const std::string& pid, const std::filesystem::path& folder,
                                const std::filesystem::path& temporary_folder) {
    NamelessFiles files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
        std::error_code ignored;
        std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (!target.ends_with(" (deleted)")) continue;
        files.in_folder += target.starts_with(folder.string() + "/");
        files.in_temporary_folder += target.starts_with(temporary_folder.string() + "/");
        files.shown += target + "\n";
    }
    return files;
}

// The compiler at work in the folder, or "" when none is.
std::string compiler_in(const std::filesystem::path& folder) {
    std::filesystem::path wanted = std::filesystem::canonical(folder);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename();
        std::error_code ignored;
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            std::filesystem::read_symlink(entry.path() / "cwd", ignored) != wanted)
            continue;
        if (read_file(entry.path() / "comm") == "stubwright\n") return pid;
    }
    return "";
}

// A pass that takes the text of a run started ahead closes that run's
// files. The last output is a pipe here, whose opening waits for a reader:
// by then the compiler holds the three outputs before it and nothing of
// any cpp run.
TEST(PreprocessingAhead, ThePassesCloseTheFilesOfTheRunsTheyTook) {
    ScratchDir dir, temporary;
    write_file(dir / "spec.x", "struct s { int a; };\nprogram P { version V { int F(s) = 1; } = 1; } = 0x20000001;\n");
    ASSERT_EQ(mkfifo((dir / "spec_svc.c").c_str(), 0644), 0);
    RunOptions options;
    options.environment = {{"TMPDIR", temporary.path().string()}};
    RunResult result;
    std::thread run([&] { result = run_stubwright(dir, {"spec.x"}, options); });
    std::filesystem::path folder = std::filesystem::canonical(dir.path());
    std::filesystem::path temporary_folder = std::filesystem::canonical(temporary.path());
    // Before the last pass, the run started for it is still open.
    auto waits_for_reader = [](const NamelessFiles& held) {
        return held.in_folder == 3 && held.in_temporary_folder == 0;
    };
    NamelessFiles held;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !waits_for_reader(held) && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        std::string pid = compiler_in(folder);
        if (!pid.empty()) held = nameless_files_of(pid, folder, temporary_folder);
    }
    EXPECT_TRUE(waits_for_reader(held)) << held.shown;
    int server = open((dir / "spec_svc.c").c_str(), O_RDONLY);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(server, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(server);
    run.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(text.find("svc_run"), std::string::npos);
}

// Lines in the file; 0 when there is none.
int lines_in(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return 0;
    std::string text = read_file(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// On fewer than three processors the later passes' cpp starts once the
// first pass's has ended, still ahead of their passes: all four have
// started while the first output (a pipe here) waits for a reader.
TEST(PreprocessingAhead, OnFewProcessorsTheLaterRunsStartOnceTheFirstCppHasEnded) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    write_file(dir / "bin" / "cpp", "#!/bin/sh\necho \"$*\" >>cpp.log\nexec /usr/bin/cpp \"$@\"\n");
    std::filesystem::permissions(dir / "bin" / "cpp", std::filesystem::perms::owner_all);
    write_file(dir / "spec.x", "struct s { int a; };\nprogram P { version V { int F(s) = 1; } = 1; } = 0x20000001;\n");
    ASSERT_EQ(mkfifo((dir / "spec_xdr.c").c_str(), 0644), 0);
    RunOptions options;
    options.environment = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    RunResult result;
    std::thread run([&] {
        // Two of the processors this test may use, or the one it has; the
        // compiler, started from this thread, inherits them.
        cpu_set_t all, few;
        CPU_ZERO(&few);
        sched_getaffinity(0, sizeof all, &all);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &few);
                ++kept;
            }
        sched_setaffinity(0, sizeof few, &few);
        result = run_stubwright(dir, {"spec.x"}, options);
    });
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         lines_in(dir / "cpp.log") < 4 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(lines_in(dir / "cpp.log"), 4) << "cpp runs while the first output waits";
    int first = open((dir / "spec_xdr.c").c_str(), O_RDONLY);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(first, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(first);
    run.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(text.find("xdr_s"), std::string::npos);
    EXPECT_EQ(lines_in(dir / "cpp.log"), 4);
}

}  // namespace

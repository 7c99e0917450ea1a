// Installs the project into a scratch prefix and builds a separate project
// (tests/packaging/consumer) against the installed CMake package, with the
// Makefile and the Ninja generator: the generated files appear, a build with
// no change runs no generator, and touching an included definition file
// regenerates exactly the outputs whose preprocessor run reads it.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path project_build_dir = PACKAGING_PROJECT_BUILD_DIR;
const fs::path consumer_source_dir = PACKAGING_CONSUMER_DIR;
const std::string cmake = PACKAGING_CMAKE_COMMAND;

// One installation per test process, shared by its tests; they only read it.
const fs::path& installed_prefix()
{
    static ScratchDir prefix;
    static const bool installed = [] {
        RunResult result = run_program({cmake, "--install", project_build_dir.string(), "--prefix",
                                        prefix.path().string()});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return result.status == 0;
    }();
    EXPECT_TRUE(installed);
    return prefix.path();
}

TEST(PackagingInstall, PutsProgramsPagesAndPackageBelowThePrefix)
{
    const fs::path& prefix = installed_prefix();
    for (const char* file : {"bin/stubwright", "share/man/man1/stubwright.1",
                             "bin/stubwright-migrate", "share/man/man1/stubwright-migrate.1",
                             "lib/cmake/Stubwright/StubwrightConfig.cmake",
                             "lib/cmake/Stubwright/StubwrightConfigVersion.cmake",
                             "lib/cmake/Stubwright/StubwrightTargets.cmake",
                             "lib/cmake/Stubwright/StubwrightGenerate.cmake",
                             "lib/cmake/Stubwright/pmap_cln.h"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
#ifdef PACKAGING_HAVE_INSTALLER
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/quillnet-install"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man1/quillnet-install.1"));
#endif
    // The installer must not hide the system's own install command.
    EXPECT_FALSE(fs::exists(prefix / "bin/install"));

    // The installed compiler is the real program: with no arguments it
    // answers with its usage text.
    RunResult usage = run_program({(prefix / "bin/stubwright").string()});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err.rfind("usage: ", 0), 0u) << usage.err;
}

// The consumer project copied to a scratch directory (so that the test may
// edit it), configured with one generator against the installed package.
class ConsumerProject : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        fs::copy(consumer_source_dir, source_dir(), fs::copy_options::recursive);
        RunResult result = run_program({cmake, "-S", source_dir().string(), "-B", build_dir().string(),
                                        "-G", GetParam(),
                                        "-DCMAKE_PREFIX_PATH=" + installed_prefix().string(),
                                        // The generated files must build cleanly under a
                                        // user's strict warnings too.
                                        "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }

    fs::path source_dir() const { return scratch_ / "source"; }
    fs::path build_dir() const { return scratch_ / "build"; }

    // Two jobs: the tests run beside others on a shared machine.
    RunResult build() const { return run_program({cmake, "--build", build_dir().string(), "--parallel", "2"}); }

    // Every file the generator rules make, with its modification time.
    std::map<std::string, fs::file_time_type> generated_files() const
    {
        std::map<std::string, fs::file_time_type> files;
        const fs::path root = build_dir() / "stubwright";
        for (const fs::directory_entry& target : fs::directory_iterator(root))
            for (const fs::directory_entry& entry : fs::directory_iterator(target.path()))
                if (entry.is_regular_file())
                    files[fs::relative(entry.path(), root).string()] = entry.last_write_time();
        return files;
    }

    // Marks a source file as changed. The pauses keep the change clearly
    // after the outputs written before it and clearly before those written
    // after it, whatever the granularity of the file system's clock.
    void touch(const std::string& file) const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fs::last_write_time(source_dir() / file, fs::file_time_type::clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The generated files a build's rules made, as it names them.
    static std::set<std::string> regenerated(const RunResult& build)
    {
        std::set<std::string> names;
        const std::string line = "stubwright: generating stubwright/";
        for (std::size_t at = build.out.find(line); at != std::string::npos; at = build.out.find(line, at)) {
            at += line.size();
            names.insert(build.out.substr(at, build.out.find('\n', at) - at));
        }
        return names;
    }

    // The names of the files whose time differs between two snapshots.
    static std::set<std::string> changed(const std::map<std::string, fs::file_time_type>& before,
                                         const std::map<std::string, fs::file_time_type>& after)
    {
        std::set<std::string> names;
        for (const auto& [name, time] : after) {
            auto old = before.find(name);
            if (old == before.end() || old->second != time)
                names.insert(name);
        }
        return names;
    }

private:
    ScratchDir scratch_;
};

TEST_P(ConsumerProject, RegeneratesExactlyWhatAChangedFileAffects)
{
    RunResult first = build();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const auto initial = generated_files();
    const std::set<std::string> expected = {
        "greet_client/greet.h", "greet_client/greet_xdr.c", "greet_client/greet_clnt.c",
        "greet_server/greet.h", "greet_server/greet_xdr.c", "greet_server/greet_svc.c",
        "greet_server/shapes.h", "greet_server/shapes_xdr.c",
        "greet_dispatch/greet.h", "greet_dispatch/greet_xdr.c", "greet_dispatch/greet_svc.c"};
    std::set<std::string> names;
    for (const auto& [name, time] : initial)
        names.insert(name);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(fs::is_regular_file(build_dir() / "greet_server"));
    EXPECT_TRUE(fs::is_regular_file(build_dir() / "greet_client"));
    // The server options reach the compiler: TCP only, and no main at all.
    const std::string server = read_file(build_dir() / "stubwright/greet_server/greet_svc.c");
    EXPECT_NE(server.find("svctcp_create"), std::string::npos);
    EXPECT_EQ(server.find("svcudp_create"), std::string::npos);
    EXPECT_EQ(read_file(build_dir() / "stubwright/greet_dispatch/greet_svc.c").find("main("), std::string::npos);

    RunResult again = build();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("stubwright: generating"), std::string::npos) << again.out;
    EXPECT_EQ(changed(initial, generated_files()), std::set<std::string>{});

    // limits.x is included only when the header is made. With Ninja the
    // headers come out as they were and keep their time (--keep-unchanged),
    // so nothing that includes them is compiled again.
    const bool keeps_unchanged = std::string(GetParam()) == "Ninja";
    touch("proto/limits.x");
    RunResult after_limits = build();
    ASSERT_EQ(after_limits.status, 0) << after_limits.out << after_limits.err;
    const auto limits_changed = generated_files();
    const std::set<std::string> headers = {"greet_client/greet.h", "greet_server/greet.h", "greet_dispatch/greet.h"};
    EXPECT_EQ(regenerated(after_limits), headers) << after_limits.out;
    EXPECT_EQ(changed(initial, limits_changed), keeps_unchanged ? std::set<std::string>{} : headers);
    if (keeps_unchanged) {
        EXPECT_EQ(after_limits.out.find("Building C object"), std::string::npos) << after_limits.out;
    }

    // common.x is included by every pass over greet.x, and by nothing else.
    touch("proto/common.x");
    RunResult after_common = build();
    ASSERT_EQ(after_common.status, 0) << after_common.out << after_common.err;
    const auto common_changed = generated_files();
    EXPECT_EQ(regenerated(after_common),
              (std::set<std::string>{"greet_client/greet.h", "greet_client/greet_xdr.c",
                                     "greet_client/greet_clnt.c", "greet_server/greet.h",
                                     "greet_server/greet_xdr.c", "greet_server/greet_svc.c",
                                     "greet_dispatch/greet.h", "greet_dispatch/greet_xdr.c",
                                     "greet_dispatch/greet_svc.c"}));

    RunResult settled = build();
    ASSERT_EQ(settled.status, 0) << settled.out << settled.err;
    EXPECT_EQ(settled.out.find("stubwright: generating"), std::string::npos) << settled.out;
    EXPECT_EQ(changed(common_changed, generated_files()), std::set<std::string>{});
}

// An include that goes away with its file leaves no rule behind: the next
// build regenerates once, and the one after that runs nothing.
TEST_P(ConsumerProject, ForgetsAnIncludedFileThatIsRemoved)
{
    const std::string greet = read_file(source_dir() / "proto/greet.x");
    write_file(source_dir() / "proto/extra.x", "const EXTRA = 1;\n");
    write_file(source_dir() / "proto/greet.x", "#include \"extra.x\"\n" + greet);
    RunResult with_extra = build();
    ASSERT_EQ(with_extra.status, 0) << with_extra.out << with_extra.err;

    fs::remove(source_dir() / "proto/extra.x");
    write_file(source_dir() / "proto/greet.x", greet);
    touch("proto/greet.x");
    RunResult without_extra = build();
    ASSERT_EQ(without_extra.status, 0) << without_extra.out << without_extra.err;
    const auto settled = generated_files();
    RunResult again = build();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("stubwright: generating"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Linking"), std::string::npos) << again.out;
    EXPECT_EQ(changed(settled, generated_files()), std::set<std::string>{});
}

// Another dialect chosen in a configured build makes every output anew.
TEST_P(ConsumerProject, RegeneratesEverythingInAnotherDialect)
{
    RunResult kit = build();
    ASSERT_EQ(kit.status, 0) << kit.out << kit.err;
    EXPECT_EQ(read_file(build_dir() / "stubwright/greet_client/greet.h").find("#ifndef GREET_H"), std::string::npos);
    RunResult configured = run_program({cmake, "-DGREET_DIALECT=modern", build_dir().string()});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    RunResult modern = build();
    ASSERT_EQ(modern.status, 0) << modern.out << modern.err;
    EXPECT_EQ(read_file(build_dir() / "stubwright/greet_client/greet.h").rfind("#ifndef GREET_H\n", 0), 0u);
    EXPECT_NE(read_file(build_dir() / "stubwright/greet_server/greet_svc.c").find("count_1_svc("), std::string::npos);
}

TEST_P(ConsumerProject, ReportsAnErrorInAnIncludedFileWhereItIs)
{
    const std::string common = read_file(source_dir() / "proto/common.x");
    write_file(source_dir() / "proto/common.x", common + "typedef string;\n");
    RunResult broken = build();
    EXPECT_NE(broken.status, 0);
    const std::string report = broken.out + broken.err;
    EXPECT_NE(report.find((source_dir() / "proto/common.x").string() + ", line 4: "), std::string::npos)
        << report;

    // The failed rules left no output behind, so the repaired file builds.
    write_file(source_dir() / "proto/common.x", common);
    touch("proto/common.x");
    RunResult repaired = build();
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
}

// The text with every run of white space made one blank, as CMake's
// messages read before it wraps and indents them.
std::string collapse_white_space(const std::string& text)
{
    std::string result;
    for (char c : text) {
        bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank)
            result += c;
        else if (result.empty() || result.back() != ' ')
            result += ' ';
    }
    return result;
}

// Calls that could not build, or would build something other than asked,
// stop at configure time with a message that says why. One project directory
// serves every case, so that the C compiler is looked into only once.
TEST(StubwrightGenerate, RefusesCallsThatCannotWork)
{
    const struct {
        const char* calls;
        const char* message;
    } cases[] = {
        {"stubwright_generate(TARGET t FILES a.x SERVER_TRANSPORTS udp ip)",
         "SERVER_TRANSPORTS takes udp and tcp, not ip"},
        {"stubwright_generate(TARGET t FILES a.x SERVER_TRANSPORTS)", "SERVER_TRANSPORTS names no transport"},
        {"stubwright_generate(TARGET t FILES a.x SERVER_MAIN OFF SERVER_TRANSPORTS tcp)",
         "SERVER_TRANSPORTS needs SERVER_MAIN ON"},
        {"set_property(TARGET t PROPERTY C_STANDARD 23)\nstubwright_generate(TARGET t FILES a.x)",
         "has C_STANDARD 23; code generated by stubwright needs C17 or older"},
        {"stubwright_generate(TARGET t FILES a.x sub/a.x)", "two definition files named a.x"},
        {"stubwright_generate(TARGET t FILES a.x)\nstubwright_generate(TARGET t FILES a.x CLIENT)",
         "a.h is already generated from"},
        {"stubwright_generate(TARGET nothing FILES a.x)", "TARGET must name an existing target"},
        {"stubwright_generate(TARGET t FILES a.x DIALECT c89)", "DIALECT takes kit or modern, not c89"},
        {"stubwright_generate(TARGET t FILES a.x DEFINITIONS =1)", "DEFINITIONS takes name or name=value, not \"=1\""},
    };
    ScratchDir project;
    write_file(project / "a.x", "const A = 1;\n");
    fs::create_directory(project / "sub");
    write_file(project / "sub/a.x", "const B = 2;\n");
    write_file(project / "main.c", "int main(void) { return 0; }\n");
    for (const auto& c : cases) {
        write_file(project / "CMakeLists.txt",
                   std::string("cmake_minimum_required(VERSION 3.20)\nproject(p C)\n"
                               "find_package(Stubwright REQUIRED)\nadd_executable(t main.c)\n") +
                       c.calls + "\n");
        RunResult result = run_program({cmake, "-S", project.path().string(), "-B", (project / "build").string(),
                                        "-DCMAKE_PREFIX_PATH=" + installed_prefix().string()});
        EXPECT_NE(result.status, 0) << c.calls;
        EXPECT_NE(collapse_white_space(result.err).find(c.message), std::string::npos)
            << c.calls << "\n" << result.err;
    }
}

// INCLUDE_DIRECTORIES and DEFINITIONS reach the preprocessor of every pass
// and of the dependency scan: the included file is found and tracked, the
// macros are defined in order, with either generator.
TEST(StubwrightGenerate, PassesIncludeDirectoriesAndDefinitionsToThePreprocessor)
{
    for (const char* generator : {"Unix Makefiles", "Ninja"}) {
        SCOPED_TRACE(generator);
        ScratchDir project;
        fs::create_directories(project / "proto");
        fs::create_directories(project / "shared");
        write_file(project / "shared/common.x", "const SHARED = 7;\n");
        write_file(project / "proto/a.x",
                   "#include \"common.x\"\n#ifdef WITH_EXTRA\nconst EXTRA = VALUE;\n#endif\n");
        write_file(project / "main.c",
                   "#include \"a.h\"\nint main(void) { return SHARED == 7 && EXTRA == 42 ? 0 : 1; }\n");
        write_file(project / "CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.20)\nproject(p C)\nfind_package(Stubwright REQUIRED)\n"
                   "add_executable(t main.c)\n"
                   "stubwright_generate(TARGET t FILES proto/a.x DIALECT modern INCLUDE_DIRECTORIES shared\n"
                   "                    DEFINITIONS WITH_EXTRA VALUE=1 VALUE=42)\n");
        const fs::path build_dir = project / "build";
        RunResult configured = run_program({cmake, "-S", project.path().string(), "-B", build_dir.string(), "-G",
                                            generator, "-DCMAKE_PREFIX_PATH=" + installed_prefix().string()});
        ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
        RunResult built = run_program({cmake, "--build", build_dir.string()});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        EXPECT_EQ(run_program({(build_dir / "t").string()}).status, 0);

        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_file(project / "shared/common.x", "const SHARED = 8;\n");
        RunResult rebuilt = run_program({cmake, "--build", build_dir.string()});
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
        EXPECT_NE(rebuilt.out.find("stubwright: generating stubwright/t/a.h"), std::string::npos) << rebuilt.out;
        EXPECT_EQ(run_program({(build_dir / "t").string()}).status, 1);
    }
}

// The consumer built in each dialect with each compiler under the user's
// -Wall -Wextra -Werror: the kit's in a C17 target with extensions off
// (made GNU C17), the modern one in strict C11 and C23 and with GNU C99.
struct DialectBuild {
    const char* dialect;
    const char* compiler;
    const char* standard;
    const char* extensions;
};

void PrintTo(const DialectBuild& b, std::ostream* out)
{
    *out << b.dialect << " with " << b.compiler << ", C" << b.standard << ", extensions " << b.extensions;
}

class ConsumerDialect : public ::testing::TestWithParam<DialectBuild> {
};

TEST_P(ConsumerDialect, BuildsWithEveryWarningAnError)
{
    const DialectBuild& b = GetParam();
    ScratchDir scratch;
    fs::copy(consumer_source_dir, scratch / "source", fs::copy_options::recursive);
    RunResult configured = run_program({cmake, "-S", (scratch / "source").string(), "-B", (scratch / "build").string(),
                                        "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + installed_prefix().string(),
                                        std::string("-DCMAKE_C_COMPILER=") + b.compiler,
                                        std::string("-DGREET_DIALECT=") + b.dialect,
                                        std::string("-DCMAKE_C_STANDARD=") + b.standard,
                                        std::string("-DCMAKE_C_EXTENSIONS=") + b.extensions,
                                        "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    RunResult built = run_program({cmake, "--build", (scratch / "build").string(), "--parallel", "2"});
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_EQ(built.out.find("warning"), std::string::npos) << built.out;
    EXPECT_TRUE(fs::is_regular_file(scratch / "build/greet_server"));
    EXPECT_TRUE(fs::is_regular_file(scratch / "build/greet_client"));
}

// The clang 19 builds are left out when the configure run found no clang-19.
std::vector<DialectBuild> dialect_builds()
{
    std::vector<DialectBuild> builds = {DialectBuild{"kit", "gcc", "17", "OFF"},
                                        DialectBuild{"modern", "gcc", "11", "OFF"},
                                        DialectBuild{"modern", "gcc", "99", "ON"}};
#ifdef PACKAGING_HAVE_CLANG
    builds.insert(builds.end(), {DialectBuild{"kit", "clang-19", "17", "OFF"},
                                 DialectBuild{"modern", "clang-19", "23", "OFF"},
                                 DialectBuild{"modern", "clang-19", "11", "OFF"}});
#endif
    return builds;
}

INSTANTIATE_TEST_SUITE_P(DialectsAndCompilers, ConsumerDialect, ::testing::ValuesIn(dialect_builds()),
                         [](const ::testing::TestParamInfo<DialectBuild>& info) {
                             std::string name = std::string(info.param.dialect) + "_" + info.param.compiler + "_c" +
                                                info.param.standard + (std::string(info.param.extensions) == "ON" ? "_gnu" : "");
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Generators, ConsumerProject, ::testing::Values("Unix Makefiles", "Ninja"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

}  // namespace

// Random definitions through both dialects: the kit accepts every set of
// its grammar, and the modern dialect writes C for every set that gcc and
// clang 19 compile without a diagnostic under every standard from C99 to C23,
// the header also as C++17. STUBWRIGHT_RANDOM_SEED picks other sets.
// Every random file holds programs and void procedures, so the inputs
// that lack them, which decide what the modern files leave out, have
// tests of their own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "random_definitions.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Sets per file: sets of different prefixes stand side by side, so that a
// compiler run checks many of them at once.
constexpr int files = 6;
constexpr int sets_per_file = 50;

std::uint32_t first_seed() {
    const char* chosen = std::getenv("STUBWRIGHT_RANDOM_SEED");
    return chosen != nullptr ? static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10)) : 1;
}

std::string sets_of_file(int file, bool several_arguments) {
    std::string text;
    for (int set = 0; set < sets_per_file; ++set) {
        std::uint32_t seed = first_seed() * 1000 + static_cast<std::uint32_t>(file * sets_per_file + set);
        text += random_definitions(seed, "r" + std::to_string(set) + "_", 0x40000000u + static_cast<std::uint32_t>(set) * 16,
                                   several_arguments);
    }
    return text;
}

RunResult compile(const std::string& compiler, std::vector<std::string> flags, const fs::path& dir,
                  const std::string& file) {
    std::vector<std::string> argv = {compiler};
    argv.insert(argv.end(), flags.begin(), flags.end());
    for (const std::string& flag : words(STUBWRIGHT_TEST_TIRPC_CFLAGS)) argv.push_back(flag);
    argv.insert(argv.end(), {"-I" + dir.string(), "-fsyntax-only", (dir / file).string()});
    return run_program(argv);
}

TEST(RandomDefinitions, KitAcceptsEverySetOfItsGrammar) {
    ScratchDir dir;
    for (int file = 0; file < files; ++file) {
        write_file(dir / "sets.x", sets_of_file(file, false));
        RunResult run = run_program({STUBWRIGHT_TEST_COMPILER, "sets.x"}, {.directory = dir.path()});
        ASSERT_EQ(run.status, 0) << "seed " << first_seed() << ", file " << file << ": " << run.err;
    }
}

// One file of sets per test, so that the files are compiled side by side.
class RandomDefinitionsFile : public testing::TestWithParam<int> {};

TEST_P(RandomDefinitionsFile, ModernCCompilesCleanWithGccAndClangUnderEveryStandard) {
    struct Compiler {
        std::string program;
        std::vector<std::string> standards;
    };
    std::vector<Compiler> c_compilers = {{STUBWRIGHT_TEST_GCC, {"c99", "c11", "c17", STUBWRIGHT_TEST_GCC_C23}}};
    std::vector<std::string> cxx_compilers = {STUBWRIGHT_TEST_GXX};
#ifdef STUBWRIGHT_TEST_CLANG  // else left out, as the configure run says
    c_compilers.push_back({STUBWRIGHT_TEST_CLANG, {"c99", "c11", "c17", "c23"}});
    cxx_compilers.push_back(STUBWRIGHT_TEST_CLANGXX);
#endif
    const std::vector<std::string> strict = {"-Wall", "-Wextra", "-Wpedantic", "-Wstrict-prototypes", "-Werror"};
    ScratchDir dir;
    int file = GetParam();
    SCOPED_TRACE("seed " + std::to_string(first_seed()) + ", file " + std::to_string(file));
    write_file(dir / "sets.x", sets_of_file(file, true));
    RunResult run = run_program({STUBWRIGHT_TEST_COMPILER, "--modern", "sets.x"}, {.directory = dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Compiler& compiler : c_compilers)
        for (const std::string& standard : compiler.standards)
            for (const char* output : {"sets_xdr.c", "sets_clnt.c", "sets_svc.c"}) {
                std::vector<std::string> flags = {"-std=" + standard};
                flags.insert(flags.end(), strict.begin(), strict.end());
                RunResult build = compile(compiler.program, flags, dir.path(), output);
                EXPECT_EQ(build.err, "") << compiler.program << " -std=" << standard << " " << output;
                EXPECT_EQ(build.status, 0);
            }
    write_file(dir / "header.cpp", "#include \"sets.h\"\n");
    for (const std::string& compiler : cxx_compilers) {
        RunResult build = compile(compiler, {"-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror"}, dir.path(),
                                  "header.cpp");
        EXPECT_EQ(build.err, "") << compiler;
        EXPECT_EQ(build.status, 0);
    }
    // The middle end's warnings (uninitialized values and the like)
    // come only with optimisation.
    RunResult optimised = run_program([&] {
        std::vector<std::string> argv = {STUBWRIGHT_TEST_GCC, "-std=c17", "-O2", "-c", "-o", "/dev/null"};
        argv.insert(argv.end(), strict.begin(), strict.end());
        for (const std::string& flag : words(STUBWRIGHT_TEST_TIRPC_CFLAGS)) argv.push_back(flag);
        argv.insert(argv.end(), {"-I" + dir.path().string(), (dir / "sets_xdr.c").string()});
        return argv;
    }());
    EXPECT_EQ(optimised.err, "");
    if (HasFailure()) {
        fs::path kept = fs::temp_directory_path() / ("random_definitions_failed_" + std::to_string(file) + ".x");
        write_file(kept, read_file(dir / "sets.x"));
        FAIL() << "the sets are kept in " << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RandomDefinitionsFile, testing::Range(0, files));

struct ProgramShape {
    std::string title;
    std::string definitions;
};

// Runs the modern dialect with one mode's arguments on shape.x in dir.
RunResult generate_modern(const ScratchDir& dir, const std::vector<std::string>& mode) {
    std::vector<std::string> argv = {STUBWRIGHT_TEST_COMPILER, "--modern"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back("shape.x");
    return run_program(argv, {.directory = dir.path()});
}

// Compiles a generated file whole, every warning an error: unused
// definitions are found only past the syntax.
RunResult compile_whole(const fs::path& file) {
    std::vector<std::string> build = {STUBWRIGHT_TEST_GCC, "-std=c17", "-Wall", "-Wextra", "-Wpedantic", "-Werror"};
    for (const std::string& flag : words(STUBWRIGHT_TEST_TIRPC_CFLAGS)) build.push_back(flag);
    build.insert(build.end(), {"-c", "-o", "/dev/null", file.string()});
    return run_program(build);
}

// A modern file holds what its text uses and nothing more: the client's
// time-out only with a program, the routine that stands for a void only
// where a void is passed (a void argument or result, or the null
// procedure that a version without procedure 0 answers). An unused one
// is a warning, a missing one an error. The client, server and dispatch
// files of each mode are compiled.
TEST(ModernProgramShapes, EveryOutputCompilesCleanWithWhatItUses) {
    const std::vector<ProgramShape> shapes = {
        {"no program", "const A = 1;\nstruct s { int a; };\n"},
        {"no void passed by the client", "program P { version V { int GET(int) = 1; } = 1; } = 0x20000999;\n"},
        {"procedure 0 returns a void, no argument is one",
         "program P { version V { void PING(int) = 0; int GET(int) = 1; } = 1; } = 0x20000999;\n"},
        {"procedure 0 takes a void", "program P { version V { int COUNT(void) = 0; } = 1; } = 0x20000999;\n"},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"-l", "-o", "clnt.c"}, {"-s", "tcp", "-o", "svc.c"}, {"-m", "-o", "dispatch.c"}};
    for (const ProgramShape& shape : shapes) {
        SCOPED_TRACE(shape.title);
        ScratchDir dir;
        write_file(dir / "shape.x", shape.definitions);
        ASSERT_EQ(generate_modern(dir, {"-h", "-o", "shape.h"}).status, 0);
        for (const std::vector<std::string>& mode : modes) {
            RunResult generated = generate_modern(dir, mode);
            ASSERT_EQ(generated.status, 0) << generated.err;
            RunResult built = compile_whole(dir / mode.back());
            EXPECT_EQ(built.err, "") << mode.back();
            EXPECT_EQ(built.status, 0) << mode.back();
        }
    }
}

// The modern routines name their locals (the window, a list's walkers)
// after what they hold, and step aside where a definition already uses the
// name: as its own name or a member's type.
TEST(ModernLocalNames, RoutinesCompileWhereDefinitionsTakeTheNames) {
    const std::vector<ProgramShape> shapes = {
        {"a struct named buf", "struct buf { int a; u_int b; double c; };\n"},
        {"a list named buf", "struct buf { int a; u_int b; double c; buf *tail; };\n"},
        {"a list whose member types take the walkers' names",
         "typedef int link;\ntypedef int next;\ntypedef int more;\n"
         "struct item { link a; next b; more c; double e; item *tail; };\n"},
    };
    for (const ProgramShape& shape : shapes) {
        SCOPED_TRACE(shape.title);
        ScratchDir dir;
        write_file(dir / "shape.x", shape.definitions);
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"-h", "-o", "shape.h"}, {"-c", "-o", "shape_xdr.c"}}) {
            RunResult generated = generate_modern(dir, mode);
            ASSERT_EQ(generated.status, 0) << generated.err;
        }
        RunResult built = compile_whole(dir / "shape_xdr.c");
        EXPECT_EQ(built.err, "");
        EXPECT_EQ(built.status, 0);
    }
}

}  // namespace

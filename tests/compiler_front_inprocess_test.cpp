// The front end run inside the test process, the way a fuzz harness runs
// it: the run's end is caught through the exit handler, and every piece of
// state can be reset for the next input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <unistd.h>

#include "rpc_lines.h"
#include "rpc_parse.h"
#include "rpc_registry.h"
#include "rpc_scan.h"
#include "rpc_util.h"
#include "test_support.h"

namespace {

struct RunEnded {
    int status;
};

void throw_run_ended(int status) { throw RunEnded{status}; }

struct Outcome {
    std::vector<std::string> names;   // of the definitions read
    std::optional<int> exit_status;   // set when the run was ended
    std::string output;               // pass-through text, when not ended
    std::string line, taken;          // the scanner's place at the end
    int line_number = 0;
    bool texts_in_input = true;       // every name a view into a handed text
};

std::FILE* file_holding(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

enum class Source { file, handed_text };

// Reads the text as one pass does, after resetting everything a previous
// run may have left, from in_file or handed to the scanner whole; reads
// once more past the end.
Outcome parse_text(const std::string& text, Source source = Source::file) {
    set_run_exit_handler(throw_run_ended);
    reset_definitions();
    discard_pushed_back_token();
    in_file = file_holding(text);
    if (source == Source::handed_text) set_scanner_text(text);
    std::FILE* output = std::tmpfile();
    pass_text_through_to(output);
    set_output_being_written(output);
    input_name = "in.x";
    Outcome outcome;
    try {
        while (const Definition* definition = next_definition()) {
            outcome.names.emplace_back(definition->name);
            std::less_equal<const char*> not_after;
            outcome.texts_in_input = outcome.texts_in_input && not_after(text.data(), definition->name.data()) &&
                                     not_after(definition->name.data(), text.data() + text.size());
        }
        if (next_definition() != nullptr) outcome.names.push_back("(after the end)");
        set_output_being_written(nullptr);
        std::rewind(output);
        for (int c; (c = std::fgetc(output)) != EOF;) outcome.output += static_cast<char>(c);
        std::fclose(output);
    } catch (const RunEnded& ended) {
        outcome.exit_status = ended.status;  // abort_run closed the output
    }
    ScannedLine place = scanned_line();
    outcome.line = place.line;
    outcome.taken = place.taken;
    outcome.line_number = place.line_number;
    std::fclose(in_file);
    in_file = nullptr;
    pass_text_through_to(stdout);
    forget_registered_outputs();
    return outcome;
}

using Names = std::vector<std::string>;
using namespace std::string_literals;

// A text handed to the scanner is read exactly as the same text in
// in_file: the same lines and 1023-byte pieces, the same place at the end
// or at an error, and names that are views into the text itself.
TEST(InProcess, AHandedTextReadsAsTheSameFile) {
    const std::string texts[] = {
        "const a = 1;\n%pass\n/* open\n#not a directive\n*/ const b = 2;\n",
        "const " + std::string(1017, 'N') + "M = 1;\n",  // a name cut by the piece boundary
        "%" + std::string(3000, 'p') + "\nconst c = 3;\n",
        "const d = 4;\0 ignored\nconst e = 5;"s,
        "struct s {\n\tint x;\n\tbogus\n};\n",
    };
    for (const std::string& text : texts) {
        Outcome from_file = parse_text(text);
        Outcome handed = parse_text(text, Source::handed_text);
        EXPECT_EQ(handed.names, from_file.names) << text;
        EXPECT_EQ(handed.exit_status, from_file.exit_status) << text;
        EXPECT_EQ(handed.output, from_file.output) << text;
        EXPECT_EQ(handed.line, from_file.line) << text;
        EXPECT_EQ(handed.taken, from_file.taken) << text;
        EXPECT_EQ(handed.line_number, from_file.line_number) << text;
        EXPECT_TRUE(handed.texts_in_input) << text;
    }
}

// Registers an existing file as an output the run opened.
void register_existing_output(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    register_output_file(path.string(), fd);
    close(fd);
}

TEST(InProcess, ACommentLeftOpenEndsTheInputWithoutError) {
    Outcome outcome = parse_text("const a = 1; /* open\nconst b = 2;\n");
    EXPECT_FALSE(outcome.exit_status);
    EXPECT_EQ(outcome.names, Names{"a"});
}

TEST(InProcess, ReadingPastTheEndFindsTheEndAgain) {
    // The pass-through line is longer than the last line with tokens, so
    // its bytes lie where scanning stopped.
    Outcome outcome = parse_text("const a = 1;\n%a longer pass-through line\n");
    EXPECT_FALSE(outcome.exit_status);
    EXPECT_EQ(outcome.names, Names{"a"});
    EXPECT_EQ(outcome.output, "a longer pass-through line\n");
}

TEST(InProcess, ANulByteEndsTheTextOfALongPassThroughLine) {
    // The NUL lies in the first 1023-byte piece, or beyond it.
    for (std::size_t nul_at : {3, 1200}) {
        SCOPED_TRACE(nul_at);
        std::string line = "%" + std::string(1999, 'a') + "\n";
        line[nul_at] = '\0';
        Outcome outcome = parse_text(line + "const a = 1;\n");
        EXPECT_FALSE(outcome.exit_status);
        EXPECT_EQ(outcome.names, Names{"a"});
        EXPECT_EQ(outcome.output, std::string(nul_at - 1, 'a'));
    }
}

// Line directives as the scanner reads them in the intermediate file. The
// number is read with an optional sign, but only digits are stepped over,
// so a sign leaves no quote where the name must begin.
struct DirectiveCase {
    std::string text;
    std::string line_in_error;            // the start of the line reported
    int line_number;
    std::optional<std::string> input_name;
};

void PrintTo(const DirectiveCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class LineDirective : public testing::TestWithParam<DirectiveCase> {};

TEST_P(LineDirective, SetsTheLocationOfTheLinesAfterIt) {
    const DirectiveCase& c = GetParam();
    EXPECT_EQ(parse_text(c.text).exit_status, 1);
    ScannedLine at = scanned_line();
    EXPECT_TRUE(at.line.starts_with(c.line_in_error)) << at.line;
    EXPECT_EQ(at.line_number, c.line_number);
    EXPECT_EQ(input_name, c.input_name);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LineDirective,
    testing::Values(DirectiveCase{"#line 12 \"x.x\"\nbogus\n", "bogus", 12, "x.x"},
                    DirectiveCase{"#line\t 40000  \"y\" 2 3\nbogus\n", "bogus", 40000, "y"},
                    DirectiveCase{"#line5\"x\"\nbogus\n", "bogus", 5, "x"},
                    DirectiveCase{"#line \"x\"\nbogus\n", "bogus", 0, "x"},
                    DirectiveCase{"#line 7 \"\"\nbogus\n", "bogus", 7, std::nullopt},
                    DirectiveCase{"#line -5 \"x\"\nbogus\n", "#line -5", 1, "in.x"},
                    DirectiveCase{"#line +5 \"x\"\nbogus\n", "#line +5", 1, "in.x"},
                    DirectiveCase{"#line 5 x\nbogus\n", "#line 5 x", 1, "in.x"},
                    DirectiveCase{"#line 5 \"x\nbogus\n", "#line 5 \"x", 1, "in.x"},
                    DirectiveCase{"# 5 \"x\"\nbogus\n", "# 5", 1, "in.x"},
                    DirectiveCase{"/*\n#pragma\n*/ bogus\n", "*/ bogus", 3, "in.x"}));

TEST(InProcess, AnAbortRemovesTheRegisteredOutputsAndEndsThroughTheHandler) {
    ScratchDir dir;
    write_file(dir / "out.c", "old");
    register_existing_output(dir / "out.c");
    Outcome outcome = parse_text("const a = 1;\nbogus\n");
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.c"));
}

// A file that took the output's name after the run opened it is not the
// run's to remove.
TEST(InProcess, AnAbortLeavesAFileThatReplacedTheOutput) {
    ScratchDir dir;
    write_file(dir / "out.c", "the run's");
    register_existing_output(dir / "out.c");
    write_file(dir / "other", "someone else's");
    std::filesystem::rename(dir / "other", dir / "out.c");
    Outcome outcome = parse_text("bogus\n");
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(read_file(dir / "out.c"), "someone else's");
}

TEST(InProcess, ANewRunStartsCleanAfterAnAbortThatLeftALookAhead) {
    // The error comes while ";" is held as the look-ahead.
    EXPECT_EQ(parse_text("struct s { opaque a; };\n").exit_status, 1);
    Outcome outcome = parse_text("const z = 1;\n");
    EXPECT_FALSE(outcome.exit_status);
    EXPECT_EQ(outcome.names, Names{"z"});
    reset_definitions();
    EXPECT_TRUE(definition_list.items.empty());
    EXPECT_EQ(find_definition(definition_list, "z", DefinitionMatch::has_name), nullptr);
}

// Five: the all-files mode's four outputs and the rule file of -MD.
TEST(InProcess, ASixthOutputIsRefusedAndTheFiveAreRemoved) {
    set_run_exit_handler(throw_run_ended);
    ScratchDir dir;
    for (int i = 0; i < 5; ++i) {
        write_file(dir / std::to_string(i), "");
        register_existing_output(dir / std::to_string(i));
    }
    std::optional<int> status;
    try {
        register_output_file((dir / "5").string(), -1);
    } catch (const RunEnded& ended) {
        status = ended.status;
    }
    forget_registered_outputs();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(InProcess, DerivedNamesReplaceTheLastExtension) {
    EXPECT_EQ(derive_file_name("spec.x", ".i"), "spec.i");
    EXPECT_EQ(derive_file_name("spec", ".h"), "spec.h");
    EXPECT_EQ(derive_file_name("a.b.x", "_xdr.c"), "a.b_xdr.c");
    EXPECT_EQ(derive_file_name("dir\\spec.x", "_svc.c"), "dir\\spec_svc.c");
    EXPECT_EQ(derive_file_name("", ".i"), ".i");
}

}  // namespace

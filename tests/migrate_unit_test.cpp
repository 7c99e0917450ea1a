// The renaming of server procedures and the diff that shows it, on texts.
#include "line_diff.h"
#include "server_procedures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RenameCase {
    const char* title;
    std::string source;
    std::string expected;  // the source after renaming
    // The old name and the line, counted from 1, on which the name itself stands.
    std::vector<std::pair<std::string, std::size_t>> renames;
};

TEST(ServerProcedures, RenamesWhatTakesARequestLastAndNothingElse) {
    const RenameCase cases[] = {
        {"a definition, prototyped",
         "int *\nprint_1(char **msg, struct svc_req *req)\n{\n", "int *\nprint_1_svc(char **msg, struct svc_req *req)\n{\n",
         {{"print_1", 2}}},
        {"a declaration without parameter names, and spacing",
         "extern int *print_12 ( char ** , struct  svc_req* );\n",
         "extern int *print_12_svc ( char ** , struct  svc_req* );\n", {{"print_12", 1}}},
        {"parameters over several lines",
         "\n\nvoid *\nput_2(struct entry *argp,\n      struct svc_req *rqstp)\n",
         "\n\nvoid *\nput_2_svc(struct entry *argp,\n      struct svc_req *rqstp)\n", {{"put_2", 4}}},
        {"an old-style definition",
         "int *\nprint_1(msg, req)\n\tchar **msg;\n\tstruct svc_req *req;\n{\n",
         "int *\nprint_1_svc(msg, req)\n\tchar **msg;\n\tstruct svc_req *req;\n{\n", {{"print_1", 2}}},
        {"an old-style definition whose request is not the last parameter",
         "int *f_1(req, msg)\n\tstruct svc_req *req;\n\tchar **msg;\n{\n",
         "int *f_1(req, msg)\n\tstruct svc_req *req;\n\tchar **msg;\n{\n", {}},
        {"a dispatch routine of one's own main",
         "static void prog_1(struct svc_req *rqstp, SVCXPRT *transp);\n",
         "static void prog_1(struct svc_req *rqstp, SVCXPRT *transp);\n", {}},
        {"calls, with names for arguments",
         "\tresult = print_1(&msg, rqstp);\n\tx = f_1(a, b);\n\tg(c);\n{\n",
         "\tresult = print_1(&msg, rqstp);\n\tx = f_1(a, b);\n\tg(c);\n{\n", {}},
        {"an old-style call followed by a declaration",
         "\tr = get_1(a, rq);\n\tstruct svc_req *rq2;\n{\n", "\tr = get_1(a, rq);\n\tstruct svc_req *rq2;\n{\n", {}},
        {"names without a version, and already renamed ones",
         "int *helper(char **m, struct svc_req *r);\nint *print_1_svc(char **m, struct svc_req *r);\n"
         "int *_1(char **m, struct svc_req *r);\n",
         "int *helper(char **m, struct svc_req *r);\nint *print_1_svc(char **m, struct svc_req *r);\n"
         "int *_1(char **m, struct svc_req *r);\n",
         {}},
        {"comments, literals and preprocessor lines",
         "/* print_1(char **m, struct svc_req *r) */\n// print_1(char **m, struct svc_req *r)\n"
         "const char *s = \"print_1(char **m, struct svc_req *r)\";\n"
         "#define P print_1(char **m, \\\n  struct svc_req *r)\n"
         "char c = '(';\nint *print_1(char **m, struct svc_req *r);\n",
         "/* print_1(char **m, struct svc_req *r) */\n// print_1(char **m, struct svc_req *r)\n"
         "const char *s = \"print_1(char **m, struct svc_req *r)\";\n"
         "#define P print_1(char **m, \\\n  struct svc_req *r)\n"
         "char c = '(';\nint *print_1_svc(char **m, struct svc_req *r);\n",
         {{"print_1", 7}}},
        {"a function pointer among the parameters",
         "int *run_3(int (*f)(int, char *), struct svc_req *r)\n",
         "int *run_3_svc(int (*f)(int, char *), struct svc_req *r)\n", {{"run_3", 1}}},
        {"a request pointer inside a function pointer parameter only",
         "int *run_3(int (*f)(struct svc_req *), int n)\n", "int *run_3(int (*f)(struct svc_req *), int n)\n", {}},
        {"an unclosed parameter list", "int *print_1(char **m, struct svc_req *r", "int *print_1(char **m, struct svc_req *r",
         {}},
    };
    for (const RenameCase& c : cases) {
        // Text and renames are checked apart, because the text could be right while a reported
        // line is wrong.
        RenamedSource renamed = rename_server_procedures(c.source);
        EXPECT_EQ(renamed.text, c.expected) << c.title;
        // Copied into pairs so that the list compares directly with the table's.
        std::vector<std::pair<std::string, std::size_t>> found;
        for (const ProcedureRename& rename : renamed.renames) found.emplace_back(rename.name, rename.line);
        EXPECT_EQ(found, c.renames) << c.title;
    }
}

// The diff, compared with what diff -u writes for the same two texts
// (without the time stamps of its header lines).
TEST(LineDiff, IsWhatDiffWrites) {
    ScratchDir dir;
    std::string many;
    for (int i = 1; i <= 30; ++i) many += "line " + std::to_string(i) + "\n";
    // Takes the text by value, so many stays whole for the other rows.
    auto changed = [&](std::vector<int> numbers, std::string text) {
        for (int n : numbers) {
            std::string from = "line " + std::to_string(n) + "\n";
            text.replace(text.find(from), from.size(), "LINE " + std::to_string(n) + "\n");
        }
        return text;
    };
    const struct {
        const char* title;
        std::string before, after;
    } cases[] = {
        {"one change in the middle", many, changed({15}, many)},
        {"changes in two hunks and a run of two", many, changed({2, 20, 21}, many)},
        {"changes whose contexts meet", many, changed({10, 16}, many)},
        {"the first and the last line", many, changed({1, 30}, many)},
        {"a last line without a line end", "a\nb\nc", "a\nb\nC"},
        {"one line", "x\n", "y\n"},
    };
    for (const auto& c : cases) {
        write_file(dir / "before", c.before);
        write_file(dir / "after", c.after);
        // The real diff gives the expected text, so no hunk has to be written out by hand here.
        RunResult diff = run_program({"diff", "-u", "--label", "f.c", "--label", "f.c", "before", "after"},
                                     {.directory = dir.path()});
        EXPECT_EQ(line_diff(c.before, c.after, "f.c", "f.c"), diff.out) << c.title;
    }
    // Equal texts give nothing at all, not even the two header lines.
    EXPECT_EQ(line_diff(many, many, "f.c", "f.c"), "");
}

}  // namespace

// Renders the manual pages the way man shows them and with every groff
// warning enabled: a page must render without a single warning.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// PACKAGING_MAN_DIR has to be defined by the build; each parameter below is a file name inside
// that directory.
const fs::path man_dir = PACKAGING_MAN_DIR;

class ManualPage : public ::testing::TestWithParam<const char*> {
protected:
    fs::path page() const { return man_dir / GetParam(); }
};

TEST_P(ManualPage, RendersWithoutWarnings)
{
    // -z suppresses the formatted page, so this run yields only diagnostics; stderr is compared as
    // well as the status because groff can warn and still exit with 0.
    RunResult groff = run_program({"groff", "-man", "-Tutf8", "-ww", "-z", page().string()});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    RunResult man = run_program({"man", "--warnings=all", "-l", page().string()},
                                {.environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"LC_ALL", "C.UTF-8"}}});
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    // The newline on both sides lets a heading match only as a whole line starting in the first
    // column, so the same word inside indented text does not count.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(man.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPage, ::testing::Values("stubwright.1", "stubwright-migrate.1", "quillnet-install.1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // stubwright-migrate.1 becomes stubwright_migrate_1.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace

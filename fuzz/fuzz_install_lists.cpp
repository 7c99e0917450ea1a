// Fuzz target: the installer's readers of question.dat and programs.dat.
//
// Each input is taken apart into lines as the text of both files, and both
// readers fill the run's tables from them as at start-up. The tables are
// then used as the installer uses them (selection tests on every flag word,
// the label compared).
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = split_lines(content);
    Installation run;
    take_file_list(run, lines);
    take_questions(run, lines);
    for (std::uint32_t mask : {0u, 0x0021u, 0xFFFF0000u, 0xFFFFFFFFu}) {
        for (const FileEntry& entry : run.file_table) (void)is_selected(mask, entry.flags);
        for (const Question& question : run.question_table) (void)touches_selection(mask, question.flags);
    }
    (void)(run.expected_label == "DEVKIT");
    return 0;
}

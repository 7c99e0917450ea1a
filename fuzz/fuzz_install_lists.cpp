// Fuzz target: the installer's readers of question.dat and programs.dat.
//
// Each input becomes both files on a disk held in memory in drive A:, and
// both readers fill the run's tables from them as at start-up. The tables
// are then used as the installer uses them (selection tests on every flag
// word, the label compared).
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer.h"
#include "memory_medium.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    dos::MemoryDisk disk;
    dos::put_memory_file(disk, "programs.dat", content);
    dos::put_memory_file(disk, "question.dat", content);
    dos::attach_memory_disk('A', &disk);
    Installation run;
    run.console.show_error = [](std::string_view) {};
    run.source_drive = 'A';
    read_file_list(run);
    read_questions(run);
    for (std::uint32_t mask : {0u, 0x0021u, 0xFFFF0000u, 0xFFFFFFFFu}) {
        for (const FileEntry& entry : run.file_table) (void)is_selected(mask, entry.flags);
        for (const Question& question : run.question_table) (void)touches_selection(mask, question.flags);
    }
    (void)(run.expected_label == "DEVKIT");
    dos::attach_memory_disk('A', nullptr);
    return 0;
}

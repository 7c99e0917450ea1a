// Fuzz target: the installer's readers of question.dat and programs.dat.
//
// Each input becomes both files on a scratch folder behind drive A:, and
// both readers fill their tables from them as at start-up. The tables are
// then used as the installer uses them (selection tests on every flag
// word, the label compared) and emptied for the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "installer.h"

namespace {

std::string drive_folder;

void write_whole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void remove_scratch() {
    unlink((drive_folder + "/programs.dat").c_str());
    unlink((drive_folder + "/question.dat").c_str());
    rmdir(drive_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drive_folder = "/tmp/quillnet-fuzz-lists-XXXXXX";
    if (mkdtemp(drive_folder.data()) == nullptr) std::abort();
    setenv("QUILLNET_DRIVE_A", drive_folder.c_str(), 1);
    source_drive = 'A';
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_whole(drive_folder + "/programs.dat", data, size);
    write_whole(drive_folder + "/question.dat", data, size);
    read_file_list();
    read_questions();
    for (std::uint32_t mask : {0u, 0x0021u, 0xFFFF0000u, 0xFFFFFFFFu}) {
        selection = mask;
        for (const FileEntry& entry : file_table) (void)is_selected(entry.flags);
        for (const Question& question : question_table) (void)touches_selection(question.flags);
    }
    (void)(expected_label == "DEVKIT");
    file_table.clear();
    question_table.clear();
    expected_label.clear();
    selection = 0;
    return 0;
}

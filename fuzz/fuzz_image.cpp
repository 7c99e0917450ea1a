// Fuzz target: the FAT12/FAT16 disk-image reader on arbitrary image bytes.
//
// The reader works on a host path (an image file or a floppy device), so
// each input is written to a scratch file first. Then, as the installer
// would: the volume label is read, a few files and directories are looked
// up (the data files in the root, names in nested directories, lower-case
// requests, names that are no 8.3 names), every file found is read to its
// end in the copy's 10240-byte blocks, and its stamp is converted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fat_image.h"

namespace {

std::string image_folder;
std::string image_path;

void remove_scratch() {
    unlink(image_path.c_str());
    rmdir(image_folder.c_str());
}

constexpr std::array<std::string_view, 10> looked_up = {
    "PROGRAMS.DAT", "question.dat", "LIB\\X.LIB",   "lib/sub/deep.txt", "A\\B\\C\\D\\E.F",
    "LIB",          "\\BIN\\",      "TOOLONGNAME.X", "..",               "X.TOOLONG",
};

void write_image(const std::uint8_t* data, std::size_t size) {
    int fd = open(image_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void read_whole_file(const FatEntry& entry) {
    FatFile file = open_fat_file(open_fat_image(image_path), entry);
    static std::array<char, 10240> block;
    for (;;) {
        FatRead result = read_fat_file(file, block);
        if (result.count == 0 || !result.failure.empty()) break;
    }
    (void)fat_entry_time(entry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    image_folder = "/tmp/quillnet-fuzz-image-XXXXXX";
    if (mkdtemp(image_folder.data()) == nullptr) std::abort();
    image_path = image_folder + "/disk.img";
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_image(data, size);
    FatImage image = open_fat_image(image_path);
    (void)fat_volume_label(image);
    for (std::string_view path : looked_up) {
        auto entry = find_fat_entry(image, path);
        if (entry && !entry->is_directory) read_whole_file(*entry);
    }
    return 0;
}

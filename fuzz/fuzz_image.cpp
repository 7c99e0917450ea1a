// Fuzz target: the FAT12/FAT16 disk-image reader on arbitrary image bytes,
// read from memory.
//
// As the installer would: the volume label is read, a few files and
// directories are looked up (the data files in the root, names in nested
// directories, lower-case requests, names that are no 8.3 names), every
// file found is read to its end in the copy's blocks, and its stamp is
// converted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fat_image.h"

namespace {

constexpr std::array<std::string_view, 10> looked_up = {
    "PROGRAMS.DAT", "question.dat", "LIB\\X.LIB",   "lib/sub/deep.txt", "A\\B\\C\\D\\E.F",
    "LIB",          "\\BIN\\",      "TOOLONGNAME.X", "..",               "X.TOOLONG",
};

void read_whole_file(std::span<const std::uint8_t> bytes, const FatEntry& entry) {
    FatFile file = open_fat_file(fat_image_of_bytes(bytes), entry);
    static std::array<char, 10240> block;
    for (;;) {
        FatRead result = read_fat_file(file, block);
        if (result.count == 0 || !result.failure.empty()) break;
    }
    (void)fat_entry_time(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    FatImage image = fat_image_of_bytes(bytes);
    (void)fat_volume_label(image);
    for (std::string_view path : looked_up) {
        auto entry = find_fat_entry(image, path);
        if (entry && !entry->is_directory) read_whole_file(bytes, *entry);
    }
    return 0;
}

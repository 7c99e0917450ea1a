/*
 * Makes FAT disk images by running mkfs.fat and mtools, and then overwrites chosen bytes in them.
 * An image has to be made first; directories and files are added next, and damage comes last,
 * because the tools expect a sound disk. Tool calls for building go through run_tool, which turns
 * a failure into an exception, so a test does not go on with a half-built image. Table entries are
 * changed by reading the bytes around them and writing them back through patch_image. The helpers
 * share no state but the image file, which they open afresh each time.
 */
#include "install_image_support.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

std::string losetup() { return access("/usr/sbin/losetup", X_OK) == 0 ? "/usr/sbin/losetup" : "losetup"; }

// mkfs.fat lives in an sbin directory that an ordinary user's PATH may lack.
std::string mkfs_fat() {
    for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "mkfs.fat";
}

std::uint16_t read_u16(const std::filesystem::path& image, std::uint64_t offset) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    // Zeros to start with, so bytes past the end of the image read as 0.
    unsigned char bytes[2] = {};
    in.read(reinterpret_cast<char*>(bytes), 2);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

void run_tool(const std::vector<std::string>& argv) {
    // mtools refuses nothing about the images made here, but keep it from
    // reading a user's configuration that could.
    RunResult result = run_program(argv, {.environment = {{"MTOOLSRC", "/dev/null"}}});
    if (result.status != 0) {
        std::string command;
        for (const auto& word : argv) command += word + " ";
        // The message carries the command and both output streams, since the exception is all a
        // failed test shows of the tool.
        throw std::runtime_error(command + "failed: " + result.out + result.err);
    }
}

void make_image(const std::filesystem::path& image, int kilobytes, std::optional<std::string> label, int fat_bits) {
    std::vector<std::string> argv = {mkfs_fat(), "-C"};
    // Without -F, mkfs.fat picks the table width itself.
    if (fat_bits != 0) argv.insert(argv.end(), {"-F", std::to_string(fat_bits)});
    if (label) argv.insert(argv.end(), {"-n", *label});
    argv.insert(argv.end(), {image.string(), std::to_string(kilobytes)});
    // mkfs.fat -C refuses to overwrite an existing file, and tests make several images under one
    // name. Removing a missing file is no error.
    std::filesystem::remove(image);
    run_tool(argv);
}

void make_image_directory(const std::filesystem::path& image, const std::string& dos_path) {
    run_tool({"mmd", "-i", image.string(), "::" + dos_path});
}

void copy_to_image(const std::filesystem::path& image, const std::filesystem::path& host_file,
                   const std::string& dos_path) {
    // -m keeps the host file's modification time; without it the entry would carry the time of
    // copying.
    run_tool({"mcopy", "-m", "-i", image.string(), host_file.string(), "::" + dos_path});
}

std::time_t local_time_of(const std::string& local_time) {
    std::tm fields{};
    if (std::sscanf(local_time.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6)
        throw std::runtime_error("bad time " + local_time);
    // tm counts years from 1900 and months from 0: 1994-03 becomes 94 and 2.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // -1 lets mktime decide whether summer time applied on that date.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

void write_stamped_file(const std::filesystem::path& host_file, const std::string& content,
                        const std::string& local_time) {
    write_file(host_file, content);
    // Set after writing, because writing updates the modification time.
    timespec times[2] = {{local_time_of(local_time), 0}, {local_time_of(local_time), 0}};
    if (utimensat(AT_FDCWD, host_file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

std::time_t modification_time(const std::filesystem::path& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) throw std::runtime_error("stat failed: " + file.string());
    return status.st_mtime;
}

std::string patterned_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Taken from the higher bits: the lowest byte of the state repeats every 256 steps, so
        // 1024-byte clusters would look alike and a mix-up would go unnoticed.
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

void patch_image(const std::filesystem::path& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Opened for reading and writing, because output alone would empty the file.
    std::fstream io(image, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!io) throw std::runtime_error("patching failed: " + image.string());
}

// Changes only the table that starts at `fat_offset`; a second copy keeps the old value.
void set_fat_entry(const std::filesystem::path& image, std::uint64_t fat_offset, bool fat16, std::uint32_t cluster,
                   std::uint32_t value) {
    if (fat16) {
        patch_image(image, fat_offset + cluster * 2,
                    {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
        return;
    }
    // A FAT12 entry takes one and a half bytes. Cluster 5 starts at byte 5 + 2 = 7 and uses the
    // upper 12 bits of the pair there; an even cluster uses the lower 12. The other four bits
    // belong to a neighbour and are kept.
    std::uint64_t at = fat_offset + cluster + cluster / 2;
    std::uint16_t pair = read_u16(image, at);
    pair = cluster % 2 != 0 ? static_cast<std::uint16_t>((pair & 0x000F) | (value << 4))
                            : static_cast<std::uint16_t>((pair & 0xF000) | (value & 0x0FFF));
    patch_image(image, at, {static_cast<std::uint8_t>(pair), static_cast<std::uint8_t>(pair >> 8)});
}

std::uint32_t fat_entry_of(const std::filesystem::path& image, std::uint64_t fat_offset, bool fat16,
                           std::uint32_t cluster) {
    if (fat16) return read_u16(image, fat_offset + cluster * 2);
    std::uint16_t pair = read_u16(image, fat_offset + cluster + cluster / 2);
    // For a pair 0xABCD an odd cluster gives 0xABC and an even one 0xBCD.
    return cluster % 2 != 0 ? pair >> 4 : pair & 0x0FFFu;
}

// Attaching needs root. Without it, or if losetup fails, path_ stays empty, which callers must
// check.
LoopDevice::LoopDevice(const std::filesystem::path& image) {
    if (geteuid() != 0) return;
    RunResult result = run_program({losetup(), "--find", "--show", "--read-only", image.string()});
    if (result.status == 0 && !result.out.empty()) path_ = result.out.substr(0, result.out.find('\n'));
}

LoopDevice::~LoopDevice() {
    // Nothing to detach if the constructor attached nothing.
    if (!path_.empty()) run_program({losetup(), "--detach", path_});
}

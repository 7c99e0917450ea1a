// Building FAT disk images for the tests with the real tools (mkfs.fat from
// dosfstools, mcopy and mmd from mtools), and changing their bytes to damage
// them on purpose.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs a tool and throws with its output when it fails.
void run_tool(const std::vector<std::string>& argv);

// A fresh image of `kilobytes` made by mkfs.fat; `fat_bits` 12 or 16 forces
// the FAT type, `label` is written as the volume label.
void make_image(const std::filesystem::path& image, int kilobytes, std::optional<std::string> label = {},
                int fat_bits = 0);

// Makes the directory `dos_path` ("SUB/DEEP") on the image.
void make_image_directory(const std::filesystem::path& image, const std::string& dos_path);

// Copies the host file onto the image at `dos_path`, keeping its
// modification time.
void copy_to_image(const std::filesystem::path& image, const std::filesystem::path& host_file,
                   const std::string& dos_path);

// Writes `content` to `host_file` and gives it the local time given as
// "YYYY-MM-DD hh:mm:ss".
void write_stamped_file(const std::filesystem::path& host_file, const std::string& content,
                        const std::string& local_time);

// The calendar time of a local "YYYY-MM-DD hh:mm:ss".
std::time_t local_time_of(const std::string& local_time);

std::time_t modification_time(const std::filesystem::path& file);

// Bytes that do not repeat within a cluster, so a wrong cluster shows.
std::string patterned_bytes(std::size_t size, unsigned seed);

// Overwrites bytes of an image file at `offset`.
void patch_image(const std::filesystem::path& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

// Sets the allocation-table entry of `cluster` in the first FAT of an image
// whose table starts at `fat_offset`.
void set_fat_entry(const std::filesystem::path& image, std::uint64_t fat_offset, bool fat16, std::uint32_t cluster,
                   std::uint32_t value);

// The allocation-table entry of `cluster` in the first FAT.
std::uint32_t fat_entry_of(const std::filesystem::path& image, std::uint64_t fat_offset, bool fat16,
                           std::uint32_t cluster);

// A read-only loop device over an image file: a block device holding a
// floppy, as a real drive gives. Empty when none can be set up (not root, or
// a machine without loop devices).
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& image);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

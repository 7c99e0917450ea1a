// A disk held in memory, for tests: put into a drive with
// dos::attach_memory_disk, it takes every operation of the DOS layer and
// records each read, creation, rename and removal, so a test can see the
// exact steps of an install. It can also play a full disk or a file system
// that refuses time stamps.
#pragma once

#include <cstddef>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace dos {

struct MemoryEntry {
    bool is_directory = false;
    std::string content;
    timespec modified{};
    bool read_only = false;
};

struct MemoryDisk {
    std::string label;
    // By path below the root, the names joined with '/' ("LIB/X.LIB").
    std::map<std::string, MemoryEntry> entries;
    // "read P", "mkdir P", "create P", "stamp P", "rename P Q", "remove P".
    std::vector<std::string> operations;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();  // bytes of all files together
    bool refuses_stamps = false;
};

// Puts a file on the disk, with the directories above it.
void put_memory_file(MemoryDisk& disk, const std::string& path, const std::string& content,
                     timespec modified = {});

}  // namespace dos

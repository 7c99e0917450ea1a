// A disk held in memory, for tests: attached to a drive of the services'
// disks (dos::attach_medium), it takes every operation of the DOS layer and
// records each read, creation, rename and removal, so a test can see the
// exact steps of an install. It can also play a full disk or a file system
// that refuses time stamps.
#pragma once

#include "media.h"

#include <cstddef>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

struct MemoryEntry {
    bool is_directory = false;
    std::string content;
    timespec modified{};
    bool read_only = false;
};

class MemoryDisk final : public dos::Medium {
public:
    std::string disk_label;
    // By path below the root, the names joined with '/' ("LIB/X.LIB").
    std::map<std::string, MemoryEntry> entries;
    // "read P", "mkdir P", "create P", "stamp P", "rename P Q", "remove P".
    std::vector<std::string> operations;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();  // bytes of all files together
    bool refuses_stamps = false;

    // Files opened on the disk and not yet closed.
    std::size_t files_open() const { return open_files_.size(); }

    // Puts a file on the disk, with the directories above it.
    void put(const std::string& path, const std::string& content, timespec modified = {});

    dos::Result<dos::PathStatus> status(const dos::Place& place) override;
    dos::Outcome make_directory(const dos::Place& place) override;
    dos::Result<std::string> read_whole(const dos::Place& place) override;
    dos::Result<int> open_source(const dos::Place& place) override;
    dos::Result<std::size_t> read(int id, std::span<char> buffer) override;
    dos::Result<dos::FileStamp> get_stamp(int id) override;
    void close(int id) override;
    dos::Result<int> create_replacement(const dos::Place& target, int source_id) override;
    dos::Outcome write(int id, std::string_view& bytes) override;
    dos::Outcome set_stamp(int id, const dos::FileStamp& stamp) override;
    dos::Outcome commit(int id) override;
    void discard(int id) override;
    dos::Result<int> create_log(const dos::Place& place) override;
    std::optional<std::string> label(const dos::Place& root) override;

private:
    struct OpenFile {
        std::string path;
        std::size_t position = 0;
        std::string target;  // for a replacement: the path it is to take
    };
    dos::Result<std::string> find_path(const dos::Place& place) const;
    std::string matching_path(const std::string& directory, const std::string& name) const;
    std::size_t bytes_held() const;
    int open_id(OpenFile file);

    std::map<int, OpenFile> open_files_;
    int last_id_ = 0;
    unsigned replacement_count_ = 0;
};

// Disk images as media: a drive whose host path is a regular file or a block
// device holds the FAT12/FAT16 disk inside it. The image is opened anew at
// every access, so re-pointing the path (or changing the floppy in the
// drive) changes the disk; a file once opened keeps reading the disk it was
// opened on. Image media are read-only: every operation that would write
// fails with EROFS.
#pragma once

#include "fat_image.h"
#include "media.h"

#include <map>

namespace dos {

class ImageMedium final : public Medium {
public:
    Result<PathStatus> status(const Place& place) override;
    Outcome make_directory(const Place& place) override;
    Result<std::string> read_whole(const Place& place) override;
    Result<int> open_source(const Place& place) override;
    Result<std::size_t> read(int id, std::span<char> buffer) override;
    Result<FileStamp> get_stamp(int id) override;
    void close(int id) override;
    Result<int> create_replacement(const Place& target, int source_id) override;
    Outcome write(int id, std::string_view& bytes) override;
    Outcome set_stamp(int id, const FileStamp& stamp) override;
    Outcome commit(int id) override;
    void discard(int id) override;
    Result<int> create_log(const Place& place) override;
    std::optional<std::string> label(const Place& root) override;

private:
    // The files open for reading, by id: the descriptor of the image that
    // each keeps open, unique among the process's open files.
    std::map<int, FatFile> open_files_;
};

}  // namespace dos

// The media below the DOS services: what stands behind a drive. Each kind
// of medium is one row of a table of operations; the DOS layer resolves a
// DOS path to a Place once per access and hands it to the row of the
// drive's medium. Rows: a folder of the host, a FAT disk image, and a disk
// held in memory (for tests, recording every operation).
#pragma once

#include "dos_services.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dos {

struct MemoryDisk;

// A DOS path on one drive, taken apart: the drive's host path (or its disk
// in memory) and the names below its root, "." and ".." already applied.
// The first `trusted` names are the destination's own path as the user
// typed it, which may be reached through links; no link is followed below
// them, nor anywhere else below a drive's root.
struct Place {
    std::string root;
    MemoryDisk* memory = nullptr;
    std::vector<std::string> parts;
    std::size_t trusted = 0;
};

struct MediumOps {
    PathStatus (*status)(const Place& place);
    MadeDirectory (*make_directory)(const Place& place);
    bool (*read_whole)(const Place& place, std::string& content);
    // Opens a file for reading: its id, or -1 with errno set; `missing`
    // tells a file that is not there from one that cannot be opened.
    int (*open_source)(const Place& place, bool& missing);
    long (*read)(int id, void* buffer, std::size_t size);
    bool (*get_stamp)(int id, FileStamp& stamp);
    void (*close)(int id);
    // Starts a new file beside the target, to be renamed over it once it is
    // complete; -1 with errno set. The target must not be the open file
    // `source_id` of this medium (-1 when the source lies on another one).
    int (*create_replacement)(const Place& target, int source_id, Refusal& refusal);
    long (*write)(int id, const void* buffer, std::size_t size);
    bool (*set_stamp)(int id, const FileStamp& stamp);
    // Puts the finished new file in the target's place (false with errno
    // set, the new file then removed), or removes it; either closes it.
    bool (*commit)(int id);
    void (*discard)(int id);
    // Creates (or empties) a file that is written line by line.
    int (*create_log)(const Place& place);
    std::optional<std::string> (*label)(const Place& root);
};

extern const MediumOps folder_medium;
extern const MediumOps image_medium;
extern const MediumOps memory_medium;

// Forgets the folders walked to lately; done whenever the disk in a drive
// may have been changed.
void forget_walked_directories();

// Moves as much as it can of the rest of the open file `from` to `to`,
// both of the folder medium, inside the kernel; true when it reached the
// end. Whatever is left (all of it where the kernel cannot, or from a
// failure on) goes on in blocks, which then meet the failure themselves and
// tell a failed read from a failed write.
bool copy_in_kernel(int from, int to);

}  // namespace dos

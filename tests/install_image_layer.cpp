// The DOS-services layer with a disk image behind drive A:, in-process: the
// test changes its own environment (each test runs in a process of its own).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "dos_services.h"
#include "fat_image.h"
#include "memory_medium.h"
#include "install_image_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Two disks, and drive A: a symlink that holds the first one.
struct ImageDrive {
    ScratchDir scratch;
    fs::path drive = scratch / "drive-a";

    ImageDrive() {
        write_stamped_file(scratch / "notes", "one\r\ntwo\r\n", "1994-05-06 07:08:10");
        make_image(scratch / "disk1.img", 720, "DEVKIT 1");
        make_image_directory(scratch / "disk1.img", "SUB");
        copy_to_image(scratch / "disk1.img", scratch / "notes", "SUB/NOTES.TXT");
        make_image(scratch / "disk2.img", 360, "QUILLNETKIT");
        insert("disk1.img");
        setenv("QUILLNET_DRIVE_A", drive.c_str(), 1);
    }
    ~ImageDrive() { unsetenv("QUILLNET_DRIVE_A"); }

    void insert(const std::string& image) const {
        fs::remove(drive);
        fs::create_symlink(scratch / image, drive);
    }
};

// Everything left of an open file, read through a copy onto a disk in
// memory.
std::string read_through(const dos::File& file) {
    dos::MemoryDisk disk;
    dos::attach_memory_disk('M', &disk);
    dos::Refusal refusal;
    dos::File copy = dos::create_replacement("M:\\COPY", file, refusal);
    EXPECT_EQ(dos::copy_contents(file, copy), dos::Moved::all);
    EXPECT_TRUE(dos::commit_replacement(copy));
    dos::attach_memory_disk('M', nullptr);
    return disk.entries.at("COPY").content;
}

TEST(ImageDrive, PathsLabelAndStatusComeFromTheDiskInTheDrive) {
    ImageDrive a;
    EXPECT_EQ(dos::volume_label('A'), "DEVKIT 1");
    struct Case {
        const char* path;
        bool exists;
        bool is_directory;
    };
    for (const Case& c : {Case{"A:\\", true, true}, Case{"A:sub", true, true}, Case{"a:/Sub/notes.txt", true, false},
                          Case{"A:\\SUB\\..\\SUB\\.\\NOTES.TXT", true, false}, Case{"A:\\NOTES.TXT", false, false}}) {
        SCOPED_TRACE(c.path);
        dos::PathStatus status = dos::path_status(c.path);
        EXPECT_EQ(status.exists, c.exists);
        EXPECT_EQ(status.is_directory, c.is_directory);
        EXPECT_EQ(dos::path_exists(c.path), c.exists);
    }
    errno = 0;
    EXPECT_FALSE(dos::path_exists("A:\\NOPE.TXT"));
    EXPECT_EQ(dos::error_text(), "No such file or directory");

    a.insert("disk2.img");  // a disk change is seen at the next access
    EXPECT_EQ(dos::volume_label('A'), "QUILLNET.KIT");
    EXPECT_FALSE(dos::path_exists("A:\\SUB"));
}

TEST(ImageDrive, FilesReadInBlocksWithTheirStampAndKeepTheirDiskWhenItChanges) {
    ImageDrive a;
    std::string text;
    ASSERT_TRUE(dos::read_text_file("A:\\SUB\\NOTES.TXT", text));
    EXPECT_EQ(text, "one\ntwo\n");

    dos::File file;
    ASSERT_EQ(dos::open_source("A:\\SUB\\NOTES.TXT", file), dos::Opened::opened);
    a.insert("disk2.img");
    EXPECT_EQ(read_through(file), "one\r\ntwo\r\n");
    dos::FileStamp stamp;
    ASSERT_TRUE(dos::get_file_stamp(file, stamp));
    EXPECT_EQ(stamp.modified.tv_sec, local_time_of("1994-05-06 07:08:10"));
    dos::close_file(file);

    EXPECT_EQ(dos::open_source("A:\\SUB\\NOTES.TXT", file), dos::Opened::missing);  // not on disk 2
    EXPECT_EQ(errno, ENOENT);
    a.insert("disk1.img");
    EXPECT_EQ(dos::open_source("A:\\SUB", file), dos::Opened::failed);
    EXPECT_EQ(errno, EISDIR);
}

TEST(ImageDrive, IsNeverWritten) {
    ImageDrive a;
    std::string before = read_file(a.scratch / "disk1.img");
    EXPECT_EQ(dos::make_directory("A:\\NEW"), dos::MadeDirectory::failed);
    EXPECT_EQ(errno, EROFS);
    dos::Refusal refusal;
    EXPECT_FALSE(dos::create_replacement("A:\\SUB\\NOTES.TXT", {}, refusal));
    EXPECT_EQ(errno, EROFS);
    EXPECT_FALSE(dos::create_log("A:\\INSTALL.ERR"));
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(read_file(a.scratch / "disk1.img") == before);
}

TEST(ImageDrive, DamagedFileGivesItsReasonAsTheErrorText) {
    ImageDrive a;
    write_file(a.scratch / "big", patterned_bytes(30000, 4));
    copy_to_image(a.scratch / "disk1.img", a.scratch / "big", "BIG.BIN");
    FatImage image = open_fat_image(a.scratch / "disk1.img");
    std::uint64_t second_cluster =
        image.geometry.data_offset + (find_fat_entry(image, "BIG.BIN")->first_cluster - 1) * image.geometry.cluster_bytes;
    dos::File file;
    ASSERT_EQ(dos::open_source("A:BIG.BIN", file), dos::Opened::opened);
    fs::resize_file(a.scratch / "disk1.img", second_cluster);  // the file's data is cut after its first cluster
    dos::MemoryDisk hard_disk;
    dos::attach_memory_disk('D', &hard_disk);
    dos::Refusal refusal;
    dos::File copy = dos::create_replacement("D:\\BIG.BIN", file, refusal);
    ASSERT_TRUE(copy);
    EXPECT_EQ(dos::copy_contents(file, copy), dos::Moved::read_failed);
    EXPECT_EQ(dos::error_text(), "Damaged disk: the file's data lies beyond the end of the image");
    dos::discard_replacement(copy);
    dos::close_file(file);
    dos::attach_memory_disk('D', nullptr);
    EXPECT_EQ(hard_disk.entries.size(), 0u);
    errno = ENOSPC;  // a later failure elsewhere has its own text
    EXPECT_EQ(dos::error_text(), "No space left on device");
}

}  // namespace

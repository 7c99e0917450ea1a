// The DOS-services layer with a disk image behind drive A:, in-process.
#include <gtest/gtest.h>

#include <cerrno>

#include "dos_services.h"
#include "fat_image.h"
#include "install_image_support.h"
#include "install_memory_disk.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Two disks, and drive A: a symlink that holds the first one.
struct ImageDrive {
    // Declared first because `drive` is built from it.
    ScratchDir scratch;
    fs::path drive = scratch / "drive-a";
    dos::Disks disks;

    ImageDrive() {
        // FAT stamps have two-second steps; the even 10 seconds come back unchanged when the stamp
        // is compared.
        write_stamped_file(scratch / "notes", "one\r\ntwo\r\n", "1994-05-06 07:08:10");
        make_image(scratch / "disk1.img", 720, "DEVKIT 1");
        make_image_directory(scratch / "disk1.img", "SUB");
        copy_to_image(scratch / "disk1.img", scratch / "notes", "SUB/NOTES.TXT");
        make_image(scratch / "disk2.img", 360, "QUILLNETKIT");
        insert("disk1.img");
        std::string variable = "QUILLNET_DRIVE_A=" + drive.string();
        const char* environment[] = {variable.c_str(), nullptr};
        // Called once only: the drive is the symlink's path, so later calls of insert need no new
        // setup. The null ends the list, as in a process environment.
        dos::set_drives_from(disks, environment);
    }

    void insert(const std::string& image) const {
        fs::remove(drive);
        fs::create_symlink(scratch / image, drive);
    }
};

// Everything left of an open file, read through a copy onto a disk in
// memory.
std::string read_through(dos::Disks& disks, const dos::File& file) {
    MemoryDisk disk;
    dos::attach_medium(disks, 'M', &disk);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    auto copy = dos::create_replacement(disks, "M:\\COPY", file);
    EXPECT_TRUE(copy);
    EXPECT_EQ(dos::copy_contents(disks, file, *copy).end, dos::Moved::End::all);
    EXPECT_TRUE(dos::commit_replacement(*copy));
    // The disk is a local variable, so drive M: must let go of it before this function returns.
    dos::attach_medium(disks, 'M', nullptr);
    return disk.entries.at("COPY").content;
}

TEST(ImageDrive, PathsLabelAndStatusComeFromTheDiskInTheDrive) {
    ImageDrive a;
    EXPECT_EQ(dos::volume_label(a.disks, 'A'), "DEVKIT 1");
    struct Case {
        const char* path;
        bool exists;
        bool is_directory;
    };
    // Covers a path without a backslash after the colon, lower case, forward slashes, and "." and
    // ".." inside a path. The last case fails because NOTES.TXT is in SUB and not in the root.
    for (const Case& c : {Case{"A:\\", true, true}, Case{"A:sub", true, true}, Case{"a:/Sub/notes.txt", true, false},
                          Case{"A:\\SUB\\..\\SUB\\.\\NOTES.TXT", true, false}, Case{"A:\\NOTES.TXT", false, false}}) {
        SCOPED_TRACE(c.path);
        auto status = dos::path_status(a.disks, c.path);
        EXPECT_EQ(bool(status), c.exists);
        if (status) {
            EXPECT_EQ(status->is_directory, c.is_directory);
        }
    }
    auto missing = dos::path_status(a.disks, "A:\\NOPE.TXT");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().reason, "No such file or directory");

    a.insert("disk2.img");  // a disk change is seen at the next access
    // A label is 11 characters, shown like a file name of 8 and 3: QUILLNETKIT gets a dot after
    // QUILLNET. "DEVKIT 1" fills only the first 8 and gets none.
    EXPECT_EQ(dos::volume_label(a.disks, 'A'), "QUILLNET.KIT");
    EXPECT_FALSE(dos::path_status(a.disks, "A:\\SUB"));
}

// A drive that leads to a block device (a floppy drive) holds the disk in
// it, as one that leads to an image file does.
TEST(ImageDrive, ABlockDeviceHoldsItsDisk) {
    ImageDrive a;
    // Declared after `a`, so the device is released before the scratch directory with its image
    // goes.
    LoopDevice device(a.scratch / "disk1.img");
    if (device.path().empty()) GTEST_SKIP() << "no loop device available";
    fs::remove(a.drive);
    fs::create_symlink(device.path(), a.drive);
    EXPECT_EQ(dos::volume_label(a.disks, 'A'), "DEVKIT 1");
    auto notes = dos::read_text_file(a.disks, "A:\\SUB\\NOTES.TXT");
    ASSERT_TRUE(notes);
    EXPECT_EQ(*notes, "one\ntwo\n");
}

TEST(ImageDrive, FilesReadInBlocksWithTheirStampAndKeepTheirDiskWhenItChanges) {
    ImageDrive a;
    auto text = dos::read_text_file(a.disks, "A:\\SUB\\NOTES.TXT");
    ASSERT_TRUE(text);
    // Reading as text turns each CR LF into a single LF; the copy made by read_through below keeps
    // both bytes.
    EXPECT_EQ(*text, "one\ntwo\n");

    auto file = dos::open_source(a.disks, "A:\\SUB\\NOTES.TXT");
    ASSERT_TRUE(file);
    // The swap comes between opening and reading: the open file must go on reading disk 1, and its
    // stamp must still be available afterwards.
    a.insert("disk2.img");
    EXPECT_EQ(read_through(a.disks, *file), "one\r\ntwo\r\n");
    auto stamp = dos::get_file_stamp(*file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->modified.tv_sec, local_time_of("1994-05-06 07:08:10"));
    dos::close_file(*file);

    auto gone = dos::open_source(a.disks, "A:\\SUB\\NOTES.TXT");  // not on disk 2
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().missing);
    EXPECT_EQ(gone.error().code, ENOENT);
    a.insert("disk1.img");
    auto folder = dos::open_source(a.disks, "A:\\SUB");
    ASSERT_FALSE(folder);
    // A directory is there but cannot be opened as a file, so it must not be reported as missing.
    EXPECT_FALSE(folder.error().missing);
    EXPECT_EQ(folder.error().code, EISDIR);
}

TEST(ImageDrive, IsNeverWritten) {
    ImageDrive a;
    std::string before = read_file(a.scratch / "disk1.img");
    auto made = dos::make_directory(a.disks, "A:\\NEW");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, EROFS);
    // An empty source is enough here, since the refusal is expected before any data is copied.
    auto replaced = dos::create_replacement(a.disks, "A:\\SUB\\NOTES.TXT", {});
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, EROFS);
    auto log = dos::create_log(a.disks, "A:\\INSTALL.ERR");
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error().code, EROFS);
    // Compares the whole image, so a change to any sector would show, not just a new directory
    // entry.
    EXPECT_TRUE(read_file(a.scratch / "disk1.img") == before);
}

TEST(ImageDrive, DamagedFileGivesItsReasonAsTheErrorText) {
    ImageDrive a;
    write_file(a.scratch / "big", patterned_bytes(30000, 4));
    copy_to_image(a.scratch / "disk1.img", a.scratch / "big", "BIG.BIN");
    FatImage image = open_fat_image(a.scratch / "disk1.img");
    // Data clusters are numbered from 2, so cluster n starts at data_offset + (n - 2) *
    // cluster_bytes. Using first_cluster - 1 gives the start of the cluster after the first: for
    // first_cluster 5 that is 4 clusters into the data area.
    std::uint64_t second_cluster =
        image.geometry.data_offset + (find_fat_entry(image, "BIG.BIN")->first_cluster - 1) * image.geometry.cluster_bytes;
    auto file = dos::open_source(a.disks, "A:BIG.BIN");
    ASSERT_TRUE(file);
    // Cut only after the file has been opened, so that the damage is met while copying and not by
    // open_source.
    fs::resize_file(a.scratch / "disk1.img", second_cluster);  // the file's data is cut after its first cluster
    MemoryDisk hard_disk;
    dos::attach_medium(a.disks, 'D', &hard_disk);
    auto copy = dos::create_replacement(a.disks, "D:\\BIG.BIN", *file);
    ASSERT_TRUE(copy);
    dos::Moved moved = dos::copy_contents(a.disks, *file, *copy);
    EXPECT_EQ(moved.end, dos::Moved::End::read_failed);
    EXPECT_EQ(moved.error.reason, "Damaged disk: the file's data lies beyond the end of the image");
    dos::discard_replacement(*copy);
    dos::close_file(*file);
    // Discarding the replacement must leave nothing on D:, neither the target name nor a partial
    // copy.
    EXPECT_EQ(hard_disk.entries.size(), 0u);
}

}  // namespace

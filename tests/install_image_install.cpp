// Complete installs from FAT disk images behind drive A:, swapped by
// re-pointing the drive's symlink whenever the installer asks for a disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fat_image.h"
#include "install_image_support.h"
#include "install_session.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct DiskFile {
    std::string dos_path;     // on the disk and below the destination
    std::string content;
    std::string local_time;   // its stamp, even seconds (DOS keeps two-second steps)
};

struct Disk {
    std::string image_name;
    int kilobytes;
    // Width of a FAT entry; the kit has both 12 and 16, so one install has to read both layouts.
    int fat_bits;
    std::string label;
    std::vector<DiskFile> files;
};

// A kit of three disks of different kinds. Disk 1 also carries the lists,
// written with DOS line ends as the kit shipped them.
std::vector<Disk> sample_kit() {
    // The order matters: the tests take kit[0] to be disk 1, and every_file changes the entry at
    // index 1. None of the three patterned sizes is a multiple of 512 (70000 is 136 * 512 + 368),
    // so these files end inside a sector, and EMPTY.LIB covers a file without data.
    return {
        {"disk1.img", 360, 12, "QUILLNET 1",
         {{"README.TXT", "Quillnet development kit\r\n", "1994-03-17 09:41:58"},
          {"BIN/STUBWRIT.EXE", patterned_bytes(70000, 1), "1994-03-16 18:00:00"},
          {"INCLUDE/RPC/TYPES.H", "typedef int bool_t;\r\n", "1993-11-02 07:15:30"}}},
        {"disk2.img", 1440, 12, "QUILLNET 2",
         {{"LIB/RPCS.LIB", patterned_bytes(123456, 2), "1994-02-01 12:00:02"},
          {"LIB/EMPTY.LIB", "", "1994-02-01 12:00:04"}}},
        {"disk3.img", 16384, 16, "QUILLNET 3", {{"LIB/BRPCL.LIB", patterned_bytes(250000, 3), "1994-02-28 23:59:58"}}},
    };
}

// The paths are spelled in different ways on purpose: upper case, lower case, and with a leading
// backslash. The installer's "Copying" lines repeat each spelling as it stands here, while the
// files on the images have upper-case names.
constexpr const char* programs_dat =
    "QUILLNET\r\n"
    "# path, flags, disk\r\n"
    "README.TXT\t0000 1\r\n"
    "bin\\stubwrit.exe\t0000 1\r\n"
    "\\INCLUDE\\RPC\\TYPES.H\t0000 1\r\n"
    "LIB\\RPCS.LIB\t4001 2\r\n"
    "LIB\\EMPTY.LIB\t0000 2\r\n"
    "LIB\\BRPCL.LIB\t8008 3\r\n";

constexpr const char* question_dat = "Small memory model libraries\t0001 n\r\n";

// Makes the disk images of `kit` in `dir`, with the lists on the first one.
void make_kit_images(const fs::path& dir, const std::vector<Disk>& kit) {
    // Both lists also stay in `dir` as host files, from where the test with folders copies them.
    write_stamped_file(dir / "programs.dat", programs_dat, "1994-03-17 10:00:00");
    write_stamped_file(dir / "question.dat", question_dat, "1994-03-17 10:00:00");
    for (const Disk& disk : kit) {
        fs::path image = dir / disk.image_name;
        make_image(image, disk.kilobytes, disk.label, disk.fat_bits);
        // Compares addresses, not contents: `disk` refers to an element of `kit`, so this holds
        // for the first disk alone.
        if (&disk == &kit.front()) {
            copy_to_image(image, dir / "programs.dat", "PROGRAMS.DAT");
            copy_to_image(image, dir / "question.dat", "QUESTION.DAT");
        }
        // Starts empty for each image, since a directory made on one disk does not exist on the
        // next.
        std::vector<std::string> made;
        for (const DiskFile& file : disk.files) {
            // Makes each parent before its child: for INCLUDE/RPC/TYPES.H the prefixes are
            // INCLUDE, then INCLUDE/RPC. A name without a slash, such as README.TXT, skips the
            // loop.
            for (std::size_t slash = file.dos_path.find('/'); slash != std::string::npos;
                 slash = file.dos_path.find('/', slash + 1)) {
                std::string directory = file.dos_path.substr(0, slash);
                // LIB/EMPTY.LIB follows LIB/RPCS.LIB on the same disk, so LIB must not be made a
                // second time.
                if (std::find(made.begin(), made.end(), directory) != made.end()) continue;
                make_image_directory(image, directory);
                made.push_back(directory);
            }
            // One host file is reused for all files of the kit; it must be rewritten with the next
            // content and stamp before each copy.
            fs::path host = dir / "staging";
            write_stamped_file(host, file.content, file.local_time);
            copy_to_image(image, host, file.dos_path);
        }
    }
}

void insert_disk(const fs::path& drive, const fs::path& image) {
    // Removes the link itself and not the image it leads to. With no link there yet it does
    // nothing, which the first insertion relies on; create_symlink would fail on a name already
    // taken.
    fs::remove(drive);
    fs::create_symlink(image, drive);
}

class ImageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        make_kit_images(dir.path(), kit);
        // Disk 1 has to be in the drive before the installer starts, because the file list is read
        // from it before the first disk prompt.
        insert_disk(drive, dir / kit[0].image_name);
    }

    // Starts the installer for the destination, answers up to the first disk
    // prompt, skipping the questions (every file is wanted).
    std::unique_ptr<Session> start(const std::vector<std::string>& arguments = {}) {
        SessionOptions options;
        options.directory = dir.path();
        // The drive is given as the path of the symlink, so a later insert_disk changes the disk
        // under the running installer without telling it anything.
        options.environment = {{"QUILLNET_DRIVE_A", drive.string()}};
        auto session = std::make_unique<Session>(arguments, options);
        // The creation question comes only for a destination not there yet.
        session->send(destination.string() + (fs::exists(destination) ? "\n\ny\n" : "\n\ny\ny\n"));
        return session;
    }

    // Answers each disk prompt by inserting the disk asked for.
    void insert_every_disk(Session& session) {
        // The swap waits for the prompt, as the installer may still be copying from the previous
        // disk until then. A failed ASSERT leaves only this function; the calling test goes on to
        // finish the session.
        for (const Disk& disk : kit) {
            ASSERT_TRUE(session.wait_for("Press any key to continue.\n")) << session.transcript();
            insert_disk(drive, dir / disk.image_name);
            session.send("x");
        }
    }

    void expect_installed(const std::vector<DiskFile>& files) {
        for (const DiskFile& file : files) {
            SCOPED_TRACE(file.dos_path);
            fs::path copy = destination / file.dos_path;
            ASSERT_TRUE(fs::exists(copy));
            // Compared inside EXPECT_TRUE so that a mismatch does not print up to 250000 bytes of
            // binary data; the trace above names the file.
            EXPECT_TRUE(read_file(copy) == file.content) << "bytes differ";
            EXPECT_EQ(modification_time(copy), local_time_of(file.local_time));
        }
    }

    // Every file of the kit, named as its copy is: programs.dat lists the
    // program in lower case, and the copy's directory is made as listed.
    std::vector<DiskFile> every_file() const {
        std::vector<DiskFile> files;
        for (const Disk& disk : kit) files.insert(files.end(), disk.files.begin(), disk.files.end());
        // Index 1 is BIN/STUBWRIT.EXE, the second file of disk 1. The host's file names may be
        // case-sensitive, so the path has to match the spelling in the list.
        files[1].dos_path = "bin/stubwrit.exe";
        return files;
    }

    // Must stay the first member: `drive` and `destination` are built from it, and members are
    // initialised in the order of declaration.
    ScratchDir dir;
    std::vector<Disk> kit = sample_kit();
    fs::path drive = dir / "drive-a";
    fs::path destination = dir / "kit";
};

TEST_F(ImageInstall, CopiesEveryDiskWithItsStamps) {
    auto session = start();
    insert_every_disk(*session);
    EXPECT_EQ(session->finish(), 0);
    EXPECT_EQ(session->errors(), "");
    const std::string out = session->transcript();
    // Leaves out the questions before the first disk prompt. If that prompt is missing, find
    // returns npos and substr throws, which also fails the test.
    std::string walk = out.substr(out.find("\nInsert Quillnet distribution disk 1"));
    // An exact comparison also fixes the order of the files, the prompt before each disk and the
    // absence of any further message.
    EXPECT_EQ(walk,
              "\nInsert Quillnet distribution disk 1 in drive A:.\nPress any key to continue.\n\n"
              "Copying README.TXT...done.\n"
              "Copying bin\\stubwrit.exe...done.\n"
              "Copying \\INCLUDE\\RPC\\TYPES.H...done.\n"
              "\nInsert Quillnet distribution disk 2 in drive A:.\nPress any key to continue.\n\n"
              "Copying LIB\\RPCS.LIB...done.\n"
              "Copying LIB\\EMPTY.LIB...done.\n"
              "\nInsert Quillnet distribution disk 3 in drive A:.\nPress any key to continue.\n\n"
              "Copying LIB\\BRPCL.LIB...done.\n"
              "Done\n");
    expect_installed(every_file());
}

TEST_F(ImageInstall, WrongOrUnreadableDiskIsAskedForAgain) {
    // 368640 is 360 * 1024, the full size of a 360 KB disk, so the size alone does not give the
    // blank disk away.
    write_file(dir / "blank.img", std::string(368640, '\xF6'));  // never formatted
    auto session = start();
    ASSERT_TRUE(session->wait_for("Press any key to continue.\n"));
    // Disk 3 is a good disk of the same kit, so only its label can show that it is the wrong one.
    insert_disk(drive, dir / "disk3.img");
    session->send("x");
    ASSERT_TRUE(session->wait_for("Press any key when ready\n")) << session->transcript();
    insert_disk(drive, dir / "blank.img");
    session->send("x");
    ASSERT_TRUE(session->wait_for("Press any key when ready\n")) << session->transcript();
    insert_disk(drive, dir / "disk1.img");
    session->send("x");
    // Disk 1 has been accepted by now, so the remaining disks are asked for with the ordinary
    // prompt again.
    for (const Disk& disk : {kit[1], kit[2]}) {
        ASSERT_TRUE(session->wait_for("Press any key to continue.\n")) << session->transcript();
        insert_disk(drive, dir / disk.image_name);
        session->send("x");
    }
    EXPECT_EQ(session->finish(), 0);
    const std::string out = session->transcript();
    EXPECT_NE(out.find("\nThe disk in the source drive has a volume label of QUILLNET 3, which is not\n"
                       "the label INSTALL expected (QUILLNET 1)\n"),
              std::string::npos)
        << out;
    // Refusals end in "when ready" and ordinary prompts in "to continue", so this counts refusals
    // only. A third one would mean that a right disk had been turned away.
    std::size_t refusals = 0;
    for (std::size_t at = out.find("Press any key when ready\n"); at != std::string::npos;
         at = out.find("Press any key when ready\n", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u);  // the wrong disk, then the one without a label
    expect_installed(every_file());
}

// Disks 1 and 3 as folders named by their labels, disk 2 as its image: the
// kind of disk in the drive is looked at anew with every disk.
TEST_F(ImageInstall, FoldersAndImagesTakeTurnsInTheDrive) {
    std::vector<fs::path> kit_folders;
    for (const Disk* disk : {&kit[0], &kit[2]}) {
        fs::path folder = dir / disk->label;
        for (const DiskFile& file : disk->files) {
            // For a file without a directory, such as README.TXT, the parent is the disk's folder
            // itself, so this also makes the folder.
            fs::create_directories((folder / file.dos_path).parent_path());
            write_stamped_file(folder / file.dos_path, file.content, file.local_time);
        }
        kit_folders.push_back(folder);
    }
    // The lists get upper-case names here, while the installer asks for "A:programs.dat"; the
    // lookup in a folder therefore has to ignore case as the one in an image does.
    fs::copy_file(dir / "programs.dat", kit_folders[0] / "PROGRAMS.DAT");
    fs::copy_file(dir / "question.dat", kit_folders[0] / "QUESTION.DAT");
    insert_disk(drive, kit_folders[0]);
    auto session = start();
    // The first prompt gets the folder that is already in the drive. After it the drive changes
    // from folder to image and back to folder.
    for (const fs::path& disk : {kit_folders[0], dir / kit[1].image_name, kit_folders[1]}) {
        ASSERT_TRUE(session->wait_for("Press any key to continue.\n")) << session->transcript();
        insert_disk(drive, disk);
        session->send("x");
    }
    EXPECT_EQ(session->finish(), 0) << session->transcript();
    EXPECT_EQ(session->errors(), "");
    expect_installed(every_file());
}

TEST_F(ImageInstall, DamagedFileIsReportedAndTheInstalledOneKeptWhileTheRestIsCopied) {
    fs::path disk2 = dir / "disk2.img";
    FatImage image = open_fat_image(disk2);
    std::uint32_t first = find_fat_entry(image, "LIB/RPCS.LIB")->first_cluster;
    // Points the entry of cluster first + 30 back to first + 4. With the file in consecutive
    // clusters, its chain then circles through those 27 clusters and never reaches its end.
    set_fat_entry(disk2, image.geometry.fat_offset, image.geometry.fat16, first + 30, first + 4);
    // Installed before: the damaged copy must not take its place.
    fs::create_directories(destination / "LIB");
    write_file(destination / "LIB/RPCS.LIB", "installed before\n");
    // The destination must exist before this call, since start looks for it to decide how many
    // answers to send.
    auto session = start({"-d"});
    insert_every_disk(*session);
    // One failed file is enough for exit status 1, although the remaining files are still copied.
    EXPECT_EQ(session->finish(), 1);
    const std::string failure = "failed on read.\n\tDamaged disk: the file's cluster chain loops\n";
    EXPECT_NE(session->transcript().find("Copying LIB\\RPCS.LIB..." + failure + "done.\n"), std::string::npos)
        << session->transcript();
    // The log holds the same failure text as the screen, but without the closing "done.".
    EXPECT_EQ(read_file(destination / "INSTALL.ERR"), "Copying LIB\\RPCS.LIB..." + failure);
    EXPECT_EQ(read_file(destination / "LIB/RPCS.LIB"), "installed before\n");
    // The full listing shows that the failed copy left no partial file beside the installed one.
    EXPECT_EQ(files_below(destination / "LIB"), (std::vector<std::string>{"BRPCL.LIB", "EMPTY.LIB", "RPCS.LIB"}));
    std::vector<DiskFile> files = every_file();
    // The damaged file is taken out because the destination still has its earlier content, checked
    // above.
    std::erase_if(files, [](const DiskFile& file) { return file.dos_path == "LIB/RPCS.LIB"; });
    expect_installed(files);
}

TEST(ImageInstallStart, UnusableImageHoldsNoFileList) {
    ScratchDir dir;
    // An empty image, and one of 1474560 bytes (1440 * 1024) that has the size of a disk but no
    // file system. Both must give the same message as a disk that lacks the list.
    for (const std::string& content : {std::string(), std::string(1474560, 'x')}) {
        write_file(dir / "disk.img", content);
        RunResult result = run_program({installer_path()}, {.input = (dir / "kit").string() + "\n\ny\n",
                                                           .directory = dir.path(),
                                                           .environment = {{"QUILLNET_DRIVE_A", (dir / "disk.img").string()}}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "A:programs.dat: No such file or directory\n");
    }
}

// The way of docs/installer.md: the sample distribution's folders put on 360 KB images
// with mkfs.fat and mcopy, installed to D:\KIT.
TEST(ImageInstallSample, SampleDistributionInstallsFromItsImages) {
    ScratchDir dir;
    const fs::path distribution = SAMPLE_DISTRIBUTION;
    // Stands for drive D: and has to exist first, as it is also the directory the installer runs
    // in.
    fs::create_directories(dir / "hd");
    for (int n = 1; n <= 3; ++n) {
        std::string label = "DEVKIT " + std::to_string(n);
        fs::path image = dir / ("disk" + std::to_string(n) + ".img");
        make_image(image, 360, label);
        // The option -s copies directories with their contents and -m keeps the modification
        // times, on which the stamp check below depends.
        std::vector<std::string> argv = {"mcopy", "-s", "-m", "-i", image.string()};
        // Passes the folder's entries one by one, so that they land in the image's root and not in
        // a folder named after the disk.
        for (const auto& entry : fs::directory_iterator(distribution / label)) argv.push_back(entry.path().string());
        argv.push_back("::");
        run_tool(argv);
    }
    fs::path floppy = dir / "floppy";
    insert_disk(floppy, dir / "disk1.img");
    SessionOptions options;
    options.directory = dir / "hd";
    options.environment = {{"QUILLNET_DRIVE_A", floppy.string()}, {"QUILLNET_DRIVE_D", (dir / "hd").string()}};
    Session session({}, options);
    session.send("D:\\KIT\n\n\ny\n");
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(session.wait_for("Press any key to continue.\n")) << session.transcript();
        insert_disk(floppy, dir / ("disk" + std::to_string(n) + ".img"));
        session.send("x");
    }
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.transcript().substr(session.transcript().size() - 5), "Done\n");

    int copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(distribution)) {
        fs::path relative = fs::relative(entry.path(), distribution);
        // Drops the first component: "DEVKIT 1/LIB/X.LIB" becomes "LIB/X.LIB", its place below the
        // destination.
        relative = relative.lexically_relative(*relative.begin());  // below the disk's folder
        if (!entry.is_regular_file() || relative == "programs.dat" || relative == "question.dat") continue;
        SCOPED_TRACE(relative.string());
        fs::path copy = dir / "hd/KIT" / relative;
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_EQ(read_file(copy), read_file(entry.path()));
        std::time_t original = modification_time(entry.path());
        // An odd second is rounded down: a time of 1001 comes back as 1000.
        EXPECT_EQ(modification_time(copy), original - original % 2);  // DOS keeps two-second steps
        ++copied;
    }
    // Without a fixed count, a distribution folder with no files in it would pass the loop
    // unnoticed.
    EXPECT_EQ(copied, 8);
}

}  // namespace

// The FAT12/FAT16 image reader on images made by the real mkfs.fat and
// mtools, and on the same images damaged on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fat_image.h"
#include "install_image_support.h"
#include "test_support.h"

namespace {

// The default block spans ten of the 1024-byte clusters of a 360 KB disk, so a single call has to
// cross cluster borders.
constexpr std::size_t block_size = 10240;

struct ReadOutcome {
    std::string bytes;    // everything delivered before the end or the failure
    // Stays empty when the read reached the end of the file. "not found" comes from read_whole
    // itself, when the lookup gives no entry.
    std::string failure;
};

// Reads the file at `dos_path` to its end in blocks of `block` bytes.
ReadOutcome read_whole(FatImage image, const std::string& dos_path, std::size_t block = block_size) {
    // The lookup has to come before open_fat_file, because the image is moved away there.
    std::optional<FatEntry> entry = find_fat_entry(image, dos_path);
    if (!entry) return {"", "not found"};
    FatFile file = open_fat_file(std::move(image), *entry);
    ReadOutcome outcome;
    std::vector<char> buffer(block);
    for (;;) {
        FatRead read = read_fat_file(file, buffer);
        EXPECT_LE(read.count, block);
        if (!read.failure.empty()) {
            // A failing call has to deliver nothing. Data ahead of the damage counts only if an
            // earlier call returned it.
            EXPECT_EQ(read.count, 0u);
            outcome.failure = read.failure;
            return outcome;
        }
        // A count of zero without a failure is the end of the file, so an empty file leaves the
        // loop on the first pass with no bytes.
        if (read.count == 0) return outcome;
        outcome.bytes.append(buffer.data(), read.count);
    }
}

// Opens the image anew on each call, so a patch made to the image file between two calls is seen
// by the second.
ReadOutcome read_whole(const std::filesystem::path& image_path, const std::string& dos_path,
                       std::size_t block = block_size) {
    return read_whole(open_fat_image(image_path), dos_path, block);
}

// The image's bytes held in memory, as the fuzz target reads them.
FatImage image_in_memory(const std::string& bytes) {
    // The length goes along with the pointer, so zero bytes in the image do not end it. The tests
    // keep `bytes` alive for as long as they use the image.
    return fat_image_of_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Packs the years since 1980 from bit 9 up, the month from bit 5 and the day from bit 0:
// 1994-03-17 gives 14 << 9 | 3 << 5 | 17 = 0x1C71. Years before 1980 have no such form.
std::uint16_t dos_date(int year, int month, int day) { return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day); }
// Seconds are stored halved to fit five bits: 09:41:58 gives 9 << 11 | 41 << 5 | 29 = 0x4D3D. An
// odd second is rounded down, so 59 comes back as 58.
std::uint16_t dos_time(int hour, int minute, int second) { return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2); }

// The offset in the image of the root directory entry whose 11-byte name is
// `name11`.
std::uint64_t root_entry_offset(const std::filesystem::path& image_path, const std::string& name11) {
    FatImage image = open_fat_image(image_path);
    std::string root = read_file(image_path).substr(image.geometry.root_offset, image.geometry.root_entries * 32);
    // Steps by whole 32-byte entries, so a name is not matched in the middle of one. `name11` must
    // have exactly 11 characters, padded with blanks and without a dot, because the stored bytes
    // are compared with the whole string.
    std::size_t at = 0;
    while (at < root.size() && root.compare(at, 11, name11) != 0) at += 32;
    // Throws instead of returning some offset, because the callers patch the image at the result.
    if (at >= root.size()) throw std::runtime_error("no root entry " + name11);
    return image.geometry.root_offset + at;
}

// Lowest byte first, as FAT structures store their numbers: little_endian(256, 2) gives 00 01.
// Higher bytes that do not fit are dropped. `bytes` must not exceed 4, since shifting a 32-bit
// value by 32 is undefined.
std::vector<std::uint8_t> little_endian(std::uint32_t value, int bytes) {
    std::vector<std::uint8_t> result;
    for (int i = 0; i < bytes; ++i) result.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return result;
}

// One disk format: what make_image is given, and the table width the reader has to work out from
// the result.
struct MediumCase {
    const char* name;
    int kilobytes;
    // 0 leaves the width to mkfs.fat; 12 or 16 forces it.
    int fat_bits;
    bool fat16;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// a dump of the struct's bytes.
void PrintTo(const MediumCase& medium, std::ostream* out) { *out << medium.name; }

class EveryMedium : public ::testing::TestWithParam<MediumCase> {};

TEST_P(EveryMedium, LabelFilesInSubdirectoriesDataAndStamps) {
    const MediumCase& medium = GetParam();
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, medium.kilobytes, "DEVKIT 1", medium.fat_bits);
    std::string readme = "Quillnet development kit\r\n";
    std::string big = patterned_bytes(150000, 7);
    // The stamps have even seconds, because a directory entry counts time in steps of two. An odd
    // second could not come back unchanged in the comparisons below.
    write_stamped_file(dir / "readme", readme, "1994-03-17 09:41:58");
    write_stamped_file(dir / "big", big, "2001-12-31 23:59:30");
    write_stamped_file(dir / "empty", "", "1988-01-02 00:00:00");
    // The parent has to exist before mmd can make DEEP inside it.
    make_image_directory(image, "SUB");
    make_image_directory(image, "SUB/DEEP");
    copy_to_image(image, dir / "readme", "README.TXT");
    copy_to_image(image, dir / "big", "SUB/BIG.BIN");
    copy_to_image(image, dir / "empty", "SUB/DEEP/EMPTY.DAT");

    FatImage opened = open_fat_image(image);
    ASSERT_TRUE(opened.usable);
    EXPECT_EQ(opened.geometry.fat16, medium.fat16);
    EXPECT_EQ(fat_volume_label(opened), "DEVKIT 1");

    // The three reads vary the spelling as well: lower case, a leading backslash with mixed case,
    // and forward slashes all have to lead to the same upper-case names on the disk.
    ReadOutcome read = read_whole(image, "readme.txt");
    EXPECT_EQ(read.failure, "");
    EXPECT_EQ(read.bytes, readme);
    read = read_whole(image, "\\Sub\\big.BIN");
    EXPECT_EQ(read.failure, "");
    // Compared inside EXPECT_TRUE, so that a mismatch prints the size and not 150000 bytes of
    // data.
    EXPECT_TRUE(read.bytes == big) << "BIG.BIN differs, " << read.bytes.size() << " bytes read";
    // Makes sure the file really exercises the chain: with 1024-byte clusters 150000 / 1024 = 146
    // clusters, and with 4096-byte ones still 36.
    EXPECT_GT(big.size() / opened.geometry.cluster_bytes, 30u);
    read = read_whole(image, "sub/deep/empty.dat");
    EXPECT_EQ(read.failure, "");
    EXPECT_EQ(read.bytes, "");

    std::optional<FatEntry> entry = find_fat_entry(opened, "README.TXT");
    // Stops the test here if the lookup failed, since the next lines dereference the optional.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "README.TXT");
    EXPECT_EQ(entry->dos_date, dos_date(1994, 3, 17));
    EXPECT_EQ(entry->dos_time, dos_time(9, 41, 58));
    EXPECT_EQ(fat_entry_time(*entry), local_time_of("1994-03-17 09:41:58"));
    entry = find_fat_entry(opened, "SUB/BIG.BIN");
    ASSERT_TRUE(entry);
    EXPECT_EQ(fat_entry_time(*entry), local_time_of("2001-12-31 23:59:30"));
    entry = find_fat_entry(opened, "sub/deep/EMPTY.dat");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, 0u);
    EXPECT_EQ(fat_entry_time(*entry), local_time_of("1988-01-02 00:00:00"));
    entry = find_fat_entry(opened, "sub/deep");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->is_directory);
}

// The last argument turns the case name into part of the test name, so the names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FatImage, EveryMedium,
                         ::testing::Values(MediumCase{"Fat12_360K", 360, 0, false},
                                           MediumCase{"Fat12_720K", 720, 0, false},
                                           MediumCase{"Fat12_1440K", 1440, 12, false},
                                           MediumCase{"Fat16_16M", 16384, 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatImageGeometry, TheClusterCountAloneDecidesTheTableWidth) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 16384, {}, 16);
    // One sector per cluster and a table large enough for any FAT16 count;
    // then only the total sector count changes between the cases.
    patch_image(image, 13, {1});
    // 256 sectors of 512 bytes hold 65536 two-byte entries. That covers the highest cluster number
    // of the largest FAT16 disk, 65524 + 1, so the table size never becomes the reason for a
    // rejection.
    patch_image(image, 22, little_endian(256, 2));
    std::string boot = read_file(image).substr(0, 512);
    // The casts to unsigned bytes matter where char is signed: a byte from 0x80 up would otherwise
    // extend its sign into the upper bits.
    std::uint32_t reserved = static_cast<std::uint8_t>(boot[14]) | static_cast<std::uint8_t>(boot[15]) << 8;
    // The data area begins after the reserved sectors, two tables of 256 sectors and a root
    // directory of 512 entries of 32 bytes, which is 32 sectors: reserved + 544 in total.
    std::uint32_t data_sector = reserved + 2 * 256 + 512 * 32 / 512;
    struct Case {
        std::uint32_t clusters;
        bool usable;
        bool fat16;
    };
    // The cases sit on both sides of the two limits: 4084 is the last FAT12 count and 65524 the
    // last FAT16 count. The image file stays 16 MB, although 65524 clusters of 512 bytes would
    // take about 32 MB, so `usable` must not depend on the data being present.
    for (const Case& c : {Case{4084, true, false}, Case{4085, true, true}, Case{65524, true, true},
                          Case{65525, false, false}}) {
        SCOPED_TRACE(c.clusters);
        std::uint32_t total = data_sector + c.clusters;
        // The total goes into the 16-bit field at 19 if it fits, otherwise into the 32-bit field
        // at 32, and the unused one is set to 0. With 4085 clusters the first is used; with 65524
        // the 544 sectors ahead of the data push the total past 0xFFFF.
        patch_image(image, 19, little_endian(total <= 0xFFFF ? total : 0, 2));
        patch_image(image, 32, little_endian(total <= 0xFFFF ? 0 : total, 4));
        FatImage opened = open_fat_image(image);
        EXPECT_EQ(opened.usable, c.usable);
        if (c.usable) {
            EXPECT_EQ(opened.geometry.cluster_count, c.clusters);
            EXPECT_EQ(opened.geometry.fat16, c.fat16);
        }
    }
}

TEST(FatImageStamp, IsLocalTimeOfTheHostZoneWithItsSummerTime) {
    // A zone away from UTC, with summer time from April to October, written
    // as a rule so that no zone database is needed.
    const char* saved = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer hold the old value once setenv has
    // run.
    std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "EST5EDT,M4.1.0,M10.5.0", 1);
    tzset();
    struct Case {
        std::uint16_t date, time;
        std::time_t utc;
    };
    // The first case is 09:41:58 in winter, thus 14:41:58 UTC; the second is 12:00 in summer, thus
    // 16:00 UTC. The third is the earliest date the format can hold.
    for (const Case& c : {Case{dos_date(1994, 3, 17), dos_time(9, 41, 58), 763915318},  // winter, UTC-5
                          Case{dos_date(2001, 7, 1), dos_time(12, 0, 0), 994003200},    // summer, UTC-4
                          Case{dos_date(1980, 1, 1), 0, 315550800}}) {
        SCOPED_TRACE(c.utc);
        FatEntry entry;
        entry.dos_date = c.date;
        entry.dos_time = c.time;
        EXPECT_EQ(fat_entry_time(entry), c.utc);
    }
    // Puts the zone back for the tests that run later in this process. The checks above are
    // EXPECTs for that reason too: an ASSERT would return early and leave the changed zone in
    // place.
    if (saved != nullptr) setenv("TZ", previous.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(FatImageLabel, IsReportedInTheDosFormOrIsMissing) {
    struct Case {
        std::optional<std::string> written;
        std::optional<std::string> reported;
    };
    // The label is kept as 11 characters padded with blanks. "DEVKIT 1 A" splits into "DEVKIT 1"
    // and " A ", and dropping the trailing blank gives "DEVKIT 1. A".
    const Case cases[] = {
        {"DEVKIT 1", "DEVKIT 1"},           // eight characters: no dot
        {"QUILLNETKIT", "QUILLNET.KIT"},    // eleven: a dot after the eighth
        {"DEVKIT 1 A", "DEVKIT 1. A"},      // blanks inside are kept
        {"KIT 2", "KIT 2"},                 // trailing blanks dropped
        {"devkit 1", "devkit 1"},           // stored as written, lower case too
        {std::nullopt, std::nullopt},       // boot sector's "NO NAME" only
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.value_or("(none)"));
        auto image = dir / "disk.img";
        make_image(image, 360, c.written);
        EXPECT_EQ(fat_volume_label(open_fat_image(image)), c.reported);
    }
}

TEST(FatImageLabel, SkipsLongNameEntriesBeforeItAndIgnoresADeletedLabel) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 1440);
    write_file(dir / "Long File Name.txt", "x");
    // Copied before the label is set, so that the long-name entries take the earlier places in the
    // root directory.
    copy_to_image(image, dir / "Long File Name.txt", "Long File Name.txt");
    run_tool({"mlabel", "-i", image.string(), "::DEVKIT 3"});  // lands after the long-name entries
    EXPECT_EQ(fat_volume_label(open_fat_image(image)), "DEVKIT 3");

    make_image(image, 360, "OLD 1");
    // E5h in the first byte of an entry marks it as deleted. The other bytes of the label remain,
    // so a reader that looked only at the attribute would still report it.
    patch_image(image, root_entry_offset(image, "OLD 1      "), {0xE5});
    EXPECT_EQ(fat_volume_label(open_fat_image(image)), std::nullopt);
}

TEST(FatImageFind, MatchesShortNamesOnlyAndSkipsDeletedEntriesAndTheLabel) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 720, "DEVKIT 1");
    write_file(dir / "Long File Name.txt", "long");
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");
    // A file whose bytes look like a directory entry named X: no path
    // leads through a file, whatever it holds.
    write_file(dir / "c", "X          \x20" + std::string(20, '\0'));
    copy_to_image(image, dir / "Long File Name.txt", "Long File Name.txt");
    copy_to_image(image, dir / "c", "C.TXT");
    copy_to_image(image, dir / "a", "A.TXT");
    copy_to_image(image, dir / "b", "B.TXT");
    make_image_directory(image, "SUB");
    run_tool({"mdel", "-i", image.string(), "::A.TXT"});

    FatImage opened = open_fat_image(image);
    // The names that must fail include some that a careless conversion to 8.3 would make match:
    // cutting "B.TXTX" to three letters after the dot would find B.TXT. The empty path, "." and
    // ".." give no entry either.
    const std::pair<const char*, bool> lookups[] = {
        {"LONGFI~1.TXT", true},  {"longfi~1.txt", true}, {"Long File Name.txt", false},
        {"B.TXT", true},         {"/b.txt", true},       {"A.TXT", false},  // deleted
        {"DEVKIT 1", false},                                                // the label
        {"B.TXT/X", false},      {"C.TXT/X", false},     {"SUB/B.TXT", false},   {"NOPE.TXT", false},
        {"BIGFILENAME.TXT", false}, {"B.TXTX", false},   {"A.B.C", false},
        {"", false},             {".", false},           {"SUB/..", false},
    };
    for (const auto& [path, found] : lookups) {
        SCOPED_TRACE(path);
        EXPECT_EQ(find_fat_entry(opened, path).has_value(), found);
    }
    EXPECT_EQ(read_whole(image, "B.TXT").bytes, "second");

    // A live name whose first byte really is E5h is stored as 05h; the
    // deleted A.TXT, marked E5h, now looks the same but is never found.
    patch_image(image, root_entry_offset(image, "B       TXT"), {0x05});
    // The content tells the two entries apart: "second" is B.TXT, while the deleted A.TXT held
    // "first".
    EXPECT_EQ(read_whole(image, "\xE5.TXT").bytes, "second");
}

TEST(FatImageRead, FollowsAFragmentedChainInAnyBlockSize) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 360);
    std::string fragmented = patterned_bytes(40000, 3);
    write_file(dir / "a", patterned_bytes(20000, 1));
    write_file(dir / "b", patterned_bytes(5000, 2));
    write_file(dir / "c", fragmented);
    copy_to_image(image, dir / "a", "A.BIN");
    copy_to_image(image, dir / "b", "B.BIN");
    // With 1024-byte clusters A.BIN frees 20 clusters, and the 5 of B.BIN stay behind them. C.BIN
    // needs 40, so it cannot fit into the hole.
    run_tool({"mdel", "-i", image.string(), "::A.BIN"});
    copy_to_image(image, dir / "c", "C.BIN");  // fills the hole A.BIN left, then goes on after B.BIN

    FatImage opened = open_fat_image(image);
    std::optional<FatEntry> c = find_fat_entry(opened, "C.BIN");
    ASSERT_TRUE(c);
    // Cluster first + 19 is the last one of the hole, so its link must jump over B.BIN and not
    // lead to first + 20. Without this check the test could pass on a contiguous file.
    EXPECT_NE(fat_entry_of(image, opened.geometry.fat_offset, false, c->first_cluster + 19), c->first_cluster + 20)
        << "chain is not fragmented";
    // The sizes cover a single byte, a size that does not line up with clusters, exactly one
    // cluster, several clusters, and more than the whole file of 40000 bytes.
    for (std::size_t block : {std::size_t{1}, std::size_t{777}, std::size_t{1024}, block_size, std::size_t{65536}}) {
        SCOPED_TRACE(block);
        ReadOutcome read = read_whole(image, "C.BIN", block);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(read.bytes == fragmented);
    }
}

// A file filling every cluster of the disk, so that it ends in the highest
// one, is read whole.
TEST(FatImageRead, AFileFillingTheDiskEndsInItsLastCluster) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 360);
    FatGeometry geometry = open_fat_image(image).geometry;
    // One factor is widened first, so the product is computed as size_t.
    std::string full = patterned_bytes(std::size_t{geometry.cluster_count} * geometry.cluster_bytes, 5);
    write_file(dir / "full", full);
    copy_to_image(image, dir / "full", "FULL.BIN");

    FatImage opened = open_fat_image(image);
    // Clusters are numbered from 2, so a file that starts there and takes cluster_count clusters
    // ends in number cluster_count + 1. A bound one too low in the reader would report that last
    // link as leaving the disk.
    EXPECT_EQ(find_fat_entry(opened, "FULL.BIN")->first_cluster, 2u);
    ReadOutcome read = read_whole(image, "FULL.BIN");
    EXPECT_EQ(read.failure, "");
    EXPECT_TRUE(read.bytes == full) << read.bytes.size() << " of " << full.size() << " bytes read";
}

// A subdirectory of 40 files spans two clusters of 32 entries: the files in
// its second cluster are found too.
TEST(FatImageFind, LooksIntoEveryClusterOfASubdirectory) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 360);
    make_image_directory(image, "SUB");
    // One mcopy command takes the 40 source files, followed by the target directory as its last
    // argument.
    std::vector<std::string> copy = {"mcopy", "-i", image.string()};
    for (int i = 1; i <= 40; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        // Each file holds its own name, so a lookup that lands on a wrong entry shows in the bytes
        // read.
        write_file(dir / name, name);
        copy.push_back((dir / name).string());
    }
    copy.push_back("::SUB");
    run_tool(copy);

    FatImage opened = open_fat_image(image);
    // 1024 / 32 = 32 entries per cluster, of which "." and ".." take two. F30.TXT is thus the last
    // file in the first cluster and F31.TXT the first in the second, which is why both are looked
    // up below.
    ASSERT_EQ(opened.geometry.cluster_bytes, 1024u);
    for (const char* name : {"F1.TXT", "F30.TXT", "F31.TXT", "F40.TXT"}) {
        ReadOutcome read = read_whole(image, std::string("SUB\\") + name);
        EXPECT_EQ(read.failure, "") << name;
        EXPECT_EQ(read.bytes, name);
    }
}

// A 360 KB disk with a 60000-byte file in 59 clusters, damaged by `damage`.
class FatImageDamaged : public ::testing::Test {
protected:
    // The geometry and the first cluster are taken while the image is still sound, because the
    // tests need them to place damage after which the image may no longer open. BIG.BIN goes onto
    // an empty disk first, so its clusters follow one another and first + n is its cluster n + 1.
    void SetUp() override {
        make_image(image, 360, "DEVKIT 1");
        write_file(dir / "big", content);
        write_file(dir / "small", "small file");
        copy_to_image(image, dir / "big", "BIG.BIN");
        copy_to_image(image, dir / "small", "SMALL.TXT");
        FatImage opened = open_fat_image(image);
        geometry = opened.geometry;
        first = find_fat_entry(opened, "BIG.BIN")->first_cluster;
    }

    // The read must fail with `failure`, after delivering only true bytes.
    void expect_read_failure(const std::string& failure) {
        ReadOutcome read = read_whole(image, "BIG.BIN");
        EXPECT_EQ(read.failure, failure);
        // Strictly less: a read that delivered the whole content and failed only afterwards does
        // not pass.
        EXPECT_LT(read.bytes.size(), content.size());
        // What was delivered must be a prefix of the content. For a looping chain this means that
        // data from a cluster visited twice must not be handed out.
        EXPECT_TRUE(content.compare(0, read.bytes.size(), read.bytes) == 0) << "wrong bytes delivered";
    }

    ScratchDir dir;
    // Built from `dir`, so it has to be declared after it.
    std::filesystem::path image = dir / "disk.img";
    std::string content = patterned_bytes(60000, 11);
    FatGeometry geometry;
    std::uint32_t first = 0;
};

TEST_F(FatImageDamaged, BrokenChainsFailWithTheirReason) {
    struct Case {
        const char* what;
        std::uint32_t value;  // put into the chain's 11th link
        const char* failure;
    };
    // Valid links run from 2 to cluster_count + 1, so cluster_count + 2 is the first number past
    // the end. 0 counts as an early end, but 1 as a link off the disk.
    const Case cases[] = {
        {"loop back", first + 3, "Damaged disk: the file's cluster chain loops"},
        {"loop to itself", first + 10, "Damaged disk: the file's cluster chain loops"},
        {"past the end", geometry.cluster_count + 2, "Damaged disk: the file's cluster chain leaves the disk"},
        {"reserved value", 0xFF0, "Damaged disk: the file's cluster chain leaves the disk"},
        {"reserved cluster 1", 1, "Damaged disk: the file's cluster chain leaves the disk"},
        {"end mark", 0xFFF, "Damaged disk: the file's cluster chain ends before the end of the file"},
        {"free cluster", 0, "Damaged disk: the file's cluster chain ends before the end of the file"},
        {"bad cluster", 0xFF7, "Damaged disk: the file's cluster chain runs into a cluster marked bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cluster first + 10 is the 11th of the file. Each case overwrites the same entry, so
        // nothing has to be restored in between.
        set_fat_entry(image, geometry.fat_offset, false, first + 10, c.value);
        expect_read_failure(c.failure);
        // The damage is confined to one chain, so a file with its own chain must still read whole.
        EXPECT_EQ(read_whole(image, "SMALL.TXT").bytes, "small file");
    }
}

TEST(FatImageDamaged16, ChainMarksAreSixteenBitValues) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 16384, {}, 16);
    std::string content = patterned_bytes(60000, 12);
    write_file(dir / "big", content);
    copy_to_image(image, dir / "big", "BIG.BIN");
    FatImage opened = open_fat_image(image);
    ASSERT_TRUE(opened.geometry.fat16);
    std::uint32_t first = find_fat_entry(opened, "BIG.BIN")->first_cluster;
    std::uint32_t link = first + 10;
    std::uint32_t kept = fat_entry_of(image, opened.geometry.fat_offset, true, link);
    // The marks are the FAT12 ones widened to 16 bits: FFF7h for a bad cluster and FFF8h to FFFFh
    // for the end. Both ends of that last range are tried.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xFFF7, "Damaged disk: the file's cluster chain runs into a cluster marked bad"},
        {0xFFF8, "Damaged disk: the file's cluster chain ends before the end of the file"},
        {0xFFFF, "Damaged disk: the file's cluster chain ends before the end of the file"},
        {0xFFF0, "Damaged disk: the file's cluster chain leaves the disk"},
        {opened.geometry.cluster_count + 2, "Damaged disk: the file's cluster chain leaves the disk"},
        {first + 3, "Damaged disk: the file's cluster chain loops"},
    };
    for (const auto& [value, failure] : cases) {
        SCOPED_TRACE(value);
        set_fat_entry(image, opened.geometry.fat_offset, true, link, value);
        ReadOutcome read = read_whole(image, "BIG.BIN");
        EXPECT_EQ(read.failure, failure);
        EXPECT_TRUE(content.compare(0, read.bytes.size(), read.bytes) == 0) << "wrong bytes delivered";
    }
    // With the old link back the file reads whole again, which shows that the failures came from
    // this one entry.
    set_fat_entry(image, opened.geometry.fat_offset, true, link, kept);
    EXPECT_TRUE(read_whole(image, "BIG.BIN").bytes == content);
}

TEST_F(FatImageDamaged, EntryPointingOffTheDiskOrLongerThanItsChainFails) {
    std::uint64_t entry = root_entry_offset(image, "BIG     BIN");
    // The size is at offset 28 of the entry. 200000 bytes are far more than the 59 clusters hold,
    // 59 * 1024 = 60416.
    patch_image(image, entry + 28, little_endian(200000, 4));
    // Five blocks of 10240 bytes arrive, 51200 in all, and the sixth meets the end of the chain.
    // It must return none of the bytes it could still gather, or the total would exceed the 60000
    // of the content.
    expect_read_failure("Damaged disk: the file's cluster chain ends before the end of the file");
    // The first cluster is at offset 26. The size of 200000 stays in place for this case and the
    // next.
    patch_image(image, entry + 26, little_endian(0xFF0, 2));
    expect_read_failure("Damaged disk: the file's cluster chain leaves the disk");
    // First cluster 0 means that the file has no chain, which contradicts a size above zero.
    patch_image(image, entry + 26, little_endian(0, 2));
    expect_read_failure("Damaged disk: the file's cluster chain ends before the end of the file");
}

TEST_F(FatImageDamaged, FailedReadKeepsFailing) {
    set_fat_entry(image, geometry.fat_offset, false, first + 10, first);
    FatImage opened = open_fat_image(image);
    FatEntry entry = *find_fat_entry(opened, "BIG.BIN");
    FatFile file = open_fat_file(std::move(opened), entry);
    std::vector<char> buffer(block_size);
    std::string failure;
    // Six blocks would cover the whole file, so 20 rounds are ample. The limit keeps the test from
    // running forever if the loop is not noticed.
    for (int i = 0; i < 20 && failure.empty(); ++i) failure = read_fat_file(file, buffer).failure;
    EXPECT_EQ(failure, "Damaged disk: the file's cluster chain loops");
    // The failure has to stick to the opened file: a further call repeats the reason and does not
    // resume at some later cluster.
    FatRead again = read_fat_file(file, buffer);
    EXPECT_EQ(again.count, 0u);
    EXPECT_EQ(again.failure, failure);
}

TEST_F(FatImageDamaged, CutShortInTheDataReadsWhatIsThereAndFailsAfter) {
    // The data area starts with cluster 2, hence first - 2. The cut leaves 20 whole clusters of
    // BIG.BIN and 100 bytes of the next, 20580 bytes, so two blocks of 10240 can be read and the
    // third fails.
    std::filesystem::resize_file(image, geometry.data_offset + (first - 2 + 20) * geometry.cluster_bytes + 100);
    expect_read_failure("Damaged disk: the file's data lies beyond the end of the image");
    EXPECT_EQ(fat_volume_label(open_fat_image(image)), "DEVKIT 1");

    std::filesystem::resize_file(image, geometry.data_offset);  // tables and root directory only
    EXPECT_EQ(fat_volume_label(open_fat_image(image)), "DEVKIT 1");
    // The entry is still found, since the root directory lies ahead of the data. Only the read
    // fails.
    EXPECT_EQ(read_whole(image, "SMALL.TXT").failure, "Damaged disk: the file's data lies beyond the end of the image");
}

TEST_F(FatImageDamaged, CutIntoItsTablesIsADiskWithoutLabelAndFiles) {
    // The sizes go downwards, because resize_file would fill a grown file with zeros. The first
    // leaves three whole root entries, 3 * 32 = 96 bytes, and yet a root directory that is not
    // complete must give neither label nor files.
    for (std::uint64_t size : {geometry.root_offset + 100, geometry.fat_offset + 1, std::uint64_t{512},
                               std::uint64_t{100}, std::uint64_t{0}}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(image, size);
        FatImage opened = open_fat_image(image);
        EXPECT_EQ(fat_volume_label(opened), std::nullopt);
        EXPECT_FALSE(find_fat_entry(opened, "SMALL.TXT"));
    }
}

TEST(FatImageUnusable, ForeignFilesAndPathsAreDisksWithoutLabelAndFiles) {
    ScratchDir dir;
    // 368640 = 360 * 1024, the size of a real 360 KB disk, so the size alone cannot give it away.
    write_file(dir / "text.img", std::string(368640, 'x'));
    make_image(dir / "fat32.img", 40000, "DEVKIT 1", 32);
    // A sound FAT12 disk but for its media byte, which no FAT disk carries.
    make_image(dir / "media.img", 360, "DEVKIT 1");
    patch_image(dir / "media.img", 21, {0x12});
    std::filesystem::create_directory(dir / "folder");
    // Opening a FIFO for reading normally waits for a writer. None comes here, so an open that
    // blocks would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"text.img", "fat32.img", "media.img", "folder", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        FatImage image = open_fat_image(dir / name);
        EXPECT_FALSE(image.usable);
        EXPECT_EQ(fat_volume_label(image), std::nullopt);
        EXPECT_FALSE(find_fat_entry(image, "README.TXT"));
    }
}

TEST(FatImageDevice, ReadsABlockDeviceHoldingTheDisk) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 720, "DEVKIT 2");
    std::string content = patterned_bytes(50000, 9);
    write_file(dir / "lib", content);
    make_image_directory(image, "LIB");
    copy_to_image(image, dir / "lib", "LIB/FILE.LIB");
    // Declared after `dir` and therefore destroyed before it: the device is detached before the
    // scratch directory goes away.
    LoopDevice device(image);
    if (device.path().empty()) GTEST_SKIP() << "no loop device available";
    struct stat status {};
    ASSERT_EQ(stat(device.path().c_str(), &status), 0);
    // Linux reports a size of 0 in stat for a block device, so a reader that took the image length
    // from there would see an empty disk.
    ASSERT_TRUE(S_ISBLK(status.st_mode));
    EXPECT_EQ(fat_volume_label(open_fat_image(device.path())), "DEVKIT 2");
    ReadOutcome read = read_whole(device.path(), "lib\\file.lib");
    EXPECT_EQ(read.failure, "");
    EXPECT_TRUE(read.bytes == content);
}

TEST(FatImageDirectory, LoopingSubdirectoryChainEndsTheLookup) {
    ScratchDir dir;
    auto image = dir / "disk.img";
    make_image(image, 360);
    make_image_directory(image, "SUB");
    write_file(dir / "f", "in sub");
    copy_to_image(image, dir / "f", "SUB/F.TXT");
    FatImage opened = open_fat_image(image);
    std::uint32_t sub = find_fat_entry(opened, "SUB")->first_cluster;
    // Fill the rest of the first cluster with live entries so the lookup has
    // to follow the chain, which now leads back to its start.
    std::vector<std::uint8_t> filler(opened.geometry.cluster_bytes - 96, 'Q');
    patch_image(image, opened.geometry.data_offset + (sub - 2) * opened.geometry.cluster_bytes + 96, filler);
    set_fat_entry(image, opened.geometry.fat_offset, false, sub, sub);
    // The check is also that the call returns at all: the cluster's link leads to itself.
    EXPECT_FALSE(find_fat_entry(open_fat_image(image), "SUB/NOPE.TXT"));
    // F.TXT stands in the first cluster ahead of the filler, so it is found before the loop
    // matters.
    EXPECT_EQ(read_whole(image, "SUB/F.TXT").bytes, "in sub");
}

// The image read from its file and from its bytes in memory gives the same.
TEST(FatImageRobustness, RandomlyDamagedTablesAndDirectoriesNeverCrashOrOverRead) {
    ScratchDir dir;
    auto pristine = dir / "pristine.img";
    make_image(pristine, 360, "DEVKIT 1");
    make_image_directory(pristine, "SUB");
    write_file(dir / "big", patterned_bytes(30000, 5));
    write_file(dir / "small", "small");
    copy_to_image(pristine, dir / "big", "SUB/BIG.BIN");
    copy_to_image(pristine, dir / "small", "SMALL.TXT");
    std::string original = read_file(pristine);
    FatGeometry geometry = open_fat_image(pristine).geometry;
    // Damage falls only below this offset. Hits in file data would change the bytes read but put
    // no strain on the parsing.
    std::size_t metadata = geometry.data_offset + 2 * geometry.cluster_bytes;  // tables, root, SUB

    auto image = dir / "damaged.img";
    // A fixed start value makes the damage the same on each run, so the round number in a message
    // is enough to repeat a failure.
    std::uint32_t state = 12345;
    // The comma expression advances the state and then returns it without its lowest eight bits,
    // which repeat in short cycles in this kind of generator.
    auto next_random = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int round = 0; round < 300; ++round) {
        // Starts from the undamaged bytes in each round, so damage does not pile up. One to eight
        // bytes are then overwritten.
        std::string damaged = original;
        for (int flips = 1 + next_random() % 8; flips > 0; --flips)
            damaged[next_random() % metadata] = static_cast<char>(next_random());
        write_file(image, damaged);
        EXPECT_EQ(fat_volume_label(image_in_memory(damaged)), fat_volume_label(open_fat_image(image))) << "round " << round;
        for (const char* path : {"SUB/BIG.BIN", "SMALL.TXT"}) {
            FatImage opened = open_fat_image(image);
            std::optional<FatEntry> entry = find_fat_entry(opened, path);
            EXPECT_EQ(bool(find_fat_entry(image_in_memory(damaged), path)), bool(entry)) << "round " << round;
            // Damage may well remove the file from view. What counts is that both ways of reading
            // agree on it, as checked just before.
            if (!entry) continue;
            ReadOutcome read = read_whole(image, path);
            // However the chain was damaged, a read must not deliver more than the size in the
            // entry, which may itself be damaged.
            EXPECT_LE(read.bytes.size(), entry->size) << "round " << round;
            ReadOutcome in_memory = read_whole(image_in_memory(damaged), path);
            EXPECT_TRUE(in_memory.bytes == read.bytes && in_memory.failure == read.failure) << "round " << round;
        }
    }
}

}  // namespace

// A folder of the host as a drive's medium. A path is walked from the
// drive's root one directory descriptor at a time; no link below the root is
// followed except within the destination's own path. Each directory's
// listing, needed for the case-blind match of a name that is not there as
// written, is kept while the directory does not change.
#pragma once

#include "media.h"

#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>

namespace dos {

class FolderMedium final : public Medium {
public:
    FolderMedium();
    ~FolderMedium() override;
    FolderMedium(const FolderMedium&) = delete;
    FolderMedium& operator=(const FolderMedium&) = delete;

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
    void forget_walked() override;

    // Moves as much as it can of the rest of the open file `from` to `to`
    // inside the kernel; true when it reached the end. Whatever is left
    // (all of it where the kernel cannot, or from a failure on) goes on in
    // blocks, which then meet the failure themselves and tell a failed read
    // from a failed write.
    bool copy_in_kernel(int from, int to);

    // Copies get a name of their own from the start, as where the file
    // system cannot make nameless files.
    void use_named_copies();

    // The names of one directory by their upper-case form: a name of that
    // form and how many there are.
    struct Listing {
        timespec modified{};
        std::unordered_map<std::string, std::pair<std::string, int>> by_upper;
    };
    // A copy being written. Where the file system allows, it has no name
    // until it is complete (so nothing of it can be left behind, whatever
    // ends the program); else it has a name of its own beside the target.
    struct Replacement {
        int directory = -1;
        std::string new_name;  // empty while the copy has no name
        std::string target;
        bool target_is_new = false;
        std::optional<struct stat> kept;  // the target's mode and owner, which the copy takes
    };
    struct Spot;

private:
    const Listing* listing_of(int directory);
    void note_change(int directory, const std::string& new_name);
    std::string matching_name(int directory, const std::string& part, bool& there);
    Result<int> open_parent(const Place& place);
    Result<Spot> find_spot(const Place& place);
    std::string fresh_name();
    Result<int> create_named(Replacement& replacement);
    Outcome name_beside(int fd, Replacement& replacement);
    Outcome put_in_place(int fd, Replacement& replacement);
    void end_replacement(int fd);
    Result<int> create_log_anew(int directory, const std::string& name, const struct stat& old);
    bool is_dead_runs_copy(std::string_view name) const;
    void sweep_dead_copies(int directory);

    std::map<std::pair<dev_t, ino_t>, Listing> listings_;
    // Directories walked to lately, by the drive's path and the names below
    // it, so that the files of one folder do not walk the same way again.
    std::map<std::string, int> walked_;
    std::map<int, Replacement> replacements_;
    // Named copies are ".install-PID-START-BOOT-N": the process, when it
    // started, the boot, and a count, so that a later run can tell a dead
    // run's leftovers from a live run's copies.
    std::string name_prefix_;
    std::string boot_;
    std::set<std::pair<dev_t, ino_t>> swept_;  // directories cleared of dead runs' copies
    unsigned replacement_count_ = 0;
    bool proc_links_files_ = false;
    bool links_by_descriptor_ = true;  // until the kernel refuses it
};

}  // namespace dos

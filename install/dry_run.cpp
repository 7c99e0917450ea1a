// The dry run: the files a run without questions would copy, disk by disk,
// each with its size as the disk in the drive gives it, and the disks it
// needs. It only reads: the destination is looked at, never made, and no
// log is opened.
#include "installer.h"

#include <cinttypes>

namespace {

// What the run would say of its destination before copying; false when it
// would refuse it.
bool look_at_destination(Services& services, const Installation& run, std::string& note) {
    if (dos::lies_in_lost_directory(services.disks, run.destination_dir)) {
        services.terminal.show(formatted("\nThe current directory no longer exists, so %s cannot be found.\n",
                                         run.destination_dir.c_str()));
        return false;
    }
    if (run.drive_only) return true;
    auto status = dos::path_status(services.disks, run.destination_dir);
    if (!status) {
        note = " (it does not exist yet and would be made)";
        return true;
    }
    if (status->is_directory) return true;
    services.terminal.show(formatted("'%s is not a directory.", run.destination_dir.c_str()));
    return false;
}

std::optional<char> drive_holding(Services& services, const Installation& run, char disk) {
    for (char drive : run.options.source_drives) {
        auto label = read_volume_label(services, drive);
        if (label && label_names_disk(*label, run.expected_label, disk)) return drive;
    }
    return std::nullopt;
}

struct Totals {
    int files = 0;
    std::uint64_t bytes = 0;
    int unknown = 0;  // on a disk not at hand
    std::string disks;
};

// One line per file: its size, "?" when its disk is not at hand, or why a
// run would not copy it.
void list_file(Services& services, Installation& run, const FileEntry& entry, bool at_hand, Totals& totals) {
    std::string size = "?";
    if (!stays_in_destination(entry.path)) {
        size = "refused";
    } else if (at_hand) {
        auto status = dos::path_status(services.disks, source_path(run, entry));
        if (!status) {
            size = "missing";
        } else if (status->is_directory) {
            size = "no file";
        } else {
            size = formatted("%" PRIu64, status->size);
            ++totals.files;
            totals.bytes += status->size;
        }
    } else {
        ++totals.unknown;
    }
    services.terminal.show(formatted("%12s  %s\n", size.c_str(), entry.path.c_str()));
}

void list_disk(Services& services, Installation& run, char disk, Totals& totals) {
    bool listed = false;
    std::optional<char> drive;
    for (const auto& entry : run.file_table) {
        if (entry.disk != disk || !is_selected(run.selection, entry.flags)) continue;
        if (!listed) {
            drive = drive_holding(services, run, disk);
            if (drive) {
                run.source_drive = *drive;
                services.terminal.show(formatted("\nDisk %c (%s %c), in drive %c:\n", disk, run.expected_label.c_str(),
                                                 disk, *drive));
            } else {
                services.terminal.show(formatted("\nDisk %c (%s %c), not in the source drive now:\n", disk,
                                                 run.expected_label.c_str(), disk));
            }
            totals.disks += formatted(" %c", disk);
            listed = true;
        }
        list_file(services, run, entry, drive.has_value(), totals);
    }
}

}  // namespace

Stage list_dry_run(Services& services, Installation& run) {
    std::string note;
    if (!look_at_destination(services, run, note)) return Stage::refused;
    services.terminal.show(formatted("\nQuillnet Dev Kit would be installed from %c: to %s%s\n", run.source_drive,
                                     run.destination_dir.c_str(), note.c_str()));
    services.terminal.show("A dry run: nothing is written.\n");
    if (run.options.choice != Choice::all) show_selection(services, run);
    Totals totals;
    for (char disk = '1'; disk <= '7'; ++disk) list_disk(services, run, disk, totals);
    services.terminal.show("\nDisks needed:" + (totals.disks.empty() ? std::string(" none") : totals.disks) + "\n");
    services.terminal.show(formatted("%d file%s, %" PRIu64 " bytes", totals.files, totals.files == 1 ? "" : "s",
                                     totals.bytes));
    if (totals.unknown > 0)
        services.terminal.show(formatted(", and %d file%s on disks not at hand", totals.unknown,
                                         totals.unknown == 1 ? "" : "s"));
    services.terminal.show("\n");
    return Stage::declined;
}

// A run of the installer whose answers all come from the command line:
// nothing is asked and no key is waited for. The lists of the first disk are
// read and the chosen groups checked before the destination is made, so a
// run refused for its command line or its kit leaves nothing behind.
#include "installer.h"

namespace {

Stage take_destination(Services& services, Installation& run) {
    const std::string& given = run.options.destination;
    run.destination_dir = given.empty() ? std::string(".") : given;
    run.drive_only = run.destination_dir.size() == 2 && run.destination_dir[1] == ':';
    dos::set_destination(services.disks, run.destination_dir);
    return Stage::go_on;
}

// The drives given are tested as a typed answer is; the one offered is not.
Stage take_source_drives(Services& services, Installation& run) {
    std::vector<char>& drives = run.options.source_drives;
    if (drives.empty()) drives.push_back(offered_source_drive(services));
    int count = dos::logical_drive_count(services.disks);
    for (char letter : drives)
        if (letter > 'A' + count - 1) {
            services.terminal.show(formatted("Invalid drive letter: %c\n", letter));
            return Stage::refused;
        }
    run.source_drive = drives.front();
    return Stage::go_on;
}

std::string known_names(const Installation& run) {
    std::string names;
    for (const auto& question : run.question_table) {
        std::string name = question_name(question.text);
        if (name.empty()) continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    return names.empty() ? "question.dat has no questions" : "the questions are " + names;
}

// What the drives hold, for the message of a disk none of them holds.
std::string drives_hold(Services& services, const Installation& run) {
    std::string held;
    for (char drive : run.options.source_drives) {
        auto label = read_volume_label(services, drive);
        held += formatted("%s%c: holds %s", held.empty() ? "" : ", ", drive,
                          label ? label->c_str() : "no disk with a label");
    }
    return held;
}

}  // namespace

Stage take_chosen_groups(Services& services, Installation& run) {
    switch (run.options.choice) {
    case Choice::ask:
    case Choice::all:
        // As the answer that skips the questions: every file.
        run.selection = 0xFFFFFFFF;
        break;
    case Choice::defaults:
        for (const auto& question : run.question_table)
            if (question.default_answer == 'y' || question.default_answer == 'Y')
                run.selection |= widened_flags(question.flags);
        break;
    case Choice::named:
        for (const std::string& name : run.options.chosen_names) {
            bool known = false;
            for (const auto& question : run.question_table)
                if (question_name(question.text) == name) {
                    run.selection |= widened_flags(question.flags);
                    known = true;
                }
            if (!known) {
                services.terminal.show_error("install: --select: no question is named '" + name + "'; " +
                                             known_names(run) + "\n");
                return Stage::refused;
            }
        }
        break;
    }
    return Stage::go_on;
}

bool label_names_disk(const std::string& label, const std::string& expected, char disk) {
    std::size_t blank = label.find(' ');
    return blank != std::string::npos && blank + 1 < label.size() && label[blank + 1] == disk &&
           label.substr(0, blank) == expected;
}

Stage find_disk(Services& services, Installation& run, char disk) {
    for (char drive : run.options.source_drives) {
        auto label = read_volume_label(services, drive);
        if (label && label_names_disk(*label, run.expected_label, disk)) {
            run.source_drive = drive;
            services.terminal.show(formatted("\nDistribution disk %c is in drive %c:.\n\n", disk, drive));
            return Stage::go_on;
        }
    }
    services.terminal.show(formatted("\nDistribution disk %c (volume label %s %c) is not in the source drive%s: %s.\n",
                                     disk, run.expected_label.c_str(), disk,
                                     run.options.source_drives.size() > 1 ? "s" : "",
                                     drives_hold(services, run).c_str()));
    return Stage::refused;
}

Stage run_unattended(Services& services, Installation& run) {
    for (Stage (*stage)(Services&, Installation&) :
         {take_destination, take_source_drives, read_file_list, read_questions, take_chosen_groups})
        if (Stage ended = stage(services, run); ended != Stage::go_on) return ended;
    if (run.options.dry_run) return list_dry_run(services, run);
    if (Stage ended = settle_destination(services, run); ended != Stage::go_on) return ended;
    print_installed_from(services, run);
    if (run.options.choice != Choice::all) show_selection(services, run);
    if (run.options.debug_mode)
        if (Stage ended = open_log(services, run); ended != Stage::go_on) return ended;
    return install_files(services, run);
}

// The installer in-process against services of the test's own: a scripted
// console and disks held in memory.
#pragma once

#include "install_memory_disk.h"
#include "installer.h"

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

// Disks labelled "NAME 1" to "NAME 7" (KIT unless named) for drive A: and
// a hard disk for D:, the only drives of the kit's services. Each key typed
// puts the next disk of `swaps` into drive A: first, as a user would before
// pressing it.
struct MemoryKit {
    std::map<char, MemoryDisk> disks;
    MemoryDisk hard_disk;
    std::string input;       // what the user types: lines and keys
    std::vector<MemoryDisk*> swaps;
    // Called at each key (counted from 0) before it is taken: what a user
    // could look at, or end the run at, while a disk prompt waits.
    std::function<void(std::size_t)> at_key;
    std::string screen;
    std::string errors;
    Services services;

    explicit MemoryKit(const std::string& name = "KIT") {
        for (char disk = '1'; disk <= '7'; ++disk) disks[disk].disk_label = name + " " + disk;
        hard_disk.disk_label = "HARD DISK";
        dos::attach_medium(services.disks, 'A', &disks['1']);
        dos::attach_medium(services.disks, 'D', &hard_disk);
    }

    void put(char disk, const std::string& path, const std::string& content, long seconds = 0) {
        disks[disk].put(path, content, {seconds, 0});
    }

    // Drive C: holds the hard disk too, so that a relative destination
    // lies in its root.
    void hard_disk_as_c() { dos::attach_medium(services.disks, 'C', &hard_disk); }

    // Runs the installer with these arguments; its exit status.
    int run(const std::vector<std::string>& arguments = {}) {
        std::size_t at = 0;
        std::size_t keys = 0;
        Console& console = services.terminal;
        console.show = [this](std::string_view text) { screen += text; };
        console.show_error = [this](std::string_view text) { errors += text; };
        console.read_line = [this, &at](std::string& line) {
            if (at >= input.size()) return Input::ended;
            std::size_t end = input.find('\n', at);
            line = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? input.size() : end + 1;
            return Input::line;
        };
        console.wait_for_key = [this, &at, &keys] {
            if (at_key) at_key(keys);
            if (at >= input.size()) return false;
            ++at;
            if (keys < swaps.size()) dos::attach_medium(services.disks, 'A', swaps[keys]);
            ++keys;
            return true;
        };
        Installation installation;
        return run_installer(services, installation, arguments);
    }

    // The hard disk's operations, with the numbers of new files' names
    // taken out.
    std::vector<std::string> operations() const {
        std::vector<std::string> result;
        for (const auto& operation : hard_disk.operations)
            result.push_back(std::regex_replace(operation, std::regex("\\.install-[0-9]+"), ".install-#"));
        return result;
    }
    const MemoryEntry* installed(const std::string& path) const {
        auto at = hard_disk.entries.find(path);
        return at == hard_disk.entries.end() ? nullptr : &at->second;
    }
    // The files of the hard disk (no folders), in order.
    std::vector<std::string> files() const {
        std::vector<std::string> result;
        for (const auto& [path, entry] : hard_disk.entries)
            if (!entry.is_directory) result.push_back(path);
        return result;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> result;
        for (const auto& [path, entry] : hard_disk.entries) result.push_back(path);
        return result;
    }
};


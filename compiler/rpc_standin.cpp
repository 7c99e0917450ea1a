#include "rpc_standin.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view prefix = ".stubwright-";

// When the process started, in clock ticks since the system's boot; empty
// when it does not run (a process that has ended but was not waited for
// yet does not).
std::string start_time_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return {};
    std::size_t state = name_end + 2;
    if (state >= line.size() || line[state] == 'Z' || line[state] == 'X') return {};
    // The fields after the command name, which may hold blanks: the start
    // time is the 20th of them.
    std::size_t at = line.rfind(')');
    for (int field = 0; at != std::string::npos && field < 20; ++field) at = line.find(' ', at + 1);
    if (at == std::string::npos) return {};
    std::size_t end = line.find(' ', at + 1);
    return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "host";
    return name;
}

// host "-" pid "-" start time: what names this run's stand-ins.
const std::string& run_tag() {
    static const std::string tag =
        host_name() + "-" + std::to_string(getpid()) + "-" + start_time_of(getpid());
    return tag;
}

// Whether a stand-in's name (after the prefix) names a run on this host
// that has ended.
bool names_an_ended_run(std::string_view name) {
    // The random part, the start time and the process id are taken from
    // the end: the host's name may hold dashes.
    std::size_t random = name.rfind('-');
    if (random == std::string_view::npos || random == 0) return false;
    std::size_t start = name.rfind('-', random - 1);
    if (start == std::string_view::npos || start == 0) return false;
    std::size_t pid_at = name.rfind('-', start - 1);
    if (pid_at == std::string_view::npos) return false;
    if (name.substr(0, pid_at) != host_name()) return false;
    std::string pid_text(name.substr(pid_at + 1, start - pid_at - 1));
    std::string_view started = name.substr(start + 1, random - start - 1);
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) return false;
    return start_time_of(static_cast<pid_t>(std::stol(pid_text))) != started;
}

}  // namespace

std::string stand_in_name(const std::string& folder, unsigned attempt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(getpid()) << 32) ^ (attempt * 2654435761ULL);
    std::string name = folder + "/" + std::string(prefix) + run_tag() + "-";
    for (int i = 0; i < 6; ++i, seed /= 36) name += digits[seed % 36];
    return name;
}

void remove_dead_runs_stand_ins(const std::string& folder) {
    // Without the system's process table no run can be told to have ended.
    if (start_time_of(getpid()).empty()) return;
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !names_an_ended_run(name.substr(prefix.size()))) continue;
        std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
            unlink(path.c_str());
    }
    closedir(entries);
}

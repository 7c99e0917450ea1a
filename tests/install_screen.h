// Texts of the installer's screen that several suites look for.
#pragma once

#include <string>

// The prompt for a disk in drive A:.
inline std::string insert_prompt(char disk) {
    return std::string("\nInsert Quillnet distribution disk ") + disk + " in drive A:.\nPress any key to continue.\n";
}

// The screen without the debug trace lines of the disk walk.
inline std::string without_trace(const std::string& screen) {
    std::string result;
    for (std::size_t start = 0; start < screen.size();) {
        std::size_t end = screen.find('\n', start);
        end = end == std::string::npos ? screen.size() : end + 1;
        std::string line = screen.substr(start, end - start);
        if (line.find(", flags: ") == std::string::npos) result += line;
        start = end;
    }
    return result;
}

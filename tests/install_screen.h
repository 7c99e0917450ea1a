// Texts of the installer's screen that several suites look for.
#pragma once

#include <string>

// The prompt for a disk in drive A:.
inline std::string insert_prompt(char disk) {
    // The leading newline is part of the match, so the prompt must start its own line. Making a
    // std::string first lets + join text; a bare literal plus a char would only move a pointer.
    return std::string("\nInsert Quillnet distribution disk ") + disk + " in drive A:.\nPress any key to continue.\n";
}

// The screen without the debug trace lines of the disk walk.
inline std::string without_trace(const std::string& screen) {
    std::string result;
    for (std::size_t start = 0; start < screen.size();) {
        std::size_t end = screen.find('\n', start);
        // The newline stays with its line, so kept lines join up unchanged; a last line without
        // one runs to the end of the text.
        end = end == std::string::npos ? screen.size() : end + 1;
        std::string line = screen.substr(start, end - start);
        // A trace line goes whole, newline included, and leaves no blank line: "a\nx, flags: 1\nb"
        // becomes "a\nb".
        if (line.find(", flags: ") == std::string::npos) result += line;
        start = end;
    }
    return result;
}

inline const std::string banner =
    "Quillnet Dev Kit INSTALL Utility Version 2.21\n"
    "Copyright (C) Quillnet. All rights reserved.\n";
// Ends without a newline, so a test can wait for it while the answer is still to be typed on that
// line.
inline const std::string destination_prompt = "Destination directory drive [and path]: ";
inline const std::string drive_prompt = "Which drive is the Quillnet Dev Kit distribution in [A:]? ";
inline const std::string introduction =
    "\nQuillnet install will ask you a series of questions about which files you\n"
    "require for your development work. You can choose which memory model\n"
    "libraries to copy to your PC, so if you only wish to build small memory\n"
    "model programs, you can save disk space.\n\n"
    "You can go back later and install other files you might want, if you decide\n"
    "that you need them.\n"
    "\nYou can abort the whole thing by typing CONTROL C (press the letter C while\n"
    "holding the control key) while the program is waiting for an answer.\n\n";
inline const std::string skip_question = "Do you want to skip the questions and just copy all the files [n]? ";
inline const std::string end_of_file = "End of file!\n\tAborting.\n";

inline std::string installed_line(const std::string& destination, char drive = 'A') {
    return std::string("\nQuillnet Dev Kit will be installed from ") + drive + ": to " + destination +
           "\n\none moment please...\n";
}

// The name and number are those of the disk found, wanted is the one asked for: DEVKIT, 2 and 1
// give "a volume label of DEVKIT 2" against "(DEVKIT 1)".
inline std::string wrong_disk(const std::string& name, char number, char wanted) {
    return "\nThe disk in the source drive has a volume label of " + name + " " + number +
           ", which is not\nthe label INSTALL expected (DEVKIT " + wanted +
           ")\nPlease check that it is disk number " + wanted + " of the distribution disks.\n" +
           "Press any key when ready\n";
}

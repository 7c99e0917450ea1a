// Output files that appear whole or not at all.
//
// An output that replaces a regular file (or takes a new name) is written
// into a new file in the same folder, nameless where the file system
// allows, and takes its name only once it is complete. So a run that is
// interrupted, killed or beaten by another run writing the same name never
// leaves part of an output under that name, and an output named through a
// symbolic link replaces the file the link leads to while the link stays.
// Devices, pipes, links that lead nowhere and folders where no new file can
// be made are written in place, as they stand.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// An output in the making.
struct PendingOutput {
    std::string name;       // as given
    std::string target;     // the file the output replaces: the name, or where its link leads
    std::string temporary;  // a named stand-in, where no nameless file could be made
    bool nameless = false;  // written into a file without a name yet
    bool in_place = false;  // written straight into the name
    bool created = false;   // nothing had the name before the run
};

// Opens the output of that name for writing; nullptr with errno set when
// it cannot be. A regular file that may not be written is refused as
// opening it in place would be, although it could be replaced.
std::FILE* open_output(const std::string& name, PendingOutput& pending);

// Opens the output of that name only as a new file that nobody sees until
// it is published; nullptr, and nothing changed, when it would have to be
// written in place or cannot be opened.
std::FILE* open_hidden_output(const std::string& name, PendingOutput& pending);

// Gives a complete output its name (nothing for one written in place).
// The stream stays open; 0 or the error.
int publish_output(std::FILE* stream, const PendingOutput& pending);

// Writes the text as a new file that then takes the name: a file or a
// symbolic link of that name is replaced, never written through. Returns
// 0 or the error.
int write_replacing(const std::string& name, std::string_view text);

// Output files that appear whole or not at all; with the table of the
// outputs a run has made and the abort that removes them (rpc_registry),
// the only code that creates, renames or removes an output file.
//
// An output that replaces a regular file (or takes a new name) is written
// into a new file in the same folder, nameless where the file system
// allows, and takes its name only once it is complete. So a run that is
// interrupted, killed or beaten by another run writing the same name never
// leaves part of an output under that name, and an output named through a
// symbolic link replaces the file the link leads to while the link stays.
// Devices, pipes and links that lead nowhere are written in place, as they
// stand; a regular file in a folder where no new file can be made is
// written in place once the output is complete.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "rpc_registry.h"

// Where an output is written until it is complete.
enum class Placement {
    nameless,  // a new file without a name yet, beside the target
    stand_in,  // a new file under a hidden name beside the target
    in_place,  // straight into the name (a device, a pipe)
    spooled,   // into the name once complete (a regular file in a folder that takes no new file)
};

// An output in the making.
struct PendingOutput {
    std::string name;       // as given
    std::string target;     // the file the output replaces: the name, or where its link leads
    std::string temporary;  // the stand-in's name (Placement::stand_in)
    Placement placement = Placement::nameless;
    int place_fd = -1;          // the file a spooled output goes to
    bool through_link = false;  // the name is a link to the target
    std::string replaced;       // the target as it was, once replaced through a link
    bool created = false;   // nothing had the name before the run
};

// Whether new files may be made without a name (where the file system
// allows it); false has every new file made under a hidden name, the way
// taken where the file system has no nameless files.
void allow_nameless_files(bool allowed);

// Opens the output of that name for writing; nullptr with errno set when
// it cannot be. A regular file that may not be written is refused as
// opening it in place would be, although it could be replaced.
std::FILE* open_output(const std::string& name, PendingOutput& pending);

// Opens the output of that name only as a new file that nobody sees until
// it is published; nullptr, and nothing changed, when it would have to be
// written in place or cannot be opened.
std::FILE* open_hidden_output(const std::string& name, PendingOutput& pending);

// Gives a complete output its name (nothing for one written in place).
// The stream stays open; 0 or the error. The file that an output named
// through a link replaces is kept under a hidden name (pending.replaced),
// for an abort to put back.
int publish_output(std::FILE* stream, PendingOutput& pending);

// The file the complete output would replace, opened for reading, when
// it holds exactly the output's text (an output written in place, or one
// that names no file yet, has none); -1 otherwise. The stream is flushed.
int open_unchanged_target(std::FILE* stream, const PendingOutput& pending);

// Drops a complete output that is not to take its name: nothing of it is
// left under any name. The stream stays open.
void drop_output(const PendingOutput& pending);

// Writes the text as a new file that then takes the name: a file or a
// symbolic link of that name is replaced, never written through. Returns
// 0 or the error.
int write_replacing(const std::string& name, std::string_view text);

// ---- File identity -----------------------------------------------------------

// True when the two names are the same file: the same text, the same path
// however written ("./spec.x", a symbolic link), or two links to one file.
bool is_same_file(const std::string& a, const std::string& b);
// True when the name is the regular file this process reads as its
// standard input.
bool is_standard_input(const std::string& name);

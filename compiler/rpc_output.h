// Output files that appear whole or not at all, the table of the outputs
// a run has made and the abort that removes them: the only code that
// creates, renames or removes an output file.
//
// Output files appear whole or not at all.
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

// ---- The run's outputs and its end ------------------------------------------

// Runs the abort hook, removes every registered output and ends the run
// with status 1.
[[noreturn]] void abort_run();
// What abort_run does first (the driver keeps the failing pass's text).
using AbortHook = void (*)();
void set_abort_hook(AbortHook hook);
// Records a regular file the run opened as an output, by the name it was
// opened by and the stream's descriptor, for removal on abort; created
// tells that the opening made the file.
void register_output_file(const std::string& name, int fd, bool created = false);
// The registered output that was written under the name from now bears
// the name to (the same file, renamed); created tells that nothing had
// that name before the run.
void rename_registered_output(const std::string& from, const std::string& to, bool created);
// The registered output that was written under the name from now is the
// file behind fd under the name to (an output dropped for the file it
// would have replaced).
void repoint_registered_output(const std::string& from, const std::string& to, int fd);
// Removes a registered output if the name is still the file the run
// opened. A name that is something else (a symbolic link, a device,
// another file) is left alone: the file is removed where the link led if
// the run made it there, and otherwise emptied, so that it never holds
// part of an output. Safe in a signal handler.
void remove_output_file(const std::string& name);
// The registered output of that name replaced, through a link, the file at
// that path, which is kept as replaced: removing the output puts it back.
void keep_replaced_file_of(const std::string& name, const std::string& replaced, const std::string& at);
// The run has ended well: the files its outputs replaced go.
void discard_replaced_files();
void remove_registered_outputs();
// Forgets the registered outputs without removing them (for harnesses that
// run the compiler more than once in one process).
void forget_registered_outputs();
// How a failed run ends. The default handler exits the process with the
// status. A test or fuzz harness may install one that leaves by throwing to
// its own entry point; should a handler return, the process still exits.
using RunExitHandler = void (*)(int status);
void set_run_exit_handler(RunExitHandler handler);
[[noreturn]] void end_run(int status);

// ---- File identity -----------------------------------------------------------

// True when the two names are the same file: the same text, the same path
// however written ("./spec.x", a symbolic link), or two links to one file.
bool is_same_file(const std::string& a, const std::string& b);
// True when the name is the regular file this process reads as its
// standard input.
bool is_standard_input(const std::string& name);

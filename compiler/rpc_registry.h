// The outputs a run has made, and the end of a run: an abort removes every
// output made so far (putting back what one replaced through a link), and
// a signal handler may do the same.
#pragma once

#include <string>

// Runs the abort hook, removes every registered output and ends the run
// with status 1.
[[noreturn]] void abort_run();
// What abort_run does first (the driver keeps the failing pass's text).
using AbortHook = void (*)();
void set_abort_hook(AbortHook hook);
// The output the main thread writes now, closed first by an abort; none
// (nullptr) while it writes none, as when writer threads write them.
void set_output_being_written(std::FILE* stream);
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

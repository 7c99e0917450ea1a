// What the installer does when a signal ends or stops it: the terminal gets
// its settings back, and a copy that was being written is removed, so the
// file it was to replace stays as it was. Used by the console (key mode)
// and by the folder medium (the new file of a copy).
#pragma once

#include <termios.h>

namespace interrupts {

// Installed once by the program: every signal whose default action ends
// the process (INT, TERM, HUP, QUIT, USR1, ALRM, PIPE, the real-time ones,
// ...) cleans up and ends it by the same signal, but a signal ignored by
// whoever started the program stays ignored; TSTP and CONT give back and
// take again the terminal around a stop; XFSZ is ignored, so a write past
// the file-size limit fails ("File too large") instead of killing the
// program.
void install_handlers();

// While the key mode is on, the terminal is put back to `saved` before the
// program ends or stops, and to `raw` again when it goes on.
void enter_key_mode(const termios& saved, const termios& raw);
void leave_key_mode();

// Holds back the signals that end the program, so that creating a file and
// noting it (or renaming and forgetting it) happen as one step.
void hold();
void release();

// The file being written in the directory `directory` (an open descriptor),
// removed if a signal ends the program; the name is copied.
void note_new_file(int directory, const char* name);
void forget_new_file();

}  // namespace interrupts

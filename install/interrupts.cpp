/*
 * Signal handlers that work on a few plain globals: two sets of terminal settings and the name of
 * one unfinished file, each guarded by a flag. Ordinary code fills these while the signals are
 * blocked; the handlers read them, clean up, and raise the signal again with its default action.
 */
#include "interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace interrupts {
namespace {

// Every signal whose default action ends the process, but XFSZ (ignored,
// see install_handlers); the real-time ones follow, from SIGRTMIN on.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The real-time signals need a loop of their own because SIGRTMIN is not a compile-time constant
// in glibc and cannot stand in the table.
template <typename Action>
void for_each_ending_signal(Action action) {
    for (int signal_number : ending_signals) action(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) action(signal_number);
}

// Read by the handlers: plain data set while the signals are held back.
termios saved_terminal;
termios raw_terminal;
volatile sig_atomic_t key_mode = 0;

constexpr std::size_t name_room = 256;
char new_file_name[name_room];
int new_file_directory = -1;
volatile sig_atomic_t new_file_noted = 0;

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

void handle(int signal_number, void (*handler)(int));

// Lets the signal do what it does by default (end or stop the program).
void take_default_action(int signal_number) {
    // The default action is set before unblocking, or a pending signal would run the handler
    // again. The unblocking is needed because a signal is blocked while its handler runs, and
    // raise would only leave it pending.
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// Runs inside a signal handler, so it and what it calls may use only functions POSIX permits
// there: no allocation, no stdio.
void clean_up_and_end(int signal_number) {
    if (key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    if (new_file_noted) unlinkat(new_file_directory, new_file_name, 0);
    take_default_action(signal_number);
}

void give_back_terminal_and_stop(int) {
    // The interrupted code may be about to read errno, so the handler must leave it unchanged.
    int saved_errno = errno;
    if (key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    take_default_action(SIGTSTP);
    // Going on again after the stop.
    handle(SIGTSTP, give_back_terminal_and_stop);
    if (key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

// Also covers a stop by SIGSTOP, which cannot be caught: the shell may have changed the terminal
// meanwhile.
void take_terminal_again(int) {
    int saved_errno = errno;
    if (key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // Blocks the ending signals while a handler runs, so one clean-up is not interrupted by
    // another.
    action.sa_mask = ending_set();
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A signal ignored by whoever started the program stays ignored.
    if (previous.sa_handler == SIG_IGN && signal_number != SIGTSTP && signal_number != SIGCONT) return;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_handlers() {
    for_each_ending_signal([](int signal_number) { handle(signal_number, clean_up_and_end); });
    handle(SIGTSTP, give_back_terminal_and_stop);
    handle(SIGCONT, take_terminal_again);
    signal(SIGXFSZ, SIG_IGN);
}

void enter_key_mode(const termios& saved, const termios& raw) {
    // Without this a signal could find key_mode set over half-copied settings.
    hold();
    saved_terminal = saved;
    raw_terminal = raw;
    key_mode = 1;
    release();
}

// Clears only the flag; the terminal itself is not touched here.
void leave_key_mode() { key_mode = 0; }

// Blocked signals stay pending until release. The calls do not nest: one release unblocks
// everything, however many holds came before, and enter_key_mode makes a pair of its own.
void hold() {
    sigset_t set = ending_set();
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release() {
    sigset_t set = ending_set();
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Call between hold and release. The descriptor must stay open until forget_new_file, since the
// handler unlinks relative to it. A name of 256 bytes or more is not noted.
void note_new_file(int directory, const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= name_room) return;
    std::memcpy(new_file_name, name, length + 1);
    new_file_directory = directory;
    new_file_noted = 1;
}

void forget_new_file() { new_file_noted = 0; }

}  // namespace interrupts

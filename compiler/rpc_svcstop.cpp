// The generated text of a modern server's stop. The signal handler only
// writes the signal's number into a pipe (write is async-signal-safe), and
// the request loop polls that pipe beside the transports, so a signal that
// comes at any moment, even before the loop starts, ends the loop at its
// next turn; main then unregisters every version and ends by the signal,
// so that whoever stopped the server sees why. Only ISO C and POSIX calls
// that need no feature macro are used, so the file still builds under
// every C standard with every warning an error.
#include "rpc_svcstop.h"

#include "rpc_util.h"

void emit_modern_stop_routines(Emission& e) {
    emit_format(e, "\n"
                "static int stop_pipe[2] = {-1, -1};\n"
                "\n"
                "static void\n"
                "note_stop_signal(int signal_number)\n"
                "{\n"
                "\tint saved_errno = errno;\n"
                "\tunsigned char byte = (unsigned char)signal_number;\n"
                "\n"
                "\t(void)signal(signal_number, note_stop_signal);\n"
                "\tif (write(stop_pipe[1], &byte, 1) < 0) {\n"
                "\t\t/* the pipe is full: a stop is noted already */\n"
                "\t}\n"
                "\terrno = saved_errno;\n"
                "}\n"
                "\n"
                "static int\n"
                "set_stop_pipe_flags(int fd)\n"
                "{\n"
                "\treturn (fcntl(fd, F_SETFL, O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0);\n"
                "}\n"
                "\n"
                "static int\n"
                "open_stop_pipe(void)\n"
                "{\n"
                "\tstatic const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};\n"
                "\tsize_t i;\n"
                "\n"
                "\tif (pipe(stop_pipe) != 0 || !set_stop_pipe_flags(stop_pipe[0]) || !set_stop_pipe_flags(stop_pipe[1]))\n"
                "\t\treturn (0);\n"
                "\tfor (i = 0; i < sizeof(stop_signals) / sizeof(stop_signals[0]); i++) {\n"
                "\t\t/* a signal ignored by whoever started the server stays ignored */\n"
                "\t\tif (signal(stop_signals[i], note_stop_signal) == SIG_IGN)\n"
                "\t\t\t(void)signal(stop_signals[i], SIG_IGN);\n"
                "\t}\n"
                "\treturn (1);\n"
                "}\n"
                "\n"
                "/* svc_run's loop, polling the stop pipe beside the transports: returns\n"
                "   the signal that stopped the server, or 0 when the loop failed. */\n"
                "static int\n"
                "serve_until_stopped(void)\n"
                "{\n"
                "\tstruct pollfd *polled = NULL;\n"
                "\tint room = 0;\n"
                "\n"
                "\tfor (;;) {\n"
                "\t\tint count = svc_max_pollfd;\n"
                "\t\tint ready;\n"
                "\n"
                "\t\tif (count + 1 > room) {\n"
                "\t\t\tstruct pollfd *larger = realloc(polled, (size_t)(count + 1) * sizeof(*polled));\n"
                "\n"
                "\t\t\tif (larger == NULL) {\n"
                "\t\t\t\tfprintf(stderr, \"out of memory\\n\");\n"
                "\t\t\t\tfree(polled);\n"
                "\t\t\t\treturn (0);\n"
                "\t\t\t}\n"
                "\t\t\tpolled = larger;\n"
                "\t\t\troom = count + 1;\n"
                "\t\t}\n"
                "\t\tif (count > 0)\n"
                "\t\t\tmemcpy(polled, svc_pollfd, (size_t)count * sizeof(*polled));\n"
                "\t\tpolled[count].fd = stop_pipe[0];\n"
                "\t\tpolled[count].events = POLLIN;\n"
                "\t\tpolled[count].revents = 0;\n"
                "\t\tready = poll(polled, (nfds_t)count + 1, -1);\n"
                "\t\tif (ready < 0 && errno == EINTR)\n"
                "\t\t\tcontinue;\n"
                "\t\tif (ready < 0) {\n"
                "\t\t\tperror(\"poll\");\n"
                "\t\t\tfree(polled);\n"
                "\t\t\treturn (0);\n"
                "\t\t}\n"
                "\t\tif (polled[count].revents != 0) {\n"
                "\t\t\tunsigned char byte = 0;\n"
                "\n"
                "\t\t\tfree(polled);\n"
                "\t\t\treturn (read(stop_pipe[0], &byte, 1) == 1 ? byte : 0);\n"
                "\t\t}\n"
                "\t\tsvc_getreq_poll(polled, ready);\n"
                "\t}\n"
                "}\n");
}

void emit_modern_stop_setup(Emission& e) {
    emit_format(e, "\tif (!open_stop_pipe()) {\n"
                "\t\tperror(\"stop pipe\");\n"
                "\t\treturn (1);\n"
                "\t}\n");
}

void emit_modern_serving(Emission& e) { emit_format(e, "\tstop_signal = serve_until_stopped();\n"); }

void emit_modern_stop_ending(Emission& e) {
    emit_format(e, "\tif (stop_signal == 0)\n"
                "\t\treturn (1);\n"
                "\t(void)signal(stop_signal, SIG_DFL);\n"
                "\t(void)raise(stop_signal);\n"
                "\treturn (0);\n");
}

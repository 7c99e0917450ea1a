// How a modern-dialect server stops: on SIGTERM, SIGINT or SIGHUP it
// leaves its request loop, unregisters at the port mapper and ends by the
// signal. rpc_svcout writes main around these pieces.
#pragma once

#include "rpc_emission.h"

// The routines main calls, written before it: the stop pipe and its
// signal handler, and the request loop that polls the pipe beside the
// transports.
void emit_modern_stop_routines(Emission& e);
// The lines at the top of main that open the pipe and catch the signals.
void emit_modern_stop_setup(Emission& e);
// The request loop's call; the caller writes the unregistering after it.
void emit_modern_serving(Emission& e);
// The end of main once every version is unregistered: by the signal that
// stopped the server, or with status 1 when the loop failed.
void emit_modern_stop_ending(Emission& e);

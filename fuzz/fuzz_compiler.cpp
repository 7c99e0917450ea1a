// Fuzz target: the compiler's front end and all four generators on arbitrary
// bytes given as the intermediate text (what cpp would have written).
//
// Each input is handed to the scanner as the pass's text and read once, as
// one pass that hands every definition to the header and XDR generators as
// soon as it is read (so both see only the definitions read so far, as in
// their own passes) and then writes the client stubs and both forms of the
// server skeleton from the whole list. Inputs of odd length are written in
// the modern dialect, the others in the kit's. The generated text goes to a
// stream that discards it. An input error ends the run through abort_run;
// the exit handler turns that into a return to the fuzzer, and all state of
// the front end is reset before the next input.
// Error reports go to a discarding stream too (sanitizers write to the file
// descriptor, not through the stream, so their reports still show).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "rpc_emission.h"
#include "rpc_lines.h"
#include "rpc_parse.h"
#include "rpc_registry.h"
#include "rpc_scan.h"
#include "rpc_util.h"

namespace {

struct RunEnded {};

void leave_run(int) { throw RunEnded{}; }

// A stream that accepts every write and keeps nothing.
std::FILE* open_discarding_stream() {
    cookie_io_functions_t functions{};
    functions.write = [](void*, const char*, std::size_t size) -> ssize_t {
        return static_cast<ssize_t>(size);
    };
    return fopencookie(nullptr, "w", functions);
}

void compile(Emission& e, std::string_view text) {
    set_scanner_text(text);
    input_name = "fuzz.x";
    if (modern_dialect) emit_header_opening(e, "fuzz.h");
    while (const Definition* definition = next_definition()) {
        emit_header_definition(e, *definition);
        emit_xdr_routine(e, *definition);
    }
    if (modern_dialect) emit_header_closing(e);
    emit_client_stubs(e);
    emit_main_opening(e);
    emit_transport_setup(e, "udp");
    emit_transport_setup(e, "tcp");
    emit_main_closing(e);
    emit_dispatch_routines(e, "static");
    emit_dispatch_routines(e, "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    program_name = "stubwright";
    set_run_exit_handler(leave_run);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scanner reads the fuzzer's buffer itself and only reads it.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    modern_dialect = size % 2 == 1;
    static std::FILE* const quiet = open_discarding_stream();
    std::FILE* const error_stream = stderr;
    stderr = quiet;
    // A fresh generation state for each input, as the driver makes one for
    // each pass; abort_run closes the stream it is told is being written.
    Emission emission;
    emission.out = open_discarding_stream();
    if (emission.out == nullptr || quiet == nullptr) __builtin_trap();
    pass_text_through_to(emission.out);
    set_output_being_written(emission.out);
    bool aborted = false;
    try {
        compile(emission, text);
    } catch (const RunEnded&) {
        aborted = true;  // abort_run has closed the stream already
    }
    if (!aborted) std::fclose(emission.out);
    set_output_being_written(nullptr);
    pass_text_through_to(stdout);
    discard_pushed_back_token();
    reset_definitions();
    forget_registered_outputs();
    stderr = error_stream;
    return 0;
}

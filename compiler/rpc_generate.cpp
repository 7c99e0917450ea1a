#include "rpc_generate.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "rpc_parse.h"
#include "rpc_util.h"

namespace {

enum class Preamble { none, includes, includes_with_port_mapper };

using DefinitionHook = void (*)(Emission&, const Definition&);
using WholeInputHook = void (*)(Emission&, const RunPlan&);
using ModernOpening = void (*)(Emission&, std::string_view header_name);
using ModernClosing = void (*)(Emission&);

// What one kind of pass writes.
struct GeneratedPass {
    Preamble preamble;
    DefinitionHook emit_each;      // each definition as soon as it is read
    WholeInputHook emit_whole;     // once, after the whole input
    ModernOpening modern_opening;  // instead of the preamble, with --modern
    ModernClosing modern_closing;  // after the definitions, with --modern
};

// The header the C files include: the one given by "--header", else the
// one named after the input; none for standard input.
std::optional<std::string> included_header(const RunPlan& plan) {
    if (plan.header_name) return plan.header_name;
    if (plan.infile) return derive_file_name(*plan.infile, ".h");
    return std::nullopt;
}

void write_preamble(Emission& e, Preamble preamble, const std::optional<std::string>& header) {
    if (preamble == Preamble::none) return;
    std::fputs("#include <stdio.h>\n", e.out);
    std::fputs("#include <rpc/rpc.h>\n", e.out);
    if (preamble == Preamble::includes_with_port_mapper) std::fputs("#include <rpc/pmap_cln.h>\n", e.out);
    if (header) std::fprintf(e.out, "#include \"%s\"\n", header->c_str());
}

// Reads every definition, handing each to the generator as it comes, and
// notes what it read in the record if one is given; true when the pass
// wrote anything, text passed through by the scanner included.
bool emit_each_definition(Emission& e, DefinitionHook emit, ReadRecord* recording) {
    long start = std::ftell(e.out);
    while (const Definition* definition = next_definition()) {
        if (recording != nullptr) note_definition_handed_out(*recording);
        emit(e, *definition);
    }
    return std::ftell(e.out) != start;
}

// Reads every definition; true when one of them was a program.
bool read_all_definitions() {
    bool any_program = false;
    while (const Definition* definition = next_definition())
        if (definition->kind == DefinitionKind::def_program) any_program = true;
    return any_program;
}

// What a pass that reads its text does, from what the first pass read (its
// definitions lent to definition_list); true as above.
bool work_from_record(Emission& e, const GeneratedPass& kind, const ReadRecord& record) {
    long start = std::ftell(e.out);
    replay_reading(e, record, kind.emit_each);
    if (kind.emit_each != nullptr) return std::ftell(e.out) != start;
    for (const Definition& definition : definition_list.items)
        if (definition.kind == DefinitionKind::def_program) return true;
    return false;
}

void write_client_stubs(Emission& e, const RunPlan&) { emit_client_stubs(e); }

void write_server(Emission& e, const RunPlan& run) {
    if (run.dispatch_only) {
        emit_dispatch_routines(e, "");
        return;
    }
    emit_main_opening(e);
    for (const std::string& transport : run.transports) emit_transport_setup(e, transport);
    emit_main_closing(e);
    emit_dispatch_routines(e, "static");
}

// What each pass writes. ORDER PassRole: one row per role, in its order.
const GeneratedPass generated_passes[] = {
    {Preamble::includes, emit_xdr_routine, nullptr, emit_modern_xdr_includes, nullptr},
    {Preamble::none, emit_header_definition, nullptr, emit_header_opening,
     emit_header_closing},
    {Preamble::includes_with_port_mapper, nullptr, write_client_stubs,
     emit_modern_client_includes, nullptr},
    {Preamble::includes_with_port_mapper, nullptr, write_server,
     emit_modern_server_includes, nullptr},
};

const GeneratedPass& generated_pass(PassRole role) { return generated_passes[static_cast<int>(role)]; }

// Reads or replays every definition, handing each to the generator; true
// when the pass wrote anything, text passed through by the scanner
// included, or (for a pass that writes after the whole input) read a
// program.
bool write_definitions(Emission& e, const GeneratedPass& kind, const DefinitionSource& source) {
    if (source.replay != nullptr) return work_from_record(e, kind, *source.replay);
    return kind.emit_each ? emit_each_definition(e, kind.emit_each, source.recording) : read_all_definitions();
}

}  // namespace

OutputFate write_pass(Emission& e, const Pass& pass, const RunPlan& plan, const DefinitionSource& source) {
    const GeneratedPass& kind = generated_pass(pass.role);
    if (modern_dialect)
        kind.modern_opening(e, included_header(plan).value_or(""));
    else
        write_preamble(e, kind.preamble, included_header(plan));
    bool produced = write_definitions(e, kind, source);
    if (modern_dialect && kind.modern_closing != nullptr) kind.modern_closing(e);
    if (plan.all_files && !produced) return OutputFate::remove;
    if (kind.emit_whole != nullptr) kind.emit_whole(e, plan);
    return OutputFate::keep;
}

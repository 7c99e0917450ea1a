// The client stub generator: one function per procedure and version that
// makes the remote call with a fixed time-out and returns a pointer to the
// result, or NULL when the call fails.
//
// Both dialects write the same stubs under the same names; the modern one
// clears the result with memset, hands the runtime its xdrproc_t type and
// keeps the time-out constant. A modern stub of several arguments copies
// them into the record that carries them (see Procedure in rpc_parse.h).
#include "rpc_util.h"

namespace {

bool defines_a_program() {
    for (const Definition& definition : definition_list.items)
        if (definition.kind == DefinitionKind::def_program) return true;
    return false;
}

bool any_procedure_passes_void() {
    for (const Definition& definition : definition_list.items) {
        if (definition.kind != DefinitionKind::def_program) continue;
        for (const ProgramVersion& version : fields_of<ProgramFields>(definition).versions)
            for (const Procedure& procedure : version.procedures)
                if (procedure.argument_type == "void" || procedure.result_type == "void") return true;
    }
    return false;
}

// Where the client stubs of the two dialects differ.
struct ClientDialect {
    void (*emit_file_opening)(Emission& e);
    // Clearing the result and the call, up to its failure branch.
    void (*emit_call)(Emission& e, const Procedure& procedure, std::string_view address);
    // How a stub returns a void result's address: the kit casts it, the
    // modern text needs no cast to void *.
    std::string_view void_result_return;
};
const ClientDialect& client_dialect();

void emit_stub(Emission& e, const Procedure& procedure, const ProgramVersion& version) {
    // An array result is passed and returned as itself, anything else by
    // its address.
    std::string_view address = is_vector_type(e.lookups, procedure.result_type, DeclarationForm::single) ? "" : "&";
    bool returns_void = procedure.result_type == "void";
    emit_format(e, "\n");
    print_procedure_signature(e, procedure, version.number_text, "\n", "", "CLIENT *clnt");
    emit_format(e, "\n");
    emit_format(e, "{\n");
    emit_format(e, "\tstatic ");
    if (returns_void)
        emit_format(e, "char ");
    else
        print_type(e, prefix_word(procedure.result_prefix), procedure.result_type, false);
    emit_format(e, "res;\n");
    if (!procedure.arguments.empty()) emit_format(e, "\t%s arguments;\n", {procedure.argument_type});
    emit_format(e, "\n");
    client_dialect().emit_call(e, procedure, address);
    emit_format(e, "\t\treturn (NULL);\n");
    emit_format(e, "\t}\n");
    emit_format(e, returns_void ? client_dialect().void_result_return : "\treturn (%sres);\n", {address});
    emit_format(e, "}\n\n");
}

// Kit: the result cleared with bzero, the routines named as they are.
void emit_kit_call(Emission& e, const Procedure& procedure, std::string_view address) {
    emit_format(e, "\tbzero(%sres, sizeof(res));\n", {address});
    emit_format(e, "\tif (clnt_call(clnt, %s, xdr_%s, argp, xdr_%s, %sres, TIMEOUT) != RPC_SUCCESS) {\n",
                {procedure.name, procedure_routine_word(procedure.argument_type),
                 procedure_routine_word(procedure.result_type), address});
}

// Modern: several arguments copied into the record that carries them, the
// result cleared with memset, the routines handed over as xdrproc_t.
void emit_modern_call(Emission& e, const Procedure& procedure, std::string_view address) {
    for (const Declaration& argument : procedure.arguments)
        emit_format(e, "\tmemcpy(&arguments.%s, %s, sizeof(arguments.%s));\n",
                    {argument.name, argument.name, argument.name});
    emit_format(e, "\tmemset(%sres, 0, sizeof(res));\n", {address});
    emit_format(e, "\tif (clnt_call(clnt, %s, %s, %s, %s, %sres, TIMEOUT) != RPC_SUCCESS) {\n",
                {procedure.name, modern_procedure_routine(procedure.argument_type),
                 procedure.arguments.empty() ? "argp" : "&arguments",
                 modern_procedure_routine(procedure.result_type), address});
}

// The kit writes the time-out even for an input without programs; the
// modern file leaves out a constant that nothing would use, and writes
// the routine that stands for a void when something passes one.
void emit_kit_file_opening(Emission& e) { emit_format(e, "\nstatic struct timeval TIMEOUT = { 25, 0 };\n"); }

void emit_modern_file_opening(Emission& e) {
    if (defines_a_program()) emit_format(e, "\nstatic const struct timeval TIMEOUT = { 25, 0 };\n");
    if (any_procedure_passes_void()) emit_void_object_routine(e);
}

constexpr ClientDialect kit_client = {emit_kit_file_opening, emit_kit_call, "\treturn ((void *)%sres);\n"};
constexpr ClientDialect modern_client = {emit_modern_file_opening, emit_modern_call, "\treturn (%sres);\n"};

const ClientDialect& client_dialect() { return modern_dialect ? modern_client : kit_client; }

}  // namespace

void emit_modern_client_includes(Emission& e, std::string_view header_name) {
    emit_format(e, "#include <string.h>\n");
    emit_format(e, "#include <rpc/rpc.h>\n");
    if (!header_name.empty()) emit_format(e, "#include \"%s\"\n", {header_name});
}

void emit_client_stubs(Emission& e) {
    client_dialect().emit_file_opening(e);
    for (const Definition& definition : definition_list.items) {
        if (definition.kind != DefinitionKind::def_program) continue;
        for (const ProgramVersion& version : fields_of<ProgramFields>(definition).versions)
            for (const Procedure& procedure : version.procedures) emit_stub(e, procedure, version);
    }
}

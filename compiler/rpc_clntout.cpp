// The client stub generator: one function per procedure and version that
// makes the remote call with a fixed time-out and returns a pointer to the
// result, or NULL when the call fails.
#include "rpc_util.h"

namespace {

constexpr std::string_view timeout_seconds = "25";

void emit_stub(const Procedure& procedure, const ProgramVersion& version) {
    // An array result is passed and returned as itself, anything else by
    // its address.
    std::string_view address = is_vector_type(procedure.result_type, DeclarationForm::single) ? "" : "&";
    bool returns_void = procedure.result_type == "void";
    emit_format("\n");
    print_type(procedure.result_prefix, procedure.result_type, true);
    emit_format("*\n");
    print_version_name(procedure.name, version.number_text);
    emit_format("(");
    print_type(procedure.argument_prefix, procedure.argument_type, true);
    emit_format("*argp, ");
    emit_format("CLIENT *clnt)\n");
    emit_format("{\n");
    emit_format("\tstatic ");
    if (returns_void)
        emit_format("char ");
    else
        print_type(procedure.result_prefix, procedure.result_type, false);
    emit_format("res;\n");
    emit_format("\n");
    emit_format("\tbzero(%sres, sizeof(res));\n", {address});
    emit_format("\tif (clnt_call(clnt, %s, xdr_%s, argp, xdr_%s, %sres, TIMEOUT) != RPC_SUCCESS) {\n",
                {procedure.name, procedure_routine_word(procedure.argument_type),
                 procedure_routine_word(procedure.result_type), address});
    emit_format("\t\treturn (NULL);\n");
    emit_format("\t}\n");
    emit_format(returns_void ? "\treturn ((void *)%sres);\n" : "\treturn (%sres);\n", {address});
    emit_format("}\n\n");
}

}  // namespace

void emit_client_stubs() {
    emit_format("\nstatic struct timeval TIMEOUT = { %s, 0 };\n", {timeout_seconds});
    for (const Definition& definition : definition_list.items) {
        if (definition.kind != DefinitionKind::def_program) continue;
        for (const ProgramVersion& version : definition.versions)
            for (const Procedure& procedure : version.procedures) emit_stub(procedure, version);
    }
}

// The server skeleton generator: a main that registers every program
// version on the requested transports, and one dispatch routine per
// version that decodes a call, runs the user's procedure and replies.
#include "rpc_util.h"

#include <functional>

namespace {

// Calls visit(program, version) for every version of every program, in
// input order; the one order used for everything this file writes.
void for_each_program_version(
    const std::function<void(const Definition&, const ProgramVersion&)>& visit) {
    for (const Definition& definition : definition_list.items) {
        if (definition.kind != DefinitionKind::def_program) continue;
        for (const ProgramVersion& version : definition.versions) visit(definition, version);
    }
}

// The argument union of a dispatch routine: one member per procedure that
// takes an argument, or a filler when none does.
void emit_argument_union(const ProgramVersion& version) {
    emit_format("\tunion {\n");
    bool any_member = false;
    for (const Procedure& procedure : version.procedures) {
        if (procedure.argument_type == "void") continue;
        emit_format("\t\t");
        print_type(procedure.argument_prefix, procedure.argument_type, false);
        print_version_name(procedure.name, version.number_text);
        emit_format("_arg;\n");
        any_member = true;
    }
    if (!any_member) emit_format("\t\tint fill;\n");
    emit_format("\t} %s;\n", {"argument"});
}

// Whether a procedure number is written as zero: "0", or zero in another
// notation ("00", "0x0", "-0"). Such a procedure serves number 0 itself; a
// NULLPROC case beside it would repeat its case label.
bool is_zero_number(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    else if (text.starts_with("0x"))
        text.remove_prefix(2);
    return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

void emit_procedure_cases(const ProgramVersion& version) {
    bool has_procedure_zero = false;
    for (const Procedure& procedure : version.procedures)
        if (is_zero_number(procedure.number_text)) has_procedure_zero = true;
    if (!has_procedure_zero) {
        emit_format("\tcase NULLPROC:\n");
        emit_format("\t\tsvc_sendreply(%s, xdr_void, NULL);\n", {"transp"});
        emit_format("\t\treturn;\n\n");
    }
    for (const Procedure& procedure : version.procedures) {
        emit_format("\tcase %s:\n", {procedure.name});
        emit_format("\t\txdr_%s = xdr_%s;\n", {"argument", procedure_routine_word(procedure.argument_type)});
        emit_format("\t\txdr_%s = xdr_%s;\n", {"result", procedure_routine_word(procedure.result_type)});
        emit_format("\t\t%s = (char *(*)()) ", {"local"});
        print_version_name(procedure.name, version.number_text);
        emit_format(";\n");
        emit_format("\t\tbreak;\n\n");
    }
}

void emit_dispatch_routine(std::string_view storage_class, const Definition& program,
                           const ProgramVersion& version) {
    emit_format("\n");
    if (!storage_class.empty()) emit_format("%s ", {storage_class});
    emit_format("void\n");
    print_version_name(program.name, version.number_text);
    emit_format("(struct svc_req *%s, SVCXPRT *%s)\n", {"rqstp", "transp"});
    emit_format("{\n");
    emit_argument_union(version);
    emit_format("\tchar *%s;\n", {"result"});
    emit_format("\tbool_t (*xdr_%s)(), (*xdr_%s)();\n", {"argument", "result"});
    emit_format("\tchar *(*%s)();\n", {"local"});
    emit_format("\n");
    emit_format("\tswitch (%s->rq_proc) {\n", {"rqstp"});
    emit_procedure_cases(version);
    emit_format("\tdefault:\n");
    emit_format("\t\tsvcerr_%s(%s);\n", {"noproc", "transp"});
    emit_format("\t\treturn;\n");
    emit_format("\t}\n");
    emit_format("\tbzero(&%s, sizeof(%s));\n", {"argument", "argument"});
    emit_format("\tif (!svc_%s(%s, xdr_%s, %s%s)) {\n", {"getargs", "transp", "argument", "&", "argument"});
    emit_format("\t\tsvcerr_%s(%s);\n", {"decode", "transp"});
    emit_format("\t\treturn;\n");
    emit_format("\t}\n");
    emit_format("\t%s = (*%s)(&%s, %s);\n", {"result", "local", "argument", "rqstp"});
    emit_format("\tif (%s != NULL && !svc_sendreply(%s, xdr_%s, %s)) {\n",
                {"result", "transp", "result", "result"});
    emit_format("\t\tsvcerr_%s(%s);\n", {"systemerr", "transp"});
    emit_format("\t}\n");
    emit_format("\tif (!svc_%s(%s, xdr_%s, %s%s)) {\n", {"freeargs", "transp", "argument", "&", "argument"});
    emit_format("\t\tfprintf(stderr, \"unable to free arguments\\n\");\n");
    emit_format("\t\texit(1);\n");
    emit_format("\t}\n");
    emit_format("}\n\n");
}

}  // namespace

void emit_main_opening() {
    for_each_program_version([](const Definition& program, const ProgramVersion& version) {
        emit_format("\nstatic void ");
        print_version_name(program.name, version.number_text);
        emit_format("(struct svc_req *%s, SVCXPRT *%s);\n", {"rqstp", "transp"});
    });
    emit_format("\n\n");
    emit_format("void main(void)\n");
    emit_format("{\n");
    emit_format("\tSVCXPRT *%s;\n", {"transp"});
    emit_format("\n");
    for_each_program_version([](const Definition& program, const ProgramVersion& version) {
        emit_format("\tpmap_unset(%s, %s);\n", {program.name, version.name});
    });
}

void emit_transport_setup(std::string_view transport) {
    bool is_tcp = transport == "tcp";
    emit_format("\n");
    emit_format("\t%s = svc%s_create(RPC_ANYSOCK", {"transp", transport});
    if (is_tcp) emit_format(", 0, 0");
    emit_format(");\n");
    emit_format("\tif (%s == NULL) {\n", {"transp"});
    emit_format("\t\tfprintf(stderr, \"cannot create %s service.\\n\");\n", {transport});
    emit_format("\t\texit(1);\n");
    emit_format("\t}\n");
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_format("\tif (!svc_register(%s, %s, %s, ", {"transp", program.name, version.name});
        print_version_name(program.name, version.number_text);
        emit_format(", IPPROTO_%s)) {\n", {transport == "udp" ? "UDP" : "TCP"});
        emit_format("\t\tfprintf(stderr, \"unable to register (%s, %s, %s).\\n\");\n",
                    {program.name, version.name, transport});
        emit_format("\t\texit(1);\n");
        emit_format("\t}\n");
    });
}

void emit_main_closing() {
    emit_format("\tsvc_run();\n");
    emit_format("}\n");
}

void emit_dispatch_routines(std::string_view storage_class) {
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_dispatch_routine(storage_class, program, version);
    });
}

// The server skeleton generator: a main that registers every program
// version on the requested transports, and one dispatch routine per
// version that decodes a call, runs the user's procedure and replies.
//
// The two dialects differ where ServerDialect says: the kit's classic
// text, and the modern text in which every function is prototyped (in the
// header), each server procedure is called through its own type, and main
// returns int.
#include "rpc_svcstop.h"
#include "rpc_util.h"

#include <functional>

namespace {

// Calls visit(program, version) for every version of every program, in
// input order; the one order used for everything this file writes.
void for_each_program_version(
    const std::function<void(const Definition&, const ProgramVersion&)>& visit) {
    for (const Definition& definition : definition_list.items) {
        if (definition.kind != DefinitionKind::def_program) continue;
        for (const ProgramVersion& version : fields_of<ProgramFields>(definition).versions) visit(definition, version);
    }
}

// The argument union of a dispatch routine: one member per procedure that
// takes an argument, or a filler when none does.
void emit_argument_union(Emission& e, const ProgramVersion& version) {
    emit_format(e, "\tunion {\n");
    bool any_member = false;
    for (const Procedure& procedure : version.procedures) {
        if (procedure.argument_type == "void") continue;
        emit_format(e, "\t\t");
        print_type(e, prefix_word(procedure.argument_prefix), procedure.argument_type, false);
        print_version_name(e, procedure.name, version.number_text);
        emit_format(e, "_arg;\n");
        any_member = true;
    }
    if (!any_member) emit_format(e, "\t\tint fill;\n");
    emit_format(e, "\t} argument;\n");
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

bool has_null_procedure_case(const ProgramVersion& version) {
    for (const Procedure& procedure : version.procedures)
        if (is_zero_number(procedure.number_text)) return false;
    return true;
}

// Whether a modern dispatch routine hands the runtime a void: for the
// null procedure, or for a procedure's void argument or result.
bool any_dispatch_passes_void() {
    bool passes_void = false;
    for_each_program_version([&](const Definition&, const ProgramVersion& version) {
        if (has_null_procedure_case(version)) passes_void = true;
        for (const Procedure& procedure : version.procedures)
            if (procedure.argument_type == "void" || procedure.result_type == "void") passes_void = true;
    });
    return passes_void;
}

// Where the servers of the two dialects differ: the text of each where
// they differ in form, its routines where they differ in structure;
// server_dialect picks the run's.
struct ServerDialect {
    std::string_view null_procedure_reply;
    void (*emit_main_opening)(Emission& e);
    void (*emit_main_closing)(Emission& e);
    void (*emit_dispatch_routines)(Emission& e, std::string_view storage_class);
};
const ServerDialect& server_dialect();

void emit_null_procedure_case(Emission& e, const ProgramVersion& version) {
    if (!has_null_procedure_case(version)) return;
    emit_format(e, "\tcase NULLPROC:\n");
    emit_format(e, server_dialect().null_procedure_reply);
    emit_format(e, "\t\treturn;\n\n");
}

// Kit: the case selects the XDR routines and the procedure, through a
// pointer cast to an unprototyped type; decoding and the call follow the
// switch. In both dialects what a failed decoding allocated is freed
// before the error is sent.
void emit_kit_procedure_case(Emission& e, const Procedure& procedure, const ProgramVersion& version) {
    emit_format(e, "\tcase %s:\n", {procedure.name});
    emit_format(e, "\t\txdr_argument = xdr_%s;\n", {procedure_routine_word(procedure.argument_type)});
    emit_format(e, "\t\txdr_result = xdr_%s;\n", {procedure_routine_word(procedure.result_type)});
    emit_format(e, "\t\tlocal = (char *(*)()) ");
    print_version_name(e, procedure.name, version.number_text);
    emit_format(e, ";\n");
    emit_format(e, "\t\tbreak;\n\n");
}

// Modern: the case decodes the argument and calls the server procedure
// itself, so that the call is checked against the procedure's prototype.
// What a failed decoding allocated is freed before the error is sent.
// An array argument is passed as itself (it decays to a pointer to its
// first element, as the prototype takes it), anything else by address;
// several arguments each so, from the record that carries them.
void emit_modern_procedure_case(Emission& e, const Procedure& procedure, const ProgramVersion& version) {
    emit_format(e, "\tcase %s:\n", {procedure.name});
    emit_format(e, "\t\txdr_argument = %s;\n", {modern_procedure_routine(procedure.argument_type)});
    emit_format(e, "\t\txdr_result = %s;\n", {modern_procedure_routine(procedure.result_type)});
    emit_format(e, "\t\tmemset(&argument, 0, sizeof(argument));\n");
    emit_format(e, "\t\tif (!svc_getargs(transp, xdr_argument, &argument)) {\n");
    emit_format(e, "\t\t\t(void)svc_freeargs(transp, xdr_argument, &argument);\n");
    emit_format(e, "\t\t\tsvcerr_decode(transp);\n");
    emit_format(e, "\t\t\treturn;\n");
    emit_format(e, "\t\t}\n");
    emit_format(e, "\t\tresult = ");
    print_version_name(e, procedure.name, version.number_text);
    if (procedure.argument_type == "void") {
        emit_format(e, "_svc(&argument, rqstp);\n");
    } else if (!procedure.arguments.empty()) {
        emit_format(e, "_svc(");
        for (const Declaration& each : procedure.arguments) {
            emit_format(e, is_vector_type(e.lookups, each.type_name, DeclarationForm::single) ? "argument." : "&argument.");
            print_version_name(e, procedure.name, version.number_text);
            emit_format(e, "_arg.%s, ", {each.name});
        }
        emit_format(e, "rqstp);\n");
    } else {
        bool is_array = is_vector_type(e.lookups, procedure.argument_type, DeclarationForm::single);
        emit_format(e, is_array ? "_svc(argument." : "_svc(&argument.");
        print_version_name(e, procedure.name, version.number_text);
        emit_format(e, "_arg, rqstp);\n");
    }
    emit_format(e, "\t\tbreak;\n\n");
}

// The end of a dispatch routine, the same in both dialects: the reply
// unless the procedure gave none, then the decoded arguments freed.
void emit_reply_and_release(Emission& e) {
    emit_format(e, "\tif (result != NULL && !svc_sendreply(transp, xdr_result, result)) {\n");
    emit_format(e, "\t\tsvcerr_systemerr(transp);\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\tif (!svc_freeargs(transp, xdr_argument, &argument)) {\n");
    emit_format(e, "\t\tfprintf(stderr, \"unable to free arguments\\n\");\n");
    emit_format(e, "\t\texit(1);\n");
    emit_format(e, "\t}\n");
    emit_format(e, "}\n\n");
}

void emit_kit_dispatch_routine(Emission& e, std::string_view storage_class, const Definition& program,
                               const ProgramVersion& version) {
    emit_format(e, "\n");
    if (!storage_class.empty()) emit_format(e, "%s ", {storage_class});
    emit_format(e, "void\n");
    print_version_name(e, program.name, version.number_text);
    emit_format(e, "(struct svc_req *rqstp, SVCXPRT *transp)\n");
    emit_format(e, "{\n");
    emit_argument_union(e, version);
    emit_format(e, "\tchar *result;\n");
    emit_format(e, "\tbool_t (*xdr_argument)(), (*xdr_result)();\n");
    emit_format(e, "\tchar *(*local)();\n");
    emit_format(e, "\n");
    emit_format(e, "\tswitch (rqstp->rq_proc) {\n");
    emit_null_procedure_case(e, version);
    for (const Procedure& procedure : version.procedures) emit_kit_procedure_case(e, procedure, version);
    emit_format(e, "\tdefault:\n");
    emit_format(e, "\t\tsvcerr_noproc(transp);\n");
    emit_format(e, "\t\treturn;\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\tbzero(&argument, sizeof(argument));\n");
    emit_format(e, "\tif (!svc_getargs(transp, xdr_argument, &argument)) {\n");
    emit_format(e, "\t\tsvc_freeargs(transp, xdr_argument, &argument);\n");
    emit_format(e, "\t\tsvcerr_decode(transp);\n");
    emit_format(e, "\t\treturn;\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\tresult = (*local)(&argument, rqstp);\n");
    emit_reply_and_release(e);
}

// The modern routine has external linkage whatever the storage class: the
// header declares it, so that a main of the user's own can register it.
void emit_modern_dispatch_routine(Emission& e, const Definition& program, const ProgramVersion& version) {
    emit_format(e, "\n");
    emit_format(e, "void\n");
    print_version_name(e, program.name, version.number_text);
    emit_format(e, "(struct svc_req *rqstp, SVCXPRT *transp)\n");
    emit_format(e, "{\n");
    emit_argument_union(e, version);
    emit_format(e, "\txdrproc_t xdr_argument;\n");
    emit_format(e, "\txdrproc_t xdr_result;\n");
    emit_format(e, "\tvoid *result;\n");
    emit_format(e, "\n");
    emit_format(e, "\tswitch (rqstp->rq_proc) {\n");
    emit_null_procedure_case(e, version);
    for (const Procedure& procedure : version.procedures) emit_modern_procedure_case(e, procedure, version);
    emit_format(e, "\tdefault:\n");
    emit_format(e, "\t\tsvcerr_noproc(transp);\n");
    emit_format(e, "\t\treturn;\n");
    emit_format(e, "\t}\n");
    emit_reply_and_release(e);
}

}  // namespace

// The modern server also ignores SIGPIPE (a client that hangs up before
// its reply is written would end the server otherwise) and names the port
// mapper's header by the name current runtimes give it.
void emit_modern_server_includes(Emission& e, std::string_view header_name) {
    emit_format(e, "#include <errno.h>\n");
    emit_format(e, "#include <fcntl.h>\n");
    emit_format(e, "#include <poll.h>\n");
    emit_format(e, "#include <signal.h>\n");
    emit_format(e, "#include <stdio.h>\n");
    emit_format(e, "#include <stdlib.h>\n");
    emit_format(e, "#include <string.h>\n");
    emit_format(e, "#include <unistd.h>\n");
    emit_format(e, "#include <rpc/rpc.h>\n");
    emit_format(e, "#include <rpc/pmap_clnt.h>\n");
    if (!header_name.empty()) emit_format(e, "#include \"%s\"\n", {header_name});
}

namespace {

// Every program version leaves the port mapper: before the server
// registers them, and in the modern server again as it stops.
void emit_unset_every_version(Emission& e) {
    for_each_program_version([&e](const Definition& program, const ProgramVersion& version) {
        emit_format(e, "\tpmap_unset(%s, %s);\n", {program.name, version.name});
    });
}

// The kit's file declares the dispatch routines here, static; the modern
// header declares them.
void emit_kit_main_opening(Emission& e) {
    for_each_program_version([&e](const Definition& program, const ProgramVersion& version) {
        emit_format(e, "\nstatic void ");
        print_version_name(e, program.name, version.number_text);
        emit_format(e, "(struct svc_req *rqstp, SVCXPRT *transp);\n");
    });
    emit_format(e, "\n\n");
    emit_format(e, "void main(void)\n");
    emit_format(e, "{\n");
    emit_format(e, "\tSVCXPRT *transp;\n");
    emit_format(e, "\n");
    emit_unset_every_version(e);
}

void emit_modern_main_opening(Emission& e) {
    emit_modern_stop_routines(e);
    emit_format(e, "\n\n");
    emit_format(e, "int\n");
    emit_format(e, "main(void)\n");
    emit_format(e, "{\n");
    emit_format(e, "\tSVCXPRT *transp;\n");
    emit_format(e, "\tint stop_signal;\n");
    emit_format(e, "\n");
    emit_format(e, "\tsignal(SIGPIPE, SIG_IGN);\n");
    emit_modern_stop_setup(e);
    emit_unset_every_version(e);
}

}  // namespace

void emit_transport_setup(Emission& e, std::string_view transport) {
    bool is_tcp = transport == "tcp";
    emit_format(e, "\n");
    emit_format(e, is_tcp ? "\ttransp = svctcp_create(RPC_ANYSOCK, 0, 0);\n" : "\ttransp = svcudp_create(RPC_ANYSOCK);\n");
    emit_format(e, "\tif (transp == NULL) {\n");
    emit_format(e, "\t\tfprintf(stderr, \"cannot create %s service.\\n\");\n", {transport});
    emit_format(e, "\t\texit(1);\n");
    emit_format(e, "\t}\n");
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_format(e, "\tif (!svc_register(transp, %s, %s, ", {program.name, version.name});
        print_version_name(e, program.name, version.number_text);
        emit_format(e, is_tcp ? ", IPPROTO_TCP)) {\n" : ", IPPROTO_UDP)) {\n");
        emit_format(e, "\t\tfprintf(stderr, \"unable to register (%s, %s, %s).\\n\");\n",
                    {program.name, version.name, transport});
        emit_format(e, "\t\texit(1);\n");
        emit_format(e, "\t}\n");
    });
}

namespace {

// The kit's svc_run returns only when the request loop fails. The modern
// loop also ends on a stop signal, and the server then unregisters.
void emit_kit_main_closing(Emission& e) {
    emit_format(e, "\tsvc_run();\n");
    emit_format(e, "}\n");
}

void emit_modern_main_closing(Emission& e) {
    emit_modern_serving(e);
    emit_unset_every_version(e);
    emit_modern_stop_ending(e);
    emit_format(e, "}\n");
}

void emit_kit_dispatch_routines(Emission& e, std::string_view storage_class) {
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_kit_dispatch_routine(e, storage_class, program, version);
    });
}

// The modern routines have external linkage whatever the storage class.
void emit_modern_dispatch_routines(Emission& e, std::string_view) {
    if (any_dispatch_passes_void()) emit_void_object_routine(e);
    for_each_program_version([&e](const Definition& program, const ProgramVersion& version) {
        emit_modern_dispatch_routine(e, program, version);
    });
}

constexpr ServerDialect kit_server = {"\t\tsvc_sendreply(transp, xdr_void, NULL);\n", emit_kit_main_opening,
                                      emit_kit_main_closing, emit_kit_dispatch_routines};
constexpr ServerDialect modern_server = {"\t\t(void)svc_sendreply(transp, xdr_void_object, NULL);\n",
                                         emit_modern_main_opening, emit_modern_main_closing,
                                         emit_modern_dispatch_routines};

const ServerDialect& server_dialect() { return modern_dialect ? modern_server : kit_server; }

}  // namespace

void emit_main_opening(Emission& e) { server_dialect().emit_main_opening(e); }

void emit_main_closing(Emission& e) { server_dialect().emit_main_closing(e); }

void emit_dispatch_routines(Emission& e, std::string_view storage_class) { server_dialect().emit_dispatch_routines(e, storage_class); }

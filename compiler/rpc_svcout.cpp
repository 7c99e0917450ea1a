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
void emit_argument_union(const ProgramVersion& version) {
    emit_format("\tunion {\n");
    bool any_member = false;
    for (const Procedure& procedure : version.procedures) {
        if (procedure.argument_type == "void") continue;
        emit_format("\t\t");
        print_type(prefix_word(procedure.argument_prefix), procedure.argument_type, false);
        print_version_name(procedure.name, version.number_text);
        emit_format("_arg;\n");
        any_member = true;
    }
    if (!any_member) emit_format("\t\tint fill;\n");
    emit_format("\t} argument;\n");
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
    void (*emit_main_opening)();
    void (*emit_main_closing)();
    void (*emit_dispatch_routines)(std::string_view storage_class);
};
const ServerDialect& server_dialect();

void emit_null_procedure_case(const ProgramVersion& version) {
    if (!has_null_procedure_case(version)) return;
    emit_format("\tcase NULLPROC:\n");
    emit_format(server_dialect().null_procedure_reply);
    emit_format("\t\treturn;\n\n");
}

// Kit: the case selects the XDR routines and the procedure, through a
// pointer cast to an unprototyped type; decoding and the call follow the
// switch. In both dialects what a failed decoding allocated is freed
// before the error is sent.
void emit_kit_procedure_case(const Procedure& procedure, const ProgramVersion& version) {
    emit_format("\tcase %s:\n", {procedure.name});
    emit_format("\t\txdr_argument = xdr_%s;\n", {procedure_routine_word(procedure.argument_type)});
    emit_format("\t\txdr_result = xdr_%s;\n", {procedure_routine_word(procedure.result_type)});
    emit_format("\t\tlocal = (char *(*)()) ");
    print_version_name(procedure.name, version.number_text);
    emit_format(";\n");
    emit_format("\t\tbreak;\n\n");
}

// Modern: the case decodes the argument and calls the server procedure
// itself, so that the call is checked against the procedure's prototype.
// What a failed decoding allocated is freed before the error is sent.
// An array argument is passed as itself (it decays to a pointer to its
// first element, as the prototype takes it), anything else by address;
// several arguments each so, from the record that carries them.
void emit_modern_procedure_case(const Procedure& procedure, const ProgramVersion& version) {
    emit_format("\tcase %s:\n", {procedure.name});
    emit_format("\t\txdr_argument = %s;\n", {modern_procedure_routine(procedure.argument_type)});
    emit_format("\t\txdr_result = %s;\n", {modern_procedure_routine(procedure.result_type)});
    emit_format("\t\tmemset(&argument, 0, sizeof(argument));\n");
    emit_format("\t\tif (!svc_getargs(transp, xdr_argument, &argument)) {\n");
    emit_format("\t\t\t(void)svc_freeargs(transp, xdr_argument, &argument);\n");
    emit_format("\t\t\tsvcerr_decode(transp);\n");
    emit_format("\t\t\treturn;\n");
    emit_format("\t\t}\n");
    emit_format("\t\tresult = ");
    print_version_name(procedure.name, version.number_text);
    if (procedure.argument_type == "void") {
        emit_format("_svc(&argument, rqstp);\n");
    } else if (!procedure.arguments.empty()) {
        emit_format("_svc(");
        for (const Declaration& each : procedure.arguments) {
            emit_format(is_vector_type(each.type_name, DeclarationForm::single) ? "argument." : "&argument.");
            print_version_name(procedure.name, version.number_text);
            emit_format("_arg.%s, ", {each.name});
        }
        emit_format("rqstp);\n");
    } else {
        bool is_array = is_vector_type(procedure.argument_type, DeclarationForm::single);
        emit_format(is_array ? "_svc(argument." : "_svc(&argument.");
        print_version_name(procedure.name, version.number_text);
        emit_format("_arg, rqstp);\n");
    }
    emit_format("\t\tbreak;\n\n");
}

// The end of a dispatch routine, the same in both dialects: the reply
// unless the procedure gave none, then the decoded arguments freed.
void emit_reply_and_release() {
    emit_format("\tif (result != NULL && !svc_sendreply(transp, xdr_result, result)) {\n");
    emit_format("\t\tsvcerr_systemerr(transp);\n");
    emit_format("\t}\n");
    emit_format("\tif (!svc_freeargs(transp, xdr_argument, &argument)) {\n");
    emit_format("\t\tfprintf(stderr, \"unable to free arguments\\n\");\n");
    emit_format("\t\texit(1);\n");
    emit_format("\t}\n");
    emit_format("}\n\n");
}

void emit_kit_dispatch_routine(std::string_view storage_class, const Definition& program,
                               const ProgramVersion& version) {
    emit_format("\n");
    if (!storage_class.empty()) emit_format("%s ", {storage_class});
    emit_format("void\n");
    print_version_name(program.name, version.number_text);
    emit_format("(struct svc_req *rqstp, SVCXPRT *transp)\n");
    emit_format("{\n");
    emit_argument_union(version);
    emit_format("\tchar *result;\n");
    emit_format("\tbool_t (*xdr_argument)(), (*xdr_result)();\n");
    emit_format("\tchar *(*local)();\n");
    emit_format("\n");
    emit_format("\tswitch (rqstp->rq_proc) {\n");
    emit_null_procedure_case(version);
    for (const Procedure& procedure : version.procedures) emit_kit_procedure_case(procedure, version);
    emit_format("\tdefault:\n");
    emit_format("\t\tsvcerr_noproc(transp);\n");
    emit_format("\t\treturn;\n");
    emit_format("\t}\n");
    emit_format("\tbzero(&argument, sizeof(argument));\n");
    emit_format("\tif (!svc_getargs(transp, xdr_argument, &argument)) {\n");
    emit_format("\t\tsvc_freeargs(transp, xdr_argument, &argument);\n");
    emit_format("\t\tsvcerr_decode(transp);\n");
    emit_format("\t\treturn;\n");
    emit_format("\t}\n");
    emit_format("\tresult = (*local)(&argument, rqstp);\n");
    emit_reply_and_release();
}

// The modern routine has external linkage whatever the storage class: the
// header declares it, so that a main of the user's own can register it.
void emit_modern_dispatch_routine(const Definition& program, const ProgramVersion& version) {
    emit_format("\n");
    emit_format("void\n");
    print_version_name(program.name, version.number_text);
    emit_format("(struct svc_req *rqstp, SVCXPRT *transp)\n");
    emit_format("{\n");
    emit_argument_union(version);
    emit_format("\txdrproc_t xdr_argument;\n");
    emit_format("\txdrproc_t xdr_result;\n");
    emit_format("\tvoid *result;\n");
    emit_format("\n");
    emit_format("\tswitch (rqstp->rq_proc) {\n");
    emit_null_procedure_case(version);
    for (const Procedure& procedure : version.procedures) emit_modern_procedure_case(procedure, version);
    emit_format("\tdefault:\n");
    emit_format("\t\tsvcerr_noproc(transp);\n");
    emit_format("\t\treturn;\n");
    emit_format("\t}\n");
    emit_reply_and_release();
}

}  // namespace

// The modern server also ignores SIGPIPE (a client that hangs up before
// its reply is written would end the server otherwise) and names the port
// mapper's header by the name current runtimes give it.
void emit_modern_server_includes(std::string_view header_name) {
    emit_format("#include <errno.h>\n");
    emit_format("#include <fcntl.h>\n");
    emit_format("#include <poll.h>\n");
    emit_format("#include <signal.h>\n");
    emit_format("#include <stdio.h>\n");
    emit_format("#include <stdlib.h>\n");
    emit_format("#include <string.h>\n");
    emit_format("#include <unistd.h>\n");
    emit_format("#include <rpc/rpc.h>\n");
    emit_format("#include <rpc/pmap_clnt.h>\n");
    if (!header_name.empty()) emit_format("#include \"%s\"\n", {header_name});
}

namespace {

// Every program version leaves the port mapper: before the server
// registers them, and in the modern server again as it stops.
void emit_unset_every_version() {
    for_each_program_version([](const Definition& program, const ProgramVersion& version) {
        emit_format("\tpmap_unset(%s, %s);\n", {program.name, version.name});
    });
}

// The kit's file declares the dispatch routines here, static; the modern
// header declares them.
void emit_kit_main_opening() {
    for_each_program_version([](const Definition& program, const ProgramVersion& version) {
        emit_format("\nstatic void ");
        print_version_name(program.name, version.number_text);
        emit_format("(struct svc_req *rqstp, SVCXPRT *transp);\n");
    });
    emit_format("\n\n");
    emit_format("void main(void)\n");
    emit_format("{\n");
    emit_format("\tSVCXPRT *transp;\n");
    emit_format("\n");
    emit_unset_every_version();
}

void emit_modern_main_opening() {
    emit_modern_stop_routines();
    emit_format("\n\n");
    emit_format("int\n");
    emit_format("main(void)\n");
    emit_format("{\n");
    emit_format("\tSVCXPRT *transp;\n");
    emit_format("\tint stop_signal;\n");
    emit_format("\n");
    emit_format("\tsignal(SIGPIPE, SIG_IGN);\n");
    emit_modern_stop_setup();
    emit_unset_every_version();
}

}  // namespace

void emit_transport_setup(std::string_view transport) {
    bool is_tcp = transport == "tcp";
    emit_format("\n");
    emit_format(is_tcp ? "\ttransp = svctcp_create(RPC_ANYSOCK, 0, 0);\n" : "\ttransp = svcudp_create(RPC_ANYSOCK);\n");
    emit_format("\tif (transp == NULL) {\n");
    emit_format("\t\tfprintf(stderr, \"cannot create %s service.\\n\");\n", {transport});
    emit_format("\t\texit(1);\n");
    emit_format("\t}\n");
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_format("\tif (!svc_register(transp, %s, %s, ", {program.name, version.name});
        print_version_name(program.name, version.number_text);
        emit_format(is_tcp ? ", IPPROTO_TCP)) {\n" : ", IPPROTO_UDP)) {\n");
        emit_format("\t\tfprintf(stderr, \"unable to register (%s, %s, %s).\\n\");\n",
                    {program.name, version.name, transport});
        emit_format("\t\texit(1);\n");
        emit_format("\t}\n");
    });
}

namespace {

// The kit's svc_run returns only when the request loop fails. The modern
// loop also ends on a stop signal, and the server then unregisters.
void emit_kit_main_closing() {
    emit_format("\tsvc_run();\n");
    emit_format("}\n");
}

void emit_modern_main_closing() {
    emit_modern_serving();
    emit_unset_every_version();
    emit_modern_stop_ending();
    emit_format("}\n");
}

void emit_kit_dispatch_routines(std::string_view storage_class) {
    for_each_program_version([&](const Definition& program, const ProgramVersion& version) {
        emit_kit_dispatch_routine(storage_class, program, version);
    });
}

// The modern routines have external linkage whatever the storage class.
void emit_modern_dispatch_routines(std::string_view) {
    if (any_dispatch_passes_void()) emit_void_object_routine();
    for_each_program_version([](const Definition& program, const ProgramVersion& version) {
        emit_modern_dispatch_routine(program, version);
    });
}

constexpr ServerDialect kit_server = {"\t\tsvc_sendreply(transp, xdr_void, NULL);\n", emit_kit_main_opening,
                                      emit_kit_main_closing, emit_kit_dispatch_routines};
constexpr ServerDialect modern_server = {"\t\t(void)svc_sendreply(transp, xdr_void_object, NULL);\n",
                                         emit_modern_main_opening, emit_modern_main_closing,
                                         emit_modern_dispatch_routines};

const ServerDialect& server_dialect() { return modern_dialect ? modern_server : kit_server; }

}  // namespace

void emit_main_opening() { server_dialect().emit_main_opening(); }

void emit_main_closing() { server_dialect().emit_main_closing(); }

void emit_dispatch_routines(std::string_view storage_class) { server_dialect().emit_dispatch_routines(storage_class); }

// The header generator: the C declarations of every definition, the
// prototypes of the XDR routines, and the program, version and procedure
// numbers with the extern declarations of the procedures.
#include "rpc_util.h"

#include <string>
#include <unordered_set>

namespace {

// One struct member or union arm at the given indent.
void emit_member_declaration(Emission& e, std::string_view enclosing_name, const Declaration& declaration,
                             int indent) {
    if (declaration.type_name == "void") return;
    indent_tabs(e.out, indent);
    if (declaration.type_name == "string") {
        emit_format(e, "char *%s", {declaration.name});
        emit_format(e, ";\n");
        return;
    }
    std::string_view type_text = declaration.type_name;
    std::string prefix_text;
    if (type_text == "bool") {
        type_text = "bool_t";
    } else if (type_text == "opaque") {
        type_text = "char";
    } else if (declaration.prefix != TypePrefix::none) {
        prefix_text = std::string(c_prefix_word(declaration.prefix)) + " ";
    } else if (type_text == enclosing_name) {
        prefix_text = "struct ";
    } else {
        type_text = spelled_type(type_text);
    }
    std::string_view name = declaration.name;
    switch (declaration.form) {
    case DeclarationForm::single: emit_format(e, "%s%s %s", {prefix_text, type_text, name}); break;
    case DeclarationForm::pointer: emit_format(e, "%s%s *%s", {prefix_text, type_text, name}); break;
    case DeclarationForm::fixed_array:
        emit_format(e, "%s%s %s[%s]", {prefix_text, type_text, name, declaration.bound});
        break;
    case DeclarationForm::variable_array:
        emit_format(e, "struct {\n");
        indent_tabs(e.out, indent);
        emit_format(e, "\tu_int %s_len;\n", {name});
        indent_tabs(e.out, indent);
        emit_format(e, "\t%s%s *%s_val;\n", {prefix_text, type_text, name});
        indent_tabs(e.out, indent);
        emit_format(e, "} %s", {name});
        break;
    }
    emit_format(e, ";\n");
}

void emit_const(Emission& e, const Definition& definition) {
    emit_format(e, "#define %s %s\n", {definition.name, fields_of<ConstFields>(definition).value_text});
}

void emit_struct(Emission& e, const Definition& definition) {
    emit_format(e, "struct %s {\n", {definition.name});
    for (const Declaration& member : fields_of<StructFields>(definition).members)
        emit_member_declaration(e, definition.name, member, 1);
    emit_format(e, "};\n");
    emit_format(e, "typedef struct %s %s;\n", {definition.name, definition.name});
}

// Whether a union has an arm that carries a value.
bool has_valued_arm(const UnionFields& fields) {
    for (const UnionCase& union_case : fields.cases)
        if (union_case.arm.type_name != "void") return true;
    return fields.default_arm && fields.default_arm->type_name != "void";
}

// Where the headers of the two dialects differ, the routines and choices
// of each; header_dialect picks the run's.
struct HeaderDialect {
    // The kit writes a union's C union even when every arm is void; the
    // modern text leaves out a union without members, which ISO C does
    // not allow.
    bool keeps_empty_union;
    // What a procedure of a version declares.
    void (*declare_procedure)(Emission& e, const Procedure& procedure, const ProgramVersion& version);
    // What a version declares after its procedures.
    void (*declare_version)(Emission& e, const Definition& program, const ProgramVersion& version);
    // What comes before a definition's declarations.
    void (*before_definition)(Emission& e, const Definition& definition);
};
const HeaderDialect& header_dialect();

// A union is a struct of the discriminant and a C union of the arms. A
// "void" discriminant has no name and carries nothing: no member for it.
void emit_union(Emission& e, const Definition& definition) {
    emit_format(e, "struct %s {\n", {definition.name});
    const UnionFields& fields = fields_of<UnionFields>(definition);
    const Declaration& discriminant = *fields.discriminant;
    if (discriminant.type_name == "bool")
        emit_format(e, "\tbool_t %s;\n", {discriminant.name});
    else if (discriminant.type_name != "void")
        emit_format(e, "\t%s %s;\n", {spelled_type(discriminant.type_name), discriminant.name});
    if (header_dialect().keeps_empty_union || has_valued_arm(fields)) {
        emit_format(e, "\tunion {\n");
        for (const UnionCase& union_case : fields.cases)
            emit_member_declaration(e, definition.name, union_case.arm, 2);
        if (fields.default_arm && fields.default_arm->type_name != "void")
            emit_member_declaration(e, definition.name, *fields.default_arm, 2);
        emit_format(e, "\t} %s_u;\n", {definition.name});
    }
    emit_format(e, "};\n");
    emit_format(e, "typedef struct %s %s;\n", {definition.name, definition.name});
}

// Every enumerator gets an explicit value, counted on from the last one
// that had one; the value texts are copied, never evaluated.
void emit_enum(Emission& e, const Definition& definition) {
    emit_format(e, "enum %s {\n", {definition.name});
    std::string_view last_text;
    int count = 0;
    for (const EnumValue& enumerator : fields_of<EnumFields>(definition).enumerators) {
        emit_format(e, "\t%s", {enumerator.name});
        if (!enumerator.value_text.empty()) {
            emit_format(e, " = %s", {enumerator.value_text});
            last_text = enumerator.value_text;
            count = 1;
        } else if (last_text.empty()) {
            emit_format(e, " = %s", {std::to_string(count)});
            ++count;
        } else {
            emit_format(e, " = %s + %s", {last_text, std::to_string(count)});
            ++count;
        }
        emit_format(e, ",\n");
    }
    emit_format(e, "};\n");
    emit_format(e, "typedef enum %s %s;\n", {definition.name, definition.name});
}

// Whether the input defined a type named type_name before the definition
// named own_name (program definitions do not count).
bool type_defined_earlier(Emission& e, std::string_view type_name, std::string_view own_name) {
    std::size_t type_position =
        find_definition_position(e.lookups, type_name, DefinitionMatch::is_non_program_named);
    std::size_t own_position =
        find_definition_position(e.lookups, own_name, DefinitionMatch::is_non_program_named);
    return type_position != no_definition && type_position < own_position;
}

void emit_typedef(Emission& e, const Definition& definition) {
    std::string_view name = definition.name;
    const TypedefFields& fields = fields_of<TypedefFields>(definition);
    if (name == fields.target_type) return;
    std::string_view type = fields.target_type;
    DeclarationForm form = definition.form;
    if (type == "string") {
        type = "char";
        form = DeclarationForm::pointer;
    } else if (type == "opaque") {
        type = "char";
    } else if (type == "bool") {
        type = "bool_t";
    } else {
        type = spelled_type(type);
    }
    std::string prefix_text;
    if (definition.target_prefix != TypePrefix::none && !type_defined_earlier(e, type, name))
        prefix_text = std::string(c_prefix_word(definition.target_prefix)) + " ";
    emit_format(e, "typedef ");
    switch (form) {
    case DeclarationForm::fixed_array:
        emit_format(e, "%s%s %s[%s]", {prefix_text, type, name, fields.bound});
        break;
    case DeclarationForm::variable_array:
        emit_format(e, "struct {\n");
        emit_format(e, "\tu_int %s_len;\n", {name});
        emit_format(e, "\t%s%s *%s_val;\n", {prefix_text, type, name});
        emit_format(e, "} %s", {name});
        break;
    case DeclarationForm::pointer: emit_format(e, "%s%s *%s", {prefix_text, type, name}); break;
    case DeclarationForm::single: emit_format(e, "%s%s %s", {prefix_text, type, name}); break;
    }
    emit_format(e, ";\n");
}

// Kit: one unprototyped extern declaration per procedure, which serves
// both the client stub and the server procedure of that name.
void emit_kit_procedure_declaration(Emission& e, const Procedure& procedure, const ProgramVersion& version) {
    emit_format(e, "extern ");
    print_type(e, prefix_word(procedure.result_prefix), procedure.result_type, true);
    emit_format(e, "*");
    print_version_name(e, procedure.name, version.number_text);
    emit_format(e, "();\n");
}

// Modern: full prototypes of the client stub and of the server procedure
// the user writes, which takes the request instead of the client handle
// and so needs a name of its own: the stub's name with "_svc".
void emit_modern_procedure_declarations(Emission& e, const Procedure& procedure, const ProgramVersion& version) {
    emit_format(e, "extern ");
    print_procedure_signature(e, procedure, version.number_text, "", "", "CLIENT *clnt");
    emit_format(e, ";\n");
    emit_format(e, "extern ");
    print_procedure_signature(e, procedure, version.number_text, "", "_svc", "struct svc_req *rqstp");
    emit_format(e, ";\n");
}

// The kit declares nothing for a version; the modern header declares its
// dispatch routine, for a main of the user's own.
void declare_nothing(Emission&, const Definition&, const ProgramVersion&) {}

void emit_dispatch_declaration(Emission& e, const Definition& program, const ProgramVersion& version) {
    emit_format(e, "extern void ");
    print_version_name(e, program.name, version.number_text);
    emit_format(e, "(struct svc_req *rqstp, SVCXPRT *transp);\n");
}

// The number macros and, per version, the declarations of each procedure
// and of the version. A procedure named in several versions gets its
// macro once, at its first occurrence in the program.
void emit_program(Emission& e, const Definition& definition) {
    const ProgramFields& fields = fields_of<ProgramFields>(definition);
    emit_format(e, "#define %s ((u_long)%s)\n", {definition.name, fields.number_text});
    std::unordered_set<std::string_view> procedures_named;
    for (const ProgramVersion& version : fields.versions) {
        emit_format(e, "#define %s ((u_long)%s)\n", {version.name, version.number_text});
        for (const Procedure& procedure : version.procedures) {
            if (procedures_named.insert(procedure.name).second)
                emit_format(e, "#define %s ((u_long)%s)\n", {procedure.name, procedure.number_text});
            header_dialect().declare_procedure(e, procedure, version);
        }
        header_dialect().declare_version(e, definition, version);
    }
}

void emit_xdr_prototype(Emission& e, const Definition& definition) {
    bool takes_array = definition.kind == DefinitionKind::def_typedef &&
                       is_vector_type(e.lookups, fields_of<TypedefFields>(definition).target_type, definition.form);
    emit_format(e, takes_array ? "bool_t xdr_%s(XDR *xdrs, %s objp);\n"
                            : "bool_t xdr_%s(XDR *xdrs, %s *objp);\n",
                {definition.name, definition.name});
}

// The guard macro of a header: its file name without the folders, in
// upper case, every other character than a letter or digit made "_".
std::string include_guard_name(std::string_view header_name) {
    std::size_t slash = header_name.find_last_of("/\\");
    if (slash != std::string_view::npos) header_name.remove_prefix(slash + 1);
    if (header_name.empty()) header_name = "rpc_definitions.h";
    std::string guard;
    if (header_name.front() >= '0' && header_name.front() <= '9') guard = "RPC_";
    for (char c : header_name) {
        if (c >= 'a' && c <= 'z')
            guard += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            guard += c;
        else
            guard += '_';
    }
    return guard;
}

// The modern header's type quadruple_t and its routine, once in a header
// and once among headers included together. The value is an IEEE 754
// binary128 number: a _Float128 where the C compiler has that type, else
// a record of its 16 bytes in the order a _Float128 of this machine holds
// them, of the same size and alignment, so that the types of the two
// forms lie alike in memory (XDR_QUADRUPLE_AS_BYTES asks for the record
// everywhere). The routine sends the bytes most significant first.
void emit_quadruple_support(Emission& e) {
    emit_format(e, "\n");
    emit_format(e, "#ifndef XDR_QUADRUPLE_T_DEFINED\n");
    emit_format(e, "#define XDR_QUADRUPLE_T_DEFINED\n");
    emit_format(e, "#if defined(__FLT128_MANT_DIG__) && !defined(__cplusplus) && !defined(XDR_QUADRUPLE_AS_BYTES)\n");
    emit_format(e, "__extension__ typedef _Float128 quadruple_t;\n");
    emit_format(e, "#elif defined(__GNUC__)\n");
    emit_format(e, "typedef struct {\n");
    emit_format(e, "\tunsigned char bytes[16];\n");
    emit_format(e, "} __attribute__((aligned(16))) quadruple_t;\n");
    emit_format(e, "#else\n");
    emit_format(e, "typedef struct {\n");
    emit_format(e, "\tunsigned char bytes[16];\n");
    emit_format(e, "} quadruple_t;\n");
    emit_format(e, "#endif\n");
    emit_format(e, "\n");
    emit_format(e, "static inline bool_t\n");
    emit_format(e, "xdr_quadruple_t(XDR *xdrs, quadruple_t *objp)\n");
    emit_format(e, "{\n");
    emit_format(e, "\tunsigned char wire[16];\n");
    emit_format(e, "\tunsigned char *value = (unsigned char *)objp;\n");
    emit_format(e, "\tunsigned int i;\n");
    emit_format(e, "\tunsigned int last = 0;\n");
    emit_format(e, "\n");
    emit_format(e, "#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__\n");
    emit_format(e, "\tlast = 15;\n");
    emit_format(e, "#endif\n");
    emit_format(e, "\tif (xdrs->x_op == XDR_ENCODE) {\n");
    emit_format(e, "\t\tfor (i = 0; i < 16; ++i) {\n");
    emit_format(e, "\t\t\twire[i] = value[i ^ last];\n");
    emit_format(e, "\t\t}\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\tif (!xdr_opaque(xdrs, (char *)wire, 16)) {\n");
    emit_format(e, "\t\treturn (FALSE);\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\tif (xdrs->x_op == XDR_DECODE) {\n");
    emit_format(e, "\t\tfor (i = 0; i < 16; ++i) {\n");
    emit_format(e, "\t\t\tvalue[i ^ last] = wire[i];\n");
    emit_format(e, "\t\t}\n");
    emit_format(e, "\t}\n");
    emit_format(e, "\treturn (TRUE);\n");
    emit_format(e, "}\n");
    emit_format(e, "#endif\n");
}

// The kit's header has nothing before a definition; the modern one defines
// quadruple_t before the first definition that uses it.
void nothing_before(Emission&, const Definition&) {}

void define_quadruple_when_used(Emission& e, const Definition& definition) {
    if (e.quadruple_defined || !uses_quadruple(definition)) return;
    emit_quadruple_support(e);
    e.quadruple_defined = true;
}

constexpr HeaderDialect kit_header = {true, emit_kit_procedure_declaration, declare_nothing, nothing_before};
constexpr HeaderDialect modern_header = {false, emit_modern_procedure_declarations, emit_dispatch_declaration,
                                         define_quadruple_when_used};

const HeaderDialect& header_dialect() { return modern_dialect ? modern_header : kit_header; }

}  // namespace

// The modern header stands on its own: it includes the runtime it needs,
// can be included twice, and declares C linkage for C++.
void emit_header_opening(Emission& e, std::string_view header_name) {
    std::string guard = include_guard_name(header_name);
    emit_format(e, "#ifndef %s\n", {guard});
    emit_format(e, "#define %s\n", {guard});
    emit_format(e, "\n");
    emit_format(e, "#include <rpc/rpc.h>\n");
    emit_format(e, "\n");
    emit_format(e, "#ifdef __cplusplus\n");
    emit_format(e, "extern \"C\" {\n");
    emit_format(e, "#endif\n");
    emit_format(e, "\n");
}

void emit_header_closing(Emission& e) {
    emit_format(e, "\n");
    emit_format(e, "#ifdef __cplusplus\n");
    emit_format(e, "}\n");
    emit_format(e, "#endif\n");
    emit_format(e, "\n");
    emit_format(e, "#endif\n");
}

void emit_header_definition(Emission& e, const Definition& definition) {
    header_dialect().before_definition(e, definition);
    // The first definition of a pass starts a new list.
    bool is_const = definition.kind == DefinitionKind::def_const;
    if (!is_const) emit_format(e, "\n");
    switch (definition.kind) {
    case DefinitionKind::def_const: emit_const(e, definition); break;
    case DefinitionKind::def_struct: emit_struct(e, definition); break;
    case DefinitionKind::def_union: emit_union(e, definition); break;
    case DefinitionKind::def_enum: emit_enum(e, definition); break;
    case DefinitionKind::def_typedef: emit_typedef(e, definition); break;
    case DefinitionKind::def_program: emit_program(e, definition); break;
    }
    if (!is_const && definition.kind != DefinitionKind::def_program) emit_xdr_prototype(e, definition);
    if (!is_const) emit_format(e, "\n");
}

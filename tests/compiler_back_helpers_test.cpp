// The emission helpers that the four generators share, on hand-built
// definition lists.
#include <gtest/gtest.h>

#include "compiler_back_records.h"

using namespace records;

namespace {

// Each call gets an Emission of its own, so neither text nor lookup results carry over from one
// case to the next.
std::string printed_type(std::string_view prefix, std::string_view type, bool follow) {
    CapturedOutput output;
    print_type(output.emission, prefix, type, follow);
    return output.text();
}

// Replaces the content of the one global list the helpers read. A ListLookups that was asked about
// the former list has to be reset along with it.
void use_definitions(std::vector<Definition> definitions) {
    clear_definitions(definition_list);
    for (auto& definition : definitions) append_definition(definition_list, std::move(definition));
}

TEST(PrintType, WritesPrefixWordAndCType) {
    // vec, blob and flags are fixed arrays, so following one prints its element type: vec gives
    // "int " with follow and "vec " without. A prefix wins over follow, as in "struct s ". The
    // expected texts include the trailing space, which "char *" lacks.
    use_definitions({make_typedef("vec", "int", fixed, "10"), make_typedef("blob", "opaque", fixed, "16"),
                     make_typedef("flags", "bool", fixed, "4")});
    struct Case {
        std::string_view prefix, type;
        bool follow;
        std::string expected;
    } cases[] = {
        {"union", "u", false, "struct u "},
        {"struct", "s", true, "struct s "},
        {"enum", "color", false, "enum color "},
        {"", "bool", false, "bool_t "},
        {"", "string", false, "char *"},
        {"", "string", true, "char *"},
        {"", "vec", true, "int "},
        {"", "vec", false, "vec "},
        // Element types reached through a typedef are written as C types.
        {"", "blob", true, "char "},
        {"", "flags", true, "bool_t "},
        {"", "blob", false, "blob "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed_type(c.prefix, c.type, c.follow), c.expected) << c.prefix << " " << c.type;
}

TEST(BaseTypeName, FollowsPlainAliasesToFixedArrayElement) {
    ListLookups lookups;
    // The longest walk is alias to vec2 to vec to int. SIZE is defined twice, first as a constant
    // and then as an array.
    use_definitions({make_typedef("vec", "int", fixed, "10"), make_typedef("vec2", "vec"),
                     make_typedef("alias", "vec2", single, "", "struct"), make_const("SIZE", "3"),
                     make_typedef("SIZE", "int", fixed, "4"), make_typedef("list", "int", variable, "~0"),
                     make_typedef("to_list", "list"), make_typedef("ptr", "int", pointer)});
    EXPECT_EQ(base_type_name(lookups, "vec"), "int");
    EXPECT_EQ(base_type_name(lookups, "vec2"), "int");
    EXPECT_EQ(base_type_name(lookups, "alias"), "int");  // the prefix plays no part here
    EXPECT_EQ(base_type_name(lookups, "SIZE"), "SIZE");  // the first definition of the name decides
    // A walk that does not end at a fixed array gives back the name it started from: to_list
    // reaches list, a variable array, yet the answer is to_list and not list.
    EXPECT_EQ(base_type_name(lookups, "to_list"), "to_list");
    EXPECT_EQ(base_type_name(lookups, "ptr"), "ptr");
    EXPECT_EQ(base_type_name(lookups, "unknown"), "unknown");
}

TEST(IsVectorType, SeesFixedArraysThroughPlainTypedefs) {
    ListLookups lookups;
    use_definitions({make_typedef("vec", "int", fixed, "10"), make_typedef("vec2", "vec"),
                     make_typedef("arr2", "vec", single, "", "struct"), make_typedef("text", "string", variable, "~0")});
    // string is refused even in the fixed form, while opaque and int are accepted on the form
    // alone, with no definition of either in the list.
    EXPECT_FALSE(is_vector_type(lookups, "string", fixed));
    EXPECT_TRUE(is_vector_type(lookups, "opaque", fixed));
    EXPECT_TRUE(is_vector_type(lookups, "int", fixed));
    // The form of the declaration is judged before its type: a pointer to vec is no array,
    // although vec itself is one.
    for (DeclarationForm form : {variable, pointer}) EXPECT_FALSE(is_vector_type(lookups, "vec", form));
    // With the single form the target decides, so the walk goes from vec2 to vec and finds the
    // fixed array there.
    EXPECT_TRUE(is_vector_type(lookups, "vec2", single));
    EXPECT_FALSE(is_vector_type(lookups, "arr2", single));  // the prefix stops the walk
    EXPECT_FALSE(is_vector_type(lookups, "text", single));
    EXPECT_FALSE(is_vector_type(lookups, "int", single));
    EXPECT_FALSE(is_vector_type(lookups, "unknown", single));
}

TEST(TypedefWalks, ChainThatComesBackEndsLikeAnUndefinedName) {
    ListLookups lookups;
    // Three typedefs form a ring and one names itself. A walk that did not notice its return to a
    // name would run forever.
    use_definitions({make_typedef("a", "b"), make_typedef("b", "c"), make_typedef("c", "a"),
                     make_typedef("self", "self")});
    // Both helpers share one ListLookups over all four names, so what is remembered from a walk
    // begun at a must not spoil the answer for b or c, which lie on the same ring.
    for (std::string_view name : {"a", "b", "c", "self"}) {
        EXPECT_EQ(base_type_name(lookups, name), name);
        EXPECT_FALSE(is_vector_type(lookups, name, single));
    }
}

// What a walk found stays true while the list grows, except an answer
// that rested on a name nothing defined yet.
TEST(TypedefWalks, AnswersFollowDefinitionsThatArriveLater) {
    // Kept across the append below on purpose: the first two answers rest on inner being
    // undefined, and they have to change once it arrives.
    ListLookups lookups;
    use_definitions({make_typedef("outer", "inner"), make_typedef("alias", "outer")});
    EXPECT_FALSE(is_vector_type(lookups, "alias", single));
    EXPECT_EQ(base_type_name(lookups, "alias"), "alias");
    append_definition(definition_list, make_typedef("inner", "int", fixed, "3"));
    EXPECT_TRUE(is_vector_type(lookups, "alias", single));
    EXPECT_EQ(base_type_name(lookups, "alias"), "int");
    EXPECT_EQ(base_type_name(lookups, "outer"), "int");
    // A new list is a new start, for a pass of its own.
    lookups = {};
    // inner is now a variable array, so an answer kept from the first list would show up as "int"
    // or true.
    use_definitions({make_typedef("outer", "inner"), make_typedef("alias", "outer"),
                     make_typedef("inner", "int", variable, "~0")});
    EXPECT_FALSE(is_vector_type(lookups, "alias", single));
    EXPECT_EQ(base_type_name(lookups, "alias"), "alias");
}

TEST(PrintVersionName, LowerCasesAsciiLettersOnlyAndKeepsLongNamesWhole) {
    // The byte 0xC4 lies outside ASCII and has to pass unchanged while the X after it becomes x.
    // The name of 300 letters must come out as 302 characters, so a fixed buffer that cut it short
    // would be noticed.
    struct Case {
        std::string name, version, expected;
    } cases[] = {
        {"PRINT_MSG", "1", "print_msg_1"},
        {"Echo", "2", "echo_2"},
        {"ECHO_V2", "10", "echo_v2_10"},
        {"\xC4X9", "0x3", "\xC4x9_0x3"},
        {std::string(300, 'Q'), "7", std::string(300, 'q') + "_7"},
    };
    for (const Case& c : cases) {
        CapturedOutput output;
        print_version_name(output.emission, c.name, c.version);
        EXPECT_EQ(output.text(), c.expected);
    }
}

TEST(SmallHelpers, RoutineWordAndTabs) {
    // string is the exception because xdr_string takes a maximum length as a third argument,
    // whereas xdr_wrapstring has the two-argument shape that a procedure's routine is called with.
    EXPECT_EQ(procedure_routine_word("string"), "wrapstring");
    EXPECT_EQ(procedure_routine_word("int"), "int");
    CapturedOutput output;
    // Both calls write to the same stream, so a total of exactly two tabs also shows that a depth
    // of 0 writes nothing.
    indent_tabs(output.emission.out, 0);
    indent_tabs(output.emission.out, 2);
    EXPECT_EQ(output.text(), "\t\t");
}

TEST(EmitFormat, FillsEachPlaceholderInOrderAndCopiesTheRest) {
    CapturedOutput output;
    // Unlike printf, "%%" stays as two signs. The doubled backslash in this source is one
    // backslash followed by n, and those two characters are copied as they are, not turned into a
    // line break.
    emit_format(output.emission, "a%sb%s%%d\\n", {"1", "22"});
    EXPECT_EQ(output.text(), "a1b22%%d\\n");
}

// Hundreds of thousands of definitions, each looked up by the helpers as
// it arrives, every answer right (bench/ measures how fast).
TEST(Lookups, AnswerRightForManyDefinitions) {
    clear_definitions(definition_list);
    constexpr int count = 300000;
    CapturedOutput output;
    int vectors = 0;
    int missing_found = 0;
    for (int i = 0; i < count; ++i) {
        std::string name = "t" + std::to_string(i);
        // The questions below come right after each append and go to the same lookups throughout,
        // so these must keep up with a list that grows between any two questions.
        const Definition& stored = append_definition(definition_list, make_typedef(name, "int", fixed, "2"));
        print_type(output.emission, "", stored.name, true);
        vectors += is_vector_type(output.emission.lookups, stored.name, single);
        // The name stays undefined for the whole loop, but any append could have defined it, so
        // its absence has to be established anew as the list grows. A wrong answer adds 1 to the
        // count.
        missing_found += base_type_name(output.emission.lookups, "missing") != "missing";
    }
    std::string every_type;
    for (int i = 0; i < count; ++i) every_type += "int ";
    EXPECT_EQ(vectors, count);
    EXPECT_EQ(missing_found, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 1,200,000
    // characters each (300,000 times "int ").
    EXPECT_TRUE(output.text() == every_type) << "each typedef prints as its element type";
    EXPECT_EQ(find_definition_position(definition_list, "t0", DefinitionMatch::has_name), 0u);
    EXPECT_EQ(find_definition_position(definition_list, "t299999", DefinitionMatch::has_name), 299999u);
    clear_definitions(definition_list);
}

// Names defined again and again, by definitions of every kind: after each
// one, every comparison answers for every name the first definition in
// list order that it matches, as a walk along the list finds it, also
// with only the first definitions visible.
TEST(Lookups, AnswerTheFirstMatchOfNamesDefinedAgain) {
    // The plain statement of what each comparison accepts, kept apart from the lookup code so that
    // the two can be checked against each other. The last case leaves the switch for the return
    // below it.
    auto matches = [](const Definition& d, DefinitionMatch compare) {
        switch (compare) {
        case DefinitionMatch::has_name: return true;
        case DefinitionMatch::is_plain_typedef_named:
            return d.kind == DefinitionKind::def_typedef && d.target_prefix == TypePrefix::none;
        case DefinitionMatch::is_type_definition_named:
            return d.kind != DefinitionKind::def_const && d.kind != DefinitionKind::def_program;
        case DefinitionMatch::is_non_program_named: break;
        }
        return d.kind != DefinitionKind::def_program;
    };
    // Shapes 0 to 5 are the non-program kinds, and any other number makes a program. Shapes 4 and
    // 5 are both typedefs but differ in the prefix, which is what separates the plain typedef
    // comparison from the others.
    auto made = [](int shape, const std::string& name) {
        switch (shape) {
        case 0: return make_const(name, "1");
        case 1: return make_struct(name, {decl("int", "x")});
        case 2: return make_union(name, decl("int", "d"), {{"1", void_decl()}});
        case 3: return make_enum(name, {{"A", ""}});
        case 4: return make_typedef(name, "int");
        case 5: return make_typedef(name, "s", single, "", "struct");
        }
        return make_program(name, "1", {{"V", "1", {proc("int", "P", "void", "1")}}});
    };
    const DefinitionMatch comparisons[] = {DefinitionMatch::has_name, DefinitionMatch::is_plain_typedef_named,
                                           DefinitionMatch::is_type_definition_named,
                                           DefinitionMatch::is_non_program_named};
    std::vector<std::string> names;
    // With 600 definitions spread over 40 names, a name is defined about 15 times on average,
    // mostly by differing kinds.
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i));
    clear_definitions(definition_list);
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failure can be repeated. It uses the
    // upper 16 bits because the low bits of such a generator repeat after short periods. The
    // result runs from 0 to below - 1, and below must not be 0.
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    // The expected position comes from a walk that stops at the first match among the first
    // visible definitions, or stays no_definition. The ASSERT leaves this lambda and not the test,
    // so later steps still run after a failure.
    auto check_every_name = [&](std::size_t visible, int step) {
        for (const std::string& name : names) {
            for (DefinitionMatch compare : comparisons) {
                std::size_t expected = no_definition;
                for (std::size_t at = 0; at < visible && expected == no_definition; ++at)
                    if (definition_list.items[at].name == name && matches(definition_list.items[at], compare))
                        expected = at;
                ListLookups lookups;
                lookups.visible = visible;
                ASSERT_EQ(find_definition_position(lookups, name, compare), expected)
                    << name << " after definition " << step << ", comparison " << static_cast<int>(compare);
            }
        }
    };
    // Checking after every append catches an answer that a later definition of the same name
    // wrongly replaces: the first match has to keep its position.
    for (int step = 0; step < 600; ++step) {
        append_definition(definition_list, made(static_cast<int>(next(7)), names[next(names.size())]));
        check_every_name(definition_list.items.size(), step);
    }
    // The list now holds 600 definitions but half are hidden, so a name first defined at position
    // 450 has to be reported as undefined.
    check_every_name(300, 600);
    clear_definitions(definition_list);
}

// Each typedef of a long chain names the one before it; the XDR routine of
// every one asks whether its target is an array, all the way down (bench/
// measures how fast).
TEST(Lookups, AnswerRightAlongLongTypedefChains) {
    // Separate from the lookups the emission uses, so the two questions at the end start with
    // nothing remembered and must cover the chain from t199999 down to t0.
    ListLookups lookups;
    constexpr int count = 200000;
    std::vector<Definition> chain = {make_typedef("t0", "int", fixed, "2")};
    for (int i = 1; i < count; ++i)
        chain.push_back(make_typedef("t" + std::to_string(i), "t" + std::to_string(i - 1)));
    std::string text = emit_each(chain, emit_xdr_routine);
    // objp is written without a star because the type is an array through the whole chain, and a C
    // array parameter is already a pointer.
    EXPECT_NE(text.find("xdr_t199999(XDR *xdrs, t199999 objp)\n"), std::string::npos);
    EXPECT_TRUE(is_vector_type(lookups, "t199999", single));
    EXPECT_EQ(base_type_name(lookups, "t199999"), "int");
    // The emission left its 200,000 definitions in the global list, where a later test would
    // otherwise find them.
    clear_definitions(definition_list);
}

}  // namespace

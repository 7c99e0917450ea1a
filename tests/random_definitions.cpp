/*
 * Builds a random text of constants, enumerations, structs, unions and typedefs, ended by one
 * program, from a single stream of random draws. A constant or type is written out first and then
 * entered in a table, and later declarations draw from these tables, so names refer backwards,
 * apart from a struct's pointers to itself. Struct, union and inline bodies call one another
 * through declaration(), under a depth limit. The program comes last so that its procedures can
 * use any type defined before it.
 */
#include "random_definitions.h"

#include <random>
#include <set>
#include <vector>

namespace {

// A type a declaration may name, with what a union needs to switch on it.
struct KnownType {
    std::string specifier;               // as written before a name
    bool discriminant = false;           // an integer, bool or enumeration
    std::vector<std::string> labels{};   // an enumeration's values, or TRUE and FALSE
    long low = 0, high = 0;              // the range of an integer discriminant's C type
};

class Generator {
public:
    Generator(std::uint32_t seed, std::string prefix, std::uint32_t first_program, bool several_arguments)
        : random_(seed), prefix_(std::move(prefix)), program_number_(first_program),
          several_arguments_(several_arguments) {
        // These stay unmarked as discriminants, so union_body() never switches on them.
        for (const char* builtin : {"float", "double", "quadruple", "hyper", "unsigned hyper", "string"})
            types_.push_back({builtin});
        // With a 32-bit int, -5 and 70000 lie well inside the type, so labels drawn just beyond
        // them, such as -6 or 70001, still fit it; for short the same step gives 32768, which does
        // not.
        types_.push_back({"int", true, {}, -5, 70000});
        types_.push_back({"unsigned", true, {}, 0, 70000});
        types_.push_back({"unsigned int", true, {}, 0, 70000});
        types_.push_back({"long", true, {}, -5, 70000});
        types_.push_back({"unsigned long", true, {}, 0, 70000});
        types_.push_back({"short", true, {}, -32768, 32767});
        types_.push_back({"unsigned short", true, {}, 0, 65535});
        types_.push_back({"char", true, {}, -128, 127});
        types_.push_back({"unsigned char", true, {}, 0, 255});
        types_.push_back({"bool", true, {"TRUE", "FALSE"}});
    }

    std::string run() {
        // Six to fifteen definitions; typedefs take two of the six draws below, 4 and 5.
        int definitions = 6 + below(10);
        for (int i = 0; i < definitions; ++i) {
            switch (below(6)) {
            case 0: constant(); break;
            case 1: enumeration(); break;
            case 2: structure(); break;
            case 3: discriminated_union(); break;
            default: type_definition(); break;
            }
        }
        program();
        return text_;
    }

private:
    // Gives 0 to count - 1, so count must be at least 1. How the distribution maps the engine's
    // output is left to the standard library, so a seed repeats its text only with the same
    // library, and adding or reordering a draw can change all the text after it.
    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }
    // One counter serves every kind of name, so none repeats: with prefix x the first three could
    // be xC1, xe2 and xE3.
    std::string fresh(const std::string& what) { return prefix_ + what + std::to_string(++names_); }
    // Never zero: constants hold 1 to 9 and the literals are 1 to 5.
    std::string bound() {
        if (!constants_.empty() && chance(30)) return constants_[below(static_cast<int>(constants_.size()))];
        return std::to_string(1 + below(5));
    }

    void constant() {
        std::string name = fresh("C");
        text_ += "const " + name + " = " + std::to_string(1 + below(9)) + ";\n";
        constants_.push_back(name);
    }

    // "{ A = 1, B, C = 7 }": values unique, some left to count on.
    std::string enumeration_body(std::vector<std::string>& enumerators) {
        std::string body = "{ ";
        // A start of -1, 0 or 1 plus a step of 1 to 3 makes the first value 0 to 4. The variable
        // follows implicit counting too, so a later explicit value is always higher: start -1,
        // step 1, then an enumerator without a value, then step 2 gives 0, 1, 3.
        int value = below(3) - 1;
        int count = 1 + below(4);
        for (int i = 0; i < count; ++i) {
            std::string name = fresh("E");
            enumerators.push_back(name);
            body += (i > 0 ? ", " : "") + name;
            if (i == 0 || chance(60)) {
                value += 1 + below(3);
                body += " = " + std::to_string(value);
            } else {
                ++value;
            }
        }
        return body + " }";
    }

    void enumeration() {
        std::string name = fresh("e");
        std::vector<std::string> enumerators;
        text_ += "enum " + name + " " + enumeration_body(enumerators) + ";\n";
        types_.push_back({(chance(50) ? "enum " : "") + name, true, enumerators});
    }

    // A declaration of the name, of a type known so far or a body written
    // inline (depth bounds their nesting); in a struct it may point to
    // the struct itself.
    std::string declaration(const std::string& name, int depth, const std::string& self = "") {
        int form = below(100);
        if (form < 8) return "opaque " + name + (chance(50) ? "[" + bound() + "]" : "<" + (chance(50) ? bound() : "") + ">");
        if (form < 14) return "string " + name + "<" + (chance(50) ? bound() : "") + ">";
        // Without a struct name, draws 14 to 17 fall through to the next test and become an inline
        // body, or a known type once depth reaches 2.
        if (form < 18 && !self.empty()) return "struct " + self + " *" + name;
        if (form < 28 && depth < 2) return inline_body(depth) + " " + name;
        std::string type = plain_type();
        // The language declares a string only with angle brackets after the name, so it must not
        // reach the shapes below.
        if (type == "string") return "string " + name + "<>";
        int shape = below(10);
        if (shape == 0) return type + " *" + name;
        if (shape == 1) return type + " " + name + "[" + bound() + "]";
        if (shape == 2) return type + " " + name + "<" + (chance(50) ? bound() : "") + ">";
        return type + " " + name;
    }

    std::string plain_type() { return types_[below(static_cast<int>(types_.size()))].specifier; }

    std::string inline_body(int depth) {
        switch (below(3)) {
        case 0: {
            // An inline enumeration has no name for a later union to switch on, so its enumerators
            // are not kept.
            std::vector<std::string> unused;
            return "enum " + enumeration_body(unused);
        }
        // The empty self rules out a pointer to the struct, which has no tag here.
        case 1: return "struct " + struct_body(depth + 1, "");
        default: return "union " + union_body(depth + 1);
        }
    }

    std::string struct_body(int depth, const std::string& self) {
        std::string body = "{ ";
        int members = 1 + below(4);
        for (int i = 0; i < members; ++i) body += declaration("m" + std::to_string(i + 1), depth, self) + "; ";
        return body + "}";
    }

    void structure() {
        std::string name = fresh("s");
        std::string body = struct_body(0, name);
        // Goes in just before the closing brace: "{ int m1; }" becomes "{ int m1; struct s *next;
        // }" for a struct s.
        if (chance(25)) body.insert(body.size() - 1, "struct " + name + " *next; ");
        text_ += "struct " + name + " " + body + ";\n";
        types_.push_back({(chance(50) ? "struct " : "") + name});
    }

    // Labels the discriminant's type can hold or not, shared by several
    // arms or one each; no value twice.
    std::string union_body(int depth) {
        std::vector<const KnownType*> discriminants;
        for (const KnownType& type : types_)
            if (type.discriminant) discriminants.push_back(&type);
        // The built-in integers and bool keep the list from being empty, as below() requires.
        const KnownType& kind = *discriminants[below(static_cast<int>(discriminants.size()))];
        std::vector<std::string> labels = kind.labels;
        std::set<long> taken;
        if (labels.empty() || chance(20)) {
            for (int i = 0; i < 1 + below(4); ++i) {
                // For an integer kind, 70 percent of the draws give -1 to 3 and the rest fall one
                // to three past either end: for unsigned char, -1 to -3 or 256 to 258. A value
                // already taken is dropped.
                long value = chance(70) ? below(5) - 1 : (chance(50) ? kind.low - 1 - below(3) : kind.high + 1 + below(3));
                if (kind.labels.empty() && taken.insert(value).second)
                    labels.push_back(std::to_string(value));
                else if (!kind.labels.empty() && value > 1000 && taken.insert(value).second)
                    labels.push_back(std::to_string(value));
            }
        }
        if (labels.empty()) labels.push_back("1");
        std::string body = "switch (" + kind.specifier + " d) { ";
        int arm = 0;
        for (std::size_t i = 0; i < labels.size();) {
            // One to three labels share an arm, cut short when they run out: five labels with
            // draws of 2, 1 and 3 make arms of 2, 1 and 2. The inner loop advances i, so the outer
            // one has no step of its own.
            std::size_t shared = 1 + static_cast<std::size_t>(below(3));
            for (std::size_t j = 0; j < shared && i < labels.size(); ++j, ++i) body += "case " + labels[i] + ": ";
            body += chance(20) ? "void; " : declaration("a" + std::to_string(++arm), depth) + "; ";
        }
        // One time in three there is no default. A default with a member continues the arm
        // numbering, which keeps its name distinct from the other arms.
        int fallback = below(3);
        if (fallback == 1) body += "default: void; ";
        if (fallback == 2) body += "default: " + declaration("a" + std::to_string(++arm), depth) + "; ";
        return body + "}";
    }

    void discriminated_union() {
        std::string name = fresh("u");
        text_ += "union " + name + " " + union_body(0) + ";\n";
        types_.push_back({(chance(50) ? "union " : "") + name});
    }

    void type_definition() {
        std::string name = fresh("t");
        // Starting at depth 1 allows one level of inline body, against two in a named struct or
        // union.
        std::string declared = declaration(name, 1);
        text_ += "typedef " + declared + ";\n";
        // Only a bare "type name" makes an alias a union could switch on; a pointer, array, string
        // or inline body does not. So "unsigned short t4" passes and t4 takes over the range 0 to
        // 65535, while "unsigned short t4<3>" is entered by name alone.
        bool plain = declared.find('*') == std::string::npos && declared.find('[') == std::string::npos &&
                     declared.find('<') == std::string::npos && declared.find('{') == std::string::npos;
        KnownType type{name};
        if (plain)
            for (const KnownType& known : types_)
                if (declared == known.specifier + " " + name && known.discriminant) type = {name, true, known.labels, known.low, known.high};
        types_.push_back(type);
    }

    void program() {
        std::string name = fresh("P");
        text_ += "program " + name + " {\n";
        int versions = 1 + below(2);
        for (int version = 1; version <= versions; ++version) {
            text_ += "\tversion " + fresh("V") + " {\n";
            int procedures = 1 + below(4);
            // Procedure numbers restart at 1 in each version, while the names stay unique through
            // fresh().
            for (int number = 1; number <= procedures; ++number) {
                std::string result = chance(15) ? "void" : plain_type();
                std::string arguments = chance(15) ? "void" : plain_type();
                // void stands only as the whole argument list, so it is never extended.
                if (several_arguments_ && arguments != "void" && chance(40))
                    for (int more = 0; more < 1 + below(3); ++more) arguments += ", " + plain_type();
                text_ += "\t\t" + result + " " + fresh("F") + "(" + arguments + ") = " + std::to_string(number) + ";\n";
            }
            text_ += "\t} = " + std::to_string(version) + ";\n";
        }
        text_ += "} = " + std::to_string(program_number_) + ";\n";
    }

    std::mt19937 random_;
    std::string prefix_;
    std::uint32_t program_number_;
    bool several_arguments_;
    // Grows only after a definition's text is complete, so a struct or union cannot contain itself
    // by value.
    std::vector<KnownType> types_;
    std::vector<std::string> constants_;
    int names_ = 0;
    std::string text_;
};

}  // namespace

// Each call uses its own Generator, so no names, types or random state carry over; sets meant for
// one file need different prefixes because the name counter starts again.
std::string random_definitions(std::uint32_t seed, const std::string& prefix, std::uint32_t first_program,
                               bool several_arguments) {
    return Generator(seed, prefix, first_program, several_arguments).run();
}

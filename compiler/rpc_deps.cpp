#include "rpc_deps.h"

#include <unordered_set>
#include <utility>

namespace {

struct FilesRead {
    std::vector<std::string> in_order;
    std::unordered_set<std::string> seen;
};

// Never destroyed: cpp runs are still waited for as the process exits.
FilesRead& files_read() {
    static FilesRead& files = *new FilesRead;
    return files;
}

void note_file(std::string name) {
    FilesRead& files = files_read();
    if (name.empty() || !files.seen.insert(name).second) return;
    files.in_order.push_back(std::move(name));
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Undoes quoted_for_make over a rule's prerequisites: names end at a
// blank that no odd run of backslashes escapes; a backslash before a line
// end continues the rule.
void note_names(std::string_view text) {
    std::string name;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '\\') {
            std::size_t run = 0;
            while (at + run < text.size() && text[at + run] == '\\') ++run;
            char after = at + run < text.size() ? text[at + run] : '\n';
            at += run;
            if (after == '\n' || after == '\r') {
                // A continued line: the run's last backslash ends the name.
                name.append((run - 1), '\\');
                note_file(std::exchange(name, {}));
            } else if (after == ' ' || after == '\t') {
                name.append(run / 2, '\\');
                if (run % 2 == 1) {
                    name += after;
                    ++at;
                }
            } else if (after == '#' && run % 2 == 1) {
                name.append(run - 1, '\\');
                name += '#';
                ++at;
            } else {
                name.append(run, '\\');
            }
            continue;
        }
        if (c == '$' && at + 1 < text.size() && text[at + 1] == '$') {
            name += '$';
            at += 2;
            continue;
        }
        if (is_blank(c))
            note_file(std::exchange(name, {}));
        else
            name += c;
        ++at;
    }
    note_file(std::move(name));
}

}  // namespace

void note_files_cpp_read(std::string_view rule) {
    std::string start = std::string(cpp_rule_target) + ":";
    if (!rule.starts_with(start)) return;
    rule.remove_prefix(start.size());
    // The rule ends at its first line end that no backslash continues.
    for (std::size_t end = rule.find('\n'); end != std::string_view::npos; end = rule.find('\n', end + 1)) {
        if (end == 0 || rule[end - 1] != '\\') {
            rule = rule.substr(0, end);
            break;
        }
    }
    note_names(rule);
}

const std::vector<std::string>& files_cpp_read() { return files_read().in_order; }

std::string quoted_for_make(std::string_view name) {
    std::string quoted;
    std::size_t backslashes = 0;
    for (char c : name) {
        if (c == ' ' || c == '\t') {
            quoted.append(backslashes + 1, '\\');
        } else if (c == '#') {
            quoted += '\\';
        } else if (c == '$') {
            quoted += '$';
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        quoted += c;
    }
    return quoted;
}

namespace {

constexpr std::size_t rule_columns = 72;

// Writes a name after those before it on the line, wrapping first when it
// would pass the last column; returns the column after it.
std::size_t add_name(std::string& rule, std::string_view name, std::size_t column) {
    if (column != 0) {
        if (column + name.size() > rule_columns) {
            rule += " \\\n";
            column = 0;
        }
        rule += ' ';
        ++column;
    }
    rule += name;
    return column + name.size();
}

}  // namespace

std::string make_rule(const std::vector<std::string>& targets, const std::vector<std::string>& prerequisites,
                      const std::vector<std::string>& phony_targets) {
    std::string rule;
    std::size_t column = 0;
    for (const std::string& target : targets) column = add_name(rule, target, column);
    rule += ':';
    ++column;
    for (const std::string& prerequisite : prerequisites)
        column = add_name(rule, quoted_for_make(prerequisite), column);
    rule += '\n';
    for (const std::string& phony : phony_targets) rule += quoted_for_make(phony) + ":\n";
    return rule;
}

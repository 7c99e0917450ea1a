// A unified diff (as diff -u writes it, three lines of context) between
// two texts with the same number of lines, where lines changed only in
// place: what renaming within lines gives.
#pragma once

#include <string>
#include <string_view>

std::string line_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                      std::string_view new_label);

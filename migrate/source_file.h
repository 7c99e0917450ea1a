// Reading a user's source file and replacing it whole.
#pragma once

#include <optional>
#include <string>

struct SourceRead {
    std::optional<std::string> text;  // empty when it could not be read
    std::string error;                 // why not
};

// Reads path, which must be a regular file, not a symbolic link (the
// file it leads to is the one to name).
SourceRead read_source(const std::string& path);

// Replaces path with text: written into a new file in the same folder,
// with the old file's permissions, and renamed over it, with SIGINT,
// SIGTERM and SIGHUP held back meanwhile, so the file is found either as
// it was or whole in its new form and nothing else is left behind.
// Returns the reason on failure, else nothing.
std::optional<std::string> replace_source(const std::string& path, const std::string& text);

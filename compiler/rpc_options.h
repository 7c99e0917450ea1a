// The command line: every option stubwright takes, read into one record
// that the prepare stage (rpc_prepare) makes the run's plan of. A new
// option goes here, with its field, and into the plan if a later stage
// needs it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "rpc_plan.h"

struct CommandOptions {
    std::int16_t c_flag = 0;
    std::int16_t h_flag = 0;
    std::int16_t l_flag = 0;
    std::int16_t s_flag = 0;
    std::int16_t m_flag = 0;
    std::optional<std::string> infile;
    std::optional<std::string> outfile;
    std::vector<std::string> transports;            // of "-s", in order
    std::vector<std::string> preprocessor_options;  // "-Idir", "-Dname=value", in order
    Request request = Request::run;
    std::optional<std::string> header_name;  // "--header"
    bool keep_unchanged = false;
    bool rule_only = false;          // "-M"
    bool rule_with_outputs = false;  // "-MD"
    DependencyRule rule;             // "-MF", "-MT", "-MP"
};

// The usage text, on the stream.
void print_usage(std::FILE* stream);

// The usage text, then a line for each option, on the stream.
void print_help(std::FILE* stream);

// Reads the command line into options; false when it is refused. Sets
// program_name first.
bool parse_command_line(int argc, char** argv, CommandOptions& options);

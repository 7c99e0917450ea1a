// Random interface definitions that both dialects accept, using every
// construct of the language: constants, enumerations with and without
// values, structs (lists among them), unions over every kind of
// discriminant with shared, negative and out-of-range labels, typedefs of
// every form, bodies written inline, the 64-bit and 128-bit types, and
// programs whose procedures take none, one or several arguments.
#pragma once

#include <cstdint>
#include <string>

// One set of definitions from the seed; every name it defines begins with
// prefix, and its program numbers are first_program and on, so that sets
// of different prefixes can stand in one file. With several_arguments
// false no procedure takes more than one argument (the kit's grammar).
std::string random_definitions(std::uint32_t seed, const std::string& prefix, std::uint32_t first_program,
                               bool several_arguments = true);

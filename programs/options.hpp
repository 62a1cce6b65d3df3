// The command lines of the programs, from one table of options: the arguments are parsed by it
// and the usage text of --help is written from it, so that an option is added as one row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cycle_program {

// One option: its names, the name of its value in the usage (empty when it takes none), what
// it does, and the programs that take it (their names, separated by blanks).
struct Option {
  std::string_view short_name;  // "-o", or empty
  std::string_view long_name;   // "--output"
  std::string_view value;       // "FILE", or empty
  std::string_view help;        // one line of the usage
  std::string_view programs;    // "stirling stirling-plot"
};

// Every option of both programs. Constants, so that nothing runs before main.
inline constexpr Option options[] = {
    {"-h", "--help", "", "print this help and exit", "stirling stirling-plot"},
    {"", "--version", "", "print the version and exit", "stirling stirling-plot"},
    {"-o", "--output", "FILE", "draw to FILE instead of beside the table (one table only)",
     "stirling-plot"},
};

// Whether the program of this name takes the option.
bool takes(std::string_view program, const Option& option);

// The arguments of a run: the options given, each by its long name with its value, and the
// tables named, in order ("-" for standard input).
struct Arguments {
  std::vector<std::pair<std::string_view, std::string>> given;
  std::vector<std::string> tables;

  bool has(std::string_view long_name) const;
  // The value of the option, the last one given; none when it is not given.
  std::optional<std::string> value(std::string_view long_name) const;
};

// Parses the arguments after the command by the program's rows of the table. An option is
// written by either name, its value as the next argument or after "=" ("--output=a.svg",
// "-oa.svg"); "--" ends the options, and every other argument names a table. Throws
// std::runtime_error "<program>: ..." for an option the program does not take and for an option
// without its value.
Arguments parse(std::string_view program, std::span<const char* const> args);

// The text of --help: the usage line, the summary, one line for each of the program's options
// and for "--", then the epilogue. summary and epilogue are lines ending in '\n'.
std::string usage(std::string_view program, std::string_view summary, std::string_view epilogue);

}  // namespace cycle_program

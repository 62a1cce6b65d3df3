// The frame of a program that studies the cycle in a table (stirling.dat unless one is named):
// its arguments, reading the states and the notices about them, and the one place where an error
// becomes a message and an exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <stirling/read_table.hpp>

#include "cycle.hpp"
#include "options.hpp"

namespace cycle_program {

inline constexpr const char* input_file = "stirling.dat";
// Rows of the file that are used; the rest are never read.
inline constexpr int capacity = 100;
// The not-a-knot spline needs four points.
inline constexpr int minimum_states = 4;

// The states of a cycle as read, one entry per row in the order of the file.
struct States {
  std::vector<float> t;    // temperature, K
  std::vector<float> rho;  // density, kg/m^3
  // row_line[r]: the line (counted from 1) of the first value of row r.
  std::vector<std::int64_t> row_line;
  // Lines for standard error about the states, in this order: values skipped after rows (a
  // decimal comma, further columns), reading stopped early, the path is open.
  std::vector<std::string> notices;
  // The first value written beyond the range of 32-bit floats (stored as an infinity).
  stirling::table_reader::OutOfRange out_of_range;
};

// Reads the states of the cycle, temperature and density, from the first capacity rows of the
// named file. Throws std::runtime_error when the file cannot be opened or holds fewer than
// minimum_states states: a one-line message, after the lines of any notice about skipped values.
States read_cycle(const std::string& filename);

// The same from a stream open for reading, its messages beginning with "<shown>: ".
States read_cycle(std::FILE* in, const std::string& shown);

// One line for standard error explaining why a figure of the study is not finite: the first
// state whose density is zero or whose values are not finite, or else that the figures exceed
// the range of 32-bit floats. Empty when every figure is finite.
std::string non_finite_notice(const std::string& filename, const States& states,
                              const cycle::Figures& figures);

// A table a run studies: its name as given ("-" for standard input, stirling.dat when no table
// is named), the name its messages begin with, and the arguments of the run.
struct Table {
  std::string name;
  std::string shown;  // "standard input" for "-"
  const Arguments& arguments;
};

// What a program makes of the states read and their figures: a report, a picture. Returns the
// text for standard output, which the frame writes.
using Study = std::string (*)(const Table& table, std::span<const float> t,
                              std::span<const float> rho, const cycle::Figures& figures);

// What a program says about itself.
struct Program {
  const char* name;           // the command, as in "stirling 1.0.0"
  const char* summary;        // the text of --help after its usage line, lines ending in '\n'
  const char* epilogue = "";  // the text of --help after its options
  // The file the study writes for a table, when standard output only confirms it
  // ("stirling.svg written"); null when standard output carries the study itself, the report.
  std::string (*writes)(const Table& table) = nullptr;
  // Checks the arguments as a whole before any table is read: throws std::runtime_error.
  void (*check)(const Arguments& arguments) = nullptr;
};

// The exit status of a program that wrote its file but could not confirm it on standard output:
// neither the success of 0 nor the 1 after which the old file is as it was.
inline constexpr int written_unconfirmed = 2;

// Runs a program on its arguments, parsed by the table of options (options.hpp): --help or -h
// prints the usage and --version prints the name and version, either with nothing read or
// written else; an option the program does not take is refused. Otherwise studies each table
// named, in order, or stirling.dat in the working directory when none is: reads the cycle,
// computes its figures, writes the notices about them to standard error, runs study on the
// states read and their figures, and writes what it returns to standard output, after a line
// "<table>:" when several tables are named and standard output carries the report. A write beyond
// the file-size limit fails with "File too large" instead of ending the run. Returns the worst
// exit status of the tables (1, then written_unconfirmed, then 0), after one line on standard
// error for any but 0:
// - 0 when everything was written;
// - 1 when the arguments are refused, the file cannot be opened, holds too few states, memory
//   runs out, study throws, or the report, the help text or the version cannot be written;
// - written_unconfirmed when study wrote its file but its confirmation cannot be written,
//   a pipe that nobody reads included (a report to such a pipe ends the run by SIGPIPE).
// A failed allocation ends the process with "Memory allocation failed" and status 1 even when no
// exception object can be made.
int run(int argc, const char* const* argv, const Program& program, Study study);

}  // namespace cycle_program

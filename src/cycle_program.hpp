// The frame of a program that studies the cycle in stirling.dat: its arguments, reading the
// states and the notices about them, and the one place where an error becomes a message and an
// exit status.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cycle.hpp"
#include "read_table.hpp"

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
  table_reader::OutOfRange out_of_range;
};

// Reads the states of the cycle, temperature and density, from the first capacity rows of the
// named file. Throws std::runtime_error when the file cannot be opened or holds fewer than
// minimum_states states: a one-line message, after the lines of any notice about skipped values.
States read_cycle(const std::string& filename);

// One line for standard error explaining why a figure of the study is not finite: the first
// state whose density is zero or whose values are not finite, or else that the figures exceed
// the range of 32-bit floats. Empty when every figure is finite.
std::string non_finite_notice(const std::string& filename, const States& states,
                              const cycle::Figures& figures);

// What a program makes of the states read and their figures: a report, a picture.
using Study = void (*)(std::span<const float> t, std::span<const float> rho,
                       const cycle::Figures& figures);

// What a program says about itself.
struct Program {
  const char* name;   // the command, as in "stirling 1.0.0"
  const char* usage;  // the text of --help, lines ending in '\n'
};

// Runs a program on its arguments: --help or -h prints program.usage and --version prints the
// name and version, either with nothing read or written else; any other argument, and every
// argument after "--", is ignored after one line on standard error. Otherwise reads the cycle from
// stirling.dat in the working directory, computes its figures, writes the notices about them to
// standard error, and runs study on the states read and their figures. Returns the exit status: 0,
// or 1 after one line on standard error when the file cannot be opened, holds too few states,
// memory runs out, study throws, or standard output cannot be written. A failed allocation ends the
// process with "Memory allocation failed" and status 1 even when no exception object can be made.
int run(int argc, const char* const* argv, const Program& program, Study study);

}  // namespace cycle_program

// The notices the programs write to standard error about a table and its states, each worded
// here from what the reader and the figures tell: the report itself never changes with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <stirling/read_table.hpp>

namespace notices {

// How the table was read where a user may not expect it, in this order: a heading skipped,
// commas read as the decimal sign, and a number split at a comma or else the first value
// skipped after a row. Each line begins with "<filename>: ".
std::vector<std::string> about_reading(const std::string& filename,
                                       const stirling::table_reader::TableRead& read);

// States a user did not mean, each told once at its first line: the last state repeating the
// one before it (a doubled closing row), a temperature at or below 0 K, a density below 0 (one of 0
// has the notice of the figures it makes infinite).
// row_line[k] is the line of state k; t, rho and row_line hold the same number of states.
std::vector<std::string> about_states(const std::string& filename, std::span<const float> t,
                                      std::span<const float> rho,
                                      std::span<const std::int64_t> row_line);

// When the table is too coarse for the method to leave the work alone: the straight lines
// between the states of a closed cycle enclose an area that differs from the work found along
// the splines by more than coarse_share of the work. Empty otherwise, and for an open path or a
// figure that is not finite. work is the work of the cycle as read, of a gas of constant r.
inline constexpr double coarse_share = 0.02;
std::string about_coarseness(const std::string& filename, std::span<const float> t,
                             std::span<const float> rho, float work, float r);

}  // namespace notices

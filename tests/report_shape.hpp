// Where things stand in the report of stirling, from the program's own constants (the banner,
// the range of the scan), so that a test names the line it looks at (the work of the cycle, the
// line of shift n) instead of counting lines, and a change of the scan's range or of the banner
// breaks a test loudly instead of shifting what it looks at.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/cycle.hpp"
#include "programs/report.hpp"

namespace report_shape {

// The shifts of the scan, n = -cycle::max_shift, ..., cycle::max_shift.
inline constexpr std::size_t shifts = 2 * cycle::max_shift + 1;
// The index of the line "Result = ...", the work of the cycle as read.
inline constexpr std::size_t result_line = 0;
inline constexpr std::size_t first_shift_line = result_line + 1 + report::banner.size();
// The number of lines of a whole report.
inline constexpr std::size_t line_count = first_shift_line + shifts;

// The index of the line of shift n; a shift outside the scan is a mistake of the test.
inline std::size_t shift_line(int n) {
  if (n < -cycle::max_shift || n > cycle::max_shift)
    throw std::out_of_range("shift " + std::to_string(n) + " is not in the scan");
  return first_shift_line + static_cast<std::size_t>(n + cycle::max_shift);
}

// The figure of a report line as printed: the field after its last '='.
inline std::string figure(const std::string& line) {
  return line.substr(line.rfind('=') + 1);
}

// The figures of the work of the cycle and of shift n in the lines of a report, each checked to
// stand where it is looked for: a report of another shape, or a line that is not the one of the
// work or of shift n, throws.
inline void check_shape(const std::vector<std::string>& lines) {
  if (lines.size() != line_count) {
    throw std::length_error("a report of " + std::to_string(lines.size()) + " lines, not " +
                            std::to_string(line_count));
  }
}
inline std::string result_figure(const std::vector<std::string>& lines) {
  check_shape(lines);
  if (!lines[result_line].starts_with(" Result ="))
    throw std::logic_error("not the work of the cycle: " + lines[result_line]);
  return figure(lines[result_line]);
}
inline std::string shift_figure(const std::vector<std::string>& lines, int n) {
  check_shape(lines);
  const std::string& line = lines[shift_line(n)];
  const std::size_t equals = line.find('=');
  if (!line.starts_with(" n =") || std::stoi(line.substr(equals + 1)) != n)
    throw std::logic_error("not the line of shift " + std::to_string(n) + ": " + line);
  return figure(line);
}

}  // namespace report_shape

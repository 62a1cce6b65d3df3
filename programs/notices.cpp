#include "notices.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include <stirling/eqn_of_state_air.hpp>

#include "cycle.hpp"

namespace notices {

namespace {

using stirling::table_reader::shown;
using stirling::table_reader::Skipped;

std::string at_line(const std::string& filename, std::int64_t line) {
  return filename + ": line " + std::to_string(line) + ": ";
}

// A value as short as it can be written and still read back as the same float: -20, 0.5.
std::string short_figure(float x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return {text, end};
}

std::string quoted(const std::string& text) {
  std::string q(1, '\'');
  q += shown(text);
  q += '\'';
  return q;
}

}  // namespace

std::vector<std::string> about_reading(const std::string& filename,
                                       const stirling::table_reader::TableRead& read) {
  std::vector<std::string> out;
  if (const Skipped& heading = read.heading; heading.line != 0) {
    out.push_back(at_line(filename, heading.line) + quoted(heading.text) +
                  " holds no number and is skipped as a heading");
  }
  if (const Skipped& commas = read.decimal_commas; commas.line != 0) {
    out.push_back(at_line(filename, commas.line) + quoted(commas.text) +
                  " has semicolons between values and a comma between digits: a comma is read "
                  "as the decimal sign throughout the file");
  }
  // A split number first, since it makes every figure wrong; else the first further value.
  if (const Skipped& split = read.split_number; split.line != 0) {
    const std::size_t at = split.text.find(',');
    out.push_back(at_line(filename, split.line) + quoted(split.text) + " is read as two values, " +
                  shown(split.text.substr(0, at)) + " and " + shown(split.text.substr(at + 1)) +
                  ": a comma separates values, and what follows a row's second value on its "
                  "line is skipped; if the comma is a decimal comma, save the table with decimal "
                  "points, and if it separates thousands, write the numbers without it");
  } else if (const Skipped& further = read.further_values; further.line != 0) {
    out.push_back(at_line(filename, further.line) + quoted(further.text) +
                  " is skipped, as is every value after a row's second on its line: the table "
                  "is read as two columns, temperature and density");
  }
  return out;
}

std::vector<std::string> about_states(const std::string& filename, std::span<const float> t,
                                      std::span<const float> rho,
                                      std::span<const std::int64_t> row_line) {
  std::vector<std::string> out;
  const std::size_t nrow = t.size();
  // A closing row written twice is one more state of the cycle: the path stands still there,
  // which leaves the work as read but moves every shifted cycle of the scan.
  if (nrow >= 2 && t[nrow - 1] == t[nrow - 2] && rho[nrow - 1] == rho[nrow - 2]) {
    out.push_back(
        filename + ": the last row (line " + std::to_string(row_line[nrow - 1]) +
        ") repeats the row before it (line " + std::to_string(row_line[nrow - 2]) +
        "): the doubled state counts as a state of the cycle and changes the work and the scan; "
        "delete one of the two");
  }
  for (std::size_t k = 0; k < nrow; ++k) {
    if (t[k] <= 0 && std::isfinite(t[k])) {
      out.push_back(at_line(filename, row_line[k]) + "temperature " + short_figure(t[k]) +
                    " K is at or below 0 K, which no state can have; a temperature in \u00b0C "
                    "must be converted to K (add 273.15)");
      break;
    }
  }
  // A density of 0, like a value that is not finite, has its own notice, where the figures it
  // makes infinite are explained.
  for (std::size_t k = 0; k < nrow; ++k) {
    if (rho[k] < 0 && std::isfinite(rho[k])) {
      out.push_back(at_line(filename, row_line[k]) + "density " + short_figure(rho[k]) +
                    " kg/m^3 is below 0, which no gas can have");
      break;
    }
  }
  return out;
}

std::string about_coarseness(const std::string& filename, std::span<const float> t,
                             std::span<const float> rho, float work, float r) {
  const std::size_t nrow = t.size();
  if (nrow < 2 || t[nrow - 1] != t[0] || rho[nrow - 1] != rho[0] || !std::isfinite(work)) {
    return "";
  }
  const std::vector<float> p = stirling::equation_of_state::pressure(t, rho, r);
  const std::vector<float> v = cycle::specific_volume(rho);
  // The area of the polygon through the states, the trapezoidal rule around the closed path.
  double polygon = 0;
  for (std::size_t k = 0; k + 1 < nrow; ++k)
    polygon += (double{p[k]} + double{p[k + 1]}) / 2 * (double{v[k + 1]} - double{v[k]});
  if (!std::isfinite(polygon) || std::fabs(polygon - work) <= coarse_share * std::fabs(work)) {
    return "";
  }
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "the straight lines between the %zu states enclose %.4g kJ/kg, but the work "
                "along the splines through them is %.4g kJ/kg",
                nrow - 1, polygon, double{work});
  return filename + ": " + figures +
         ": the table is too coarse for the figure to be trusted; sample the cycle at more states";
}

}  // namespace notices

#include "report.hpp"

#include "free_format.hpp"

namespace report {

namespace {

void add_line(std::string& out, const free_format::Line& line) {
  out += line.str();
  out += '\n';
}

}  // namespace

std::string work_and_scan(const cycle::Figures& figures) {
  std::string out;
  // The work of the cycle as read.
  add_line(out, free_format::Line().text("Result =").real(figures.work));
  // The work with the temperature profile rotated by n states against the density profile, for
  // every n of the scan: the phase between the two that gives the most work can be read off.
  for (const std::string_view text : banner)
    add_line(out, free_format::Line().text(text));
  for (const cycle::ShiftWork& shift : figures.scan) {
    add_line(out,
             free_format::Line().text("n =").integer(shift.n).text("       W =").real(shift.w));
  }
  return out;
}

}  // namespace report

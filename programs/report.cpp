#include "report.hpp"

#include "free_format.hpp"
#include "thermodynamics_report.hpp"

namespace report {

namespace {

void add_line(std::string& out, const free_format::Line& line) {
  out += line.str();
  out += '\n';
}

}  // namespace

std::string work_and_scan(const cycle::Figures& figures) {
  // Room for the lines of the work and the scan at once, as for each line.
  std::string out;
  out.reserve((1 + banner.size() + figures.scan.size()) * free_format::line_room);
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
  // The gas only where one was chosen or the table of the cycle says it, so that the report of
  // air without options stays as it always was.
  if (figures.thermodynamics) {
    out += cycle_table(*figures.thermodynamics);
  } else if (figures.gas_chosen) {
    out += gas_line(figures.gas);
  }
  return out;
}

}  // namespace report

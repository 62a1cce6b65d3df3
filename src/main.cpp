// The study of a closed gas cycle read from stirling.dat: the specific work of the cycle as
// read, then the work with the temperature profile rotated by -5 to +5 states against the
// density profile.

#include <span>
#include <string>
#include <string_view>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "free_format.hpp"
#include "report.hpp"

namespace {

void add_line(std::string& out, const free_format::Line& line) {
  out += line.str();
  out += '\n';
}

// The work of the cycle as read.
void report_work(std::string& out, const cycle::Figures& figures) {
  add_line(out, free_format::Line().text("Result =").real(figures.work));
}

// The work with the temperature profile rotated by n states against the density profile, for
// every n of the scan: the phase between the two that gives the most work can be read off.
void report_scan(std::string& out, const cycle::Figures& figures) {
  for (const std::string_view text : report::banner)
    add_line(out, free_format::Line().text(text));
  for (const cycle::ShiftWork& shift : figures.scan) {
    add_line(out,
             free_format::Line().text("n =").integer(shift.n).text("       W =").real(shift.w));
  }
}

constexpr const char* usage =
    "Usage: stirling [--help | --version]\n"
    "\n"
    "Reads a closed gas cycle from stirling.dat in the working directory (up to 100 rows of\n"
    "temperature in K and density in kg/m^3, the last row repeating the first) and writes to\n"
    "standard output the specific work of the cycle in kJ/kg, then the work with the\n"
    "temperature profile rotated by -5 to +5 states. Notices and errors go to standard error;\n"
    "nothing else is read or written. Other arguments are ignored.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         end the options: what follows is ignored, --help and --version too\n"
    "\n"
    "Exit status: 0 after a complete report, 1 after an error.\n"
    "More: README.md in the source tree, and `man stirling` once installed.\n";

}  // namespace

int main(int argc, char** argv) {
  return cycle_program::run(
      argc, argv, {"stirling", usage},
      [](std::span<const float>, std::span<const float>, const cycle::Figures& figures) {
        std::string report;
        report_work(report, figures);
        report_scan(report, figures);
        return report;
      });
}

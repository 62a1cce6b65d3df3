// The study of a closed gas cycle read from a table (stirling.dat unless one is named): the
// specific work of the cycle as read, then the work with the temperature profile rotated by -5 to
// +5 states against the density profile.

#include <span>
#include <string>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "report.hpp"

namespace {

constexpr const char* summary =
    "Reads a closed gas cycle from each TABLE, or from stirling.dat in the working directory\n"
    "when none is named (- reads standard input): up to 100 rows of temperature in K and\n"
    "density in kg/m^3, the last row repeating the first. Writes to standard output the\n"
    "specific work of the cycle in kJ/kg, then the work with the temperature profile rotated\n"
    "by -5 to +5 states; with several tables, one report each after a line naming its table.\n"
    "Notices and errors go to standard error; nothing else is read or written.\n";

constexpr const char* epilogue =
    "Exit status: 0 after a complete report, 1 after an error (the worst of the tables).\n"
    "More: README.md in the source tree, and `man stirling` once installed.\n";

}  // namespace

int main(int argc, char** argv) {
  return cycle_program::run(
      argc, argv, {.name = "stirling", .summary = summary, .epilogue = epilogue},
      [](const cycle_program::Table&, std::span<const float>, std::span<const float>,
         const cycle::Figures& figures) { return report::work_and_scan(figures); });
}

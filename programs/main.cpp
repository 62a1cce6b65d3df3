// The study of a closed gas cycle read from stirling.dat: the specific work of the cycle as
// read, then the work with the temperature profile rotated by -5 to +5 states against the
// density profile.

#include <span>
#include <string>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "report.hpp"

namespace {

constexpr const char* usage =
    "Usage: stirling [--help | --version]\n"
    "       stirling [--cycle] [--gas NAME | --gas R,GAMMA]\n"
    "\n"
    "Reads a closed gas cycle from stirling.dat in the working directory (up to 100 rows of\n"
    "temperature in K and density in kg/m^3, the last row repeating the first) and writes to\n"
    "standard output the specific work of the cycle in kJ/kg, then the work with the\n"
    "temperature profile rotated by -5 to +5 states. Notices and errors go to standard error;\n"
    "nothing else is read or written. Other arguments are ignored.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --cycle    then print the cycle's thermodynamics: heat in and out, efficiency\n"
    "                 against Carnot and the ideal Stirling cycle, mean pressures\n"
    "      --gas GAS  the gas: air (the default), nitrogen, helium, hydrogen, argon, or\n"
    "                 R,GAMMA (kJ/(kg K), ratio of specific heats), e.g. --gas 2.077,1.667\n"
    "      --         end the options: what follows is ignored, --help and --version too\n"
    "\n"
    "Exit status: 0 after a complete report, 1 after an error.\n"
    "More: README.md in the source tree, and `man stirling` once installed.\n";

}  // namespace

int main(int argc, char** argv) {
  return cycle_program::run(
      argc, argv, {.name = "stirling", .usage = usage, .takes_cycle = true},
      [](std::span<const float>, std::span<const float>, const cycle::Figures& figures) {
        return report::work_and_scan(figures);
      });
}

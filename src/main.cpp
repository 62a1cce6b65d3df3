// The study of a closed gas cycle read from stirling.dat: the specific work of the cycle as
// read, then the work with the temperature profile rotated by -5 to +5 states against the
// density profile.

#include <cstdio>
#include <span>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "free_format.hpp"

namespace {

void write_line(const free_format::Line& line) {
  std::fputs(line.str().c_str(), stdout);
  std::fputc('\n', stdout);
}

// The work of the cycle as read.
void report_work(std::span<const float> t, std::span<const float> rho) {
  write_line(free_format::Line().text("Result =").real(cycle::work(t, rho)));
}

// The work with the temperature profile rotated by n states against the density profile, for
// every n of the scan: the phase between the two that gives the most work can be read off.
void report_scan(std::span<const float> t, std::span<const float> rho) {
  write_line(free_format::Line());
  write_line(free_format::Line().text("<====== Arbejder nu med optimering ======>"));
  write_line(free_format::Line());
  cycle::scan_shifts(t, rho, [](int n, float w) {
    write_line(free_format::Line().text("n =").integer(n).text("       W =").real(w));
  });
}

}  // namespace

int main() {
  return cycle_program::run([](std::span<const float> t, std::span<const float> rho) {
    report_work(t, rho);
    report_scan(t, rho);
  });
}

// The study of a closed gas cycle read from stirling.dat: the specific work of the cycle as
// read, then the work with the temperature profile rotated by -5 to +5 states against the
// density profile.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "cycle.hpp"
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
  try {
    std::array<float, cycle::capacity> t{};
    std::array<float, cycle::capacity> rho{};
    const cycle::Reading reading = cycle::read_cycle(cycle::input_file, t, rho);
    if (!reading.notice.empty()) std::fprintf(stderr, "%s\n", reading.notice.c_str());
    const auto nrow = static_cast<std::size_t>(reading.nrow);
    const std::span<const float> t_read = std::span(t).first(nrow);
    const std::span<const float> rho_read = std::span(rho).first(nrow);
    report_work(t_read, rho_read);
    report_scan(t_read, rho_read);
    // A report that did not reach its reader must not end as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      throw std::runtime_error(std::string("cannot write the report: ") + std::strerror(errno));
    }
  } catch (const std::bad_alloc&) {
    std::fputs("Memory allocation failed\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

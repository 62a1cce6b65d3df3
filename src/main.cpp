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

void report(std::span<const float> t, std::span<const float> rho) {
  write_line(free_format::Line().text("Result =").real(cycle::work(t, rho)));
}

}  // namespace

int main() {
  try {
    std::array<float, cycle::capacity> t{};
    std::array<float, cycle::capacity> rho{};
    const cycle::Reading reading = cycle::read_cycle(cycle::input_file, t, rho);
    if (!reading.notice.empty()) std::fprintf(stderr, "%s\n", reading.notice.c_str());
    const auto nrow = static_cast<std::size_t>(reading.nrow);
    report(std::span(t).first(nrow), std::span(rho).first(nrow));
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

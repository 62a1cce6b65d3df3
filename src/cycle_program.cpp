#include "cycle_program.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "cycle.hpp"

namespace cycle_program {

int run(Study study) {
  try {
    std::array<float, cycle::capacity> t{};
    std::array<float, cycle::capacity> rho{};
    const cycle::Reading reading = cycle::read_cycle(cycle::input_file, t, rho);
    if (!reading.notice.empty()) std::fprintf(stderr, "%s\n", reading.notice.c_str());
    const auto nrow = static_cast<std::size_t>(reading.nrow);
    study(std::span(t).first(nrow), std::span(rho).first(nrow));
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

}  // namespace cycle_program

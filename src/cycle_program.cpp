#include "cycle_program.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stirling/read_table.hpp>

#include "cycle.hpp"

namespace cycle_program {

namespace {

constexpr const char* memory_message = "Memory allocation failed\n";

// operator new calls this when memory is exhausted, instead of throwing: an exception object
// may itself need memory that is not there. Only what needs no allocation runs: the report
// lines already written are flushed from the buffer they sit in, and the message goes to the
// unbuffered standard error.
[[noreturn]] void out_of_memory() {
  std::fflush(stdout);
  std::fputs(memory_message, stderr);
  std::_Exit(1);
}

std::runtime_error write_error(int error) {
  return std::runtime_error(error == 0
                                ? std::string("cannot write the report")
                                : "cannot write the report: " + std::string(std::strerror(error)));
}

// A report that did not reach its reader must not end as a success. Its lines may have failed
// as they were written (a terminal writes each line at once), leaving only the error flag and
// errno, which the caller cleared before writing began.
void check_output() {
  const int failed_write = errno;
  if (std::fflush(stdout) != 0) throw write_error(errno);
  if (std::ferror(stdout)) throw write_error(failed_write);
}

struct Arguments {
  bool help = false, version = false;
  std::string ignored;  // 'a', 'b' for the arguments that mean nothing to the program
};

Arguments parse(int argc, const char* const* argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else {
      a.ignored += (a.ignored.empty() ? "'" : ", '") + std::string(arg) + "'";
    }
  }
  return a;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string value_name(float x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "Infinity" : "-Infinity";
}

// The reason a state makes the work figures non-finite, or empty when it does not.
std::string state_fault(float t, float rho) {
  if (!std::isfinite(t)) return "temperature " + value_name(t) + " is not a finite value";
  if (!std::isfinite(rho)) return "density " + value_name(rho) + " is not a finite value";
  if (rho == 0) return "density 0 gives an infinite specific volume";
  return "";
}

}  // namespace

States read_cycle(const std::string& filename) {
  constexpr int mcol = 2;
  std::vector<float> table(mcol * capacity);
  const stirling::table_reader::TableRead read =
      stirling::table_reader::read_table(filename, table, mcol, capacity);
  const std::string where =
      read.stop_line == 0 ? "" : "line " + std::to_string(read.stop_line) + ": " + read.stop_reason;
  if (read.nrow < minimum_states) {
    throw std::runtime_error(filename + ": " + std::to_string(read.nrow) +
                             " states read, at least " + std::to_string(minimum_states) +
                             " are needed" + (where.empty() ? "" : " (" + where + ")"));
  }
  const auto nrow = static_cast<std::size_t>(read.nrow);
  States states;
  for (std::size_t r = 0; r < nrow; ++r) {
    states.t.push_back(table[mcol * r]);
    states.rho.push_back(table[mcol * r + 1]);
  }
  states.row_line.assign(read.row_line.begin(),
                         read.row_line.begin() + static_cast<std::ptrdiff_t>(nrow));
  if (!where.empty()) {
    states.notices.push_back(filename + ": " + where + "; " + std::to_string(nrow) +
                             " states used");
  }
  // The work of an open path is computed as it stands, but a forgotten closing row must not
  // pass unnoticed. The rows are compared as stored, bit for bit, so that a NaN repeats itself.
  const std::size_t last = nrow - 1;
  if (!same_bits(states.t[last], states.t[0]) || !same_bits(states.rho[last], states.rho[0])) {
    states.notices.push_back(filename + ": the last row (line " +
                             std::to_string(states.row_line[last]) +
                             ") does not repeat the first: the path is open, and its work is "
                             "the work along it");
  }
  return states;
}

std::string non_finite_notice(const std::string& filename, const States& states,
                              const cycle::Figures& figures) {
  bool finite = std::isfinite(figures.work);
  for (const cycle::ShiftWork& shift : figures.scan)
    finite = finite && std::isfinite(shift.w);
  if (finite) return "";
  for (std::size_t r = 0; r < states.t.size(); ++r) {
    const std::string fault = state_fault(states.t[r], states.rho[r]);
    if (!fault.empty()) {
      return filename + ": line " + std::to_string(states.row_line[r]) + ": " + fault;
    }
  }
  return filename +
         ": every value read is finite, but the work figures exceed the range of 32-bit floats";
}

int run(int argc, const char* const* argv, const Program& program, Study study) {
  std::set_new_handler(out_of_memory);
  try {
    const Arguments arguments = parse(argc, argv);
    errno = 0;
    if (arguments.help || arguments.version) {
      if (arguments.help) {
        std::fputs(program.usage, stdout);
      } else {
        std::printf("%s %s\n", program.name, STIRLING_VERSION);
      }
      check_output();
      return 0;
    }
    if (!arguments.ignored.empty()) {
      std::fprintf(stderr, "%s: arguments are ignored (%s); the cycle is read from %s\n",
                   program.name, arguments.ignored.c_str(), input_file);
    }
    const States states = read_cycle(input_file);
    for (const std::string& notice : states.notices)
      std::fprintf(stderr, "%s\n", notice.c_str());
    const cycle::Figures figures = cycle::figures(states.t, states.rho);
    const std::string why = non_finite_notice(input_file, states, figures);
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    errno = 0;
    study(states.t, states.rho, figures);
    check_output();
  } catch (const std::bad_alloc&) {
    std::fputs(memory_message, stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace cycle_program

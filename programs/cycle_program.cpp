#include "cycle_program.hpp"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/read_table.hpp>

#include "cycle.hpp"
#include "notices.hpp"
#include "platform/platform.hpp"
#include "thermodynamics_report.hpp"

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

// Writes text to standard output and flushes it, so that a failure shows here and not at the
// exit. Returns 0, or the errno of the call that failed, taken as it failed: a terminal that
// hung up fails the write itself (each line goes out at once), a full disk fails the flush.
int write_out(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return errno ? errno : EIO;
  errno = 0;
  if (std::fflush(stdout) != 0) return errno ? errno : EIO;
  return 0;
}

// The message of a write to standard output that failed.
std::runtime_error write_error(const char* what, int error) {
  return std::runtime_error(std::string("cannot write ") + what + ": " + std::strerror(error));
}

// "1 state", "2 states".
std::string count_of(std::size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Two values as stored are the same state when they compare equal as numbers (0 and -0 alike)
// or are both NaN: a NaN repeats a NaN.
bool same_value(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

std::string value_name(float x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "Infinity" : "-Infinity";
}

// The reason the value x of row r, column c (named what) makes the work figures non-finite,
// or empty when it does not.
std::string value_fault(const States& states, std::size_t r, int c, const char* what, float x) {
  if (std::isfinite(x)) return "";
  const stirling::table_reader::OutOfRange& beyond = states.out_of_range;
  if (beyond.row >= 0 && static_cast<std::size_t>(beyond.row) == r && beyond.column == c) {
    return std::string(what) + " " + stirling::table_reader::shown(beyond.text) +
           " exceeds the range of 32-bit floats";
  }
  return std::string(what) + " " + value_name(x) + " is not a finite value";
}

// The reason state r makes the work figures non-finite, or empty when it does not.
std::string state_fault(const States& states, std::size_t r) {
  std::string fault = value_fault(states, r, 0, "temperature", states.t[r]);
  if (fault.empty()) fault = value_fault(states, r, 1, "density", states.rho[r]);
  if (fault.empty() && states.rho[r] == 0) fault = "density 0 gives an infinite specific volume";
  return fault;
}

}  // namespace

namespace {

constexpr int mcol = 2;

States states_of(const stirling::table_reader::TableRead& read, const std::vector<float>& table,
                 const std::string& filename) {
  States states;
  states.notices = notices::about_reading(filename, read);
  const std::string where =
      read.stop_line == 0 ? "" : "line " + std::to_string(read.stop_line) + ": " + read.stop_reason;
  const auto nrow = static_cast<std::size_t>(read.nrow);
  if (read.nrow < minimum_states) {
    std::string message;
    for (const std::string& notice : states.notices)
      message += notice + "\n";
    throw std::runtime_error(message + filename + ": " + count_of(nrow, "state") +
                             " read, at least " + std::to_string(minimum_states) + " are needed" +
                             (where.empty() ? "" : " (" + where + ")"));
  }
  states.t.reserve(nrow);
  states.rho.reserve(nrow);
  for (std::size_t r = 0; r < nrow; ++r) {
    states.t.push_back(table[mcol * r]);
    states.rho.push_back(table[mcol * r + 1]);
  }
  states.row_line.assign(read.row_line.begin(),
                         read.row_line.begin() + static_cast<std::ptrdiff_t>(nrow));
  states.out_of_range = read.out_of_range;
  if (!where.empty()) {
    states.notices.push_back(filename + ": " + where + "; " + count_of(nrow, "state") + " used");
  }
  // The work of an open path is computed as it stands, but a forgotten closing row must not
  // pass unnoticed.
  const std::size_t last = nrow - 1;
  if (!same_value(states.t[last], states.t[0]) || !same_value(states.rho[last], states.rho[0])) {
    states.notices.push_back(filename + ": the last row (line " +
                             std::to_string(states.row_line[last]) +
                             ") does not repeat the first: the path is open, and its work is "
                             "the work along it");
  }
  for (std::string& notice : notices::about_states(filename, states.t, states.rho, states.row_line))
    states.notices.push_back(std::move(notice));
  return states;
}

}  // namespace

States read_cycle(const std::string& filename) {
  std::vector<float> table(mcol * capacity);
  return states_of(stirling::table_reader::read_table(filename, table, mcol, capacity), table,
                   filename);
}

States read_cycle(std::FILE* in, const std::string& shown) {
  std::vector<float> table(mcol * capacity);
  return states_of(stirling::table_reader::read_table(in, table, mcol, capacity), table, shown);
}

std::string non_finite_notice(const std::string& filename, const States& states,
                              const cycle::Figures& figures) {
  bool finite = std::isfinite(figures.work);
  for (const cycle::ShiftWork& shift : figures.scan)
    finite = finite && std::isfinite(shift.w);
  if (finite) return "";
  for (std::size_t r = 0; r < states.t.size(); ++r) {
    const std::string fault = state_fault(states, r);
    if (!fault.empty()) {
      return filename + ": line " + std::to_string(states.row_line[r]) + ": " + fault;
    }
  }
  return filename +
         ": every value read is finite, but the work figures exceed the range of 32-bit floats";
}

namespace {

// Runs step and returns what it returns; an exception it throws becomes one line on standard
// error and the status 1.
template <class Step>
int reported(Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    std::fputs(memory_message, stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// The gas of --gas (the last given), air without it.
stirling::thermodynamics::Gas chosen_gas(const Arguments& arguments) {
  const std::optional<std::string> gas = arguments.value("--gas");
  return gas ? report::gas_option(*gas) : stirling::thermodynamics::air;
}

// The study of one table, and its exit status after one line on standard error for any but 0.
int run_table(const Table& table, bool several, const Program& program, Study study) {
  return reported([&] {
    const States states =
        table.name == "-" ? read_cycle(stdin, table.shown) : read_cycle(table.name);
    for (const std::string& notice : states.notices)
      std::fprintf(stderr, "%s\n", notice.c_str());
    const stirling::thermodynamics::Gas gas = chosen_gas(table.arguments);
    cycle::Figures figures = cycle::figures(states.t, states.rho, static_cast<float>(gas.r));
    figures.gas = gas;
    figures.gas_chosen = table.arguments.has("--gas");
    if (table.arguments.has("--cycle")) {
      figures.thermodynamics = stirling::thermodynamics::cycle_figures(
          std::span<const float>(states.t), std::span<const float>(states.rho), gas);
    }
    const std::string coarse = notices::about_coarseness(table.shown, states.t, states.rho,
                                                         figures.work, static_cast<float>(gas.r));
    if (!coarse.empty()) std::fprintf(stderr, "%s\n", coarse.c_str());
    const std::string why = non_finite_notice(table.shown, states, figures);
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    std::string out = study(table, states.t, states.rho, figures);
    if (several && program.writes == nullptr) out.insert(0, table.name + ":\n");
    // A report that nobody reads any more ends the run quietly by SIGPIPE, as a pipeline
    // expects; a confirmation must not, since the status is to say that the file is written.
    if (program.writes != nullptr) platform::fail_writes_to_closed_pipes();
    if (const int error = write_out(out); error != 0) {
      if (program.writes == nullptr) throw write_error("the report", error);
      // The file is in place: only the line that says so is missing.
      std::fprintf(stderr, "%s is written, but its confirmation could not be: %s\n",
                   program.writes(table).c_str(), std::strerror(error));
      return written_unconfirmed;
    }
    return 0;
  });
}

// A failure is worse than a file written but not confirmed, and that worse than success.
int worse(int a, int b) {
  const auto rank = [](int status) { return status == 1 ? 2 : status == 0 ? 0 : 1; };
  return rank(b) > rank(a) ? b : a;
}

}  // namespace

int run(int argc, const char* const* argv, const Program& program, Study study) {
  std::set_new_handler(out_of_memory);
  platform::fail_writes_beyond_size_limit();
  // Until the tables are read: what the arguments ask, or none_yet to go on to the tables.
  constexpr int none_yet = -1;
  Arguments arguments;
  const int asked = reported([&] {
    arguments = parse(program.name, std::span<const char* const>(argv + 1, argv + argc));
    if (arguments.has("--help")) {
      const std::string text = usage(program.name, program.summary, program.epilogue);
      if (const int error = write_out(text); error != 0) throw write_error("the help text", error);
      return 0;
    }
    if (arguments.has("--version")) {
      const std::string version = std::string(program.name) + " " + STIRLING_VERSION + "\n";
      if (const int error = write_out(version); error != 0) throw write_error("the version", error);
      return 0;
    }
    if (program.check != nullptr) program.check(arguments);
    // A gas that is none is refused before any table is read.
    try {
      chosen_gas(arguments);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(program.name) + ": " + e.what());
    }
    return none_yet;
  });
  if (asked != none_yet) return asked;
  const std::vector<std::string> names =
      arguments.tables.empty() ? std::vector<std::string>{input_file} : arguments.tables;
  int status = 0;
  for (const std::string& name : names) {
    const Table table{name, name == "-" ? "standard input" : name, arguments};
    status = worse(status, run_table(table, names.size() > 1, program, study));
  }
  return status;
}

}  // namespace cycle_program

// usage: every_function stirling.dat; exit status 0 when every function the installed headers
// declare, in both widths and through every overload, links and gives what its header says.
// The expected values are worked by hand: the not-a-knot spline is exact on a cubic, and the
// path integral of a line along a line is a parabola.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>
#include <stirling/read_table.hpp>
#include <stirling/splines.hpp>

namespace {

int failures = 0;

template <class T>
void expect_near(const char* what, const std::vector<T>& got, const std::vector<double>& want,
                 double tolerance) {
  bool same = got.size() == want.size();
  for (std::size_t k = 0; same && k < want.size(); ++k)
    same = std::fabs(static_cast<double>(got[k]) - want[k]) <= tolerance * (1 + std::fabs(want[k]));
  if (!same) {
    std::fprintf(stderr, "%s: not the expected values\n", what);
    ++failures;
  }
}

void expect(const char* what, bool ok) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    ++failures;
  }
}

template <class F>
void expect_invalid_argument(const char* what, F call) {
  try {
    call();
    expect(what, false);
  } catch (const std::invalid_argument&) {
  }
}

// x = 0..4 and f = x^3: the slopes 3x^2 and the running integral x^4/4.
const std::vector<double> x{0, 1, 2, 3, 4};
const std::vector<double> cube{0, 1, 8, 27, 64};
const std::vector<double> slopes{0, 3, 12, 27, 48};
const std::vector<double> integral{0, 0.25, 4, 20.25, 64};
// a = 1 + i along b = i: the integral of (1 + i) di, i + i^2/2.
const std::vector<double> a{1, 2, 3, 4};
const std::vector<double> b{0, 1, 2, 3};
const std::vector<double> work{0, 1.5, 4, 7.5};
// p = rho t R with R = 0.286 kJ/(kg K).
const std::vector<double> t{300, 400};
const std::vector<double> rho{2, 0.5};
const std::vector<double> p{171.6, 57.2};

std::vector<float> narrow(const std::vector<double>& v) {
  return {v.begin(), v.end()};
}

using narrow_routine = std::vector<float> (*)(std::span<const float>, std::span<const float>);
using wide_routine = std::vector<double> (*)(std::span<const double>, std::span<const double>);

// A routine through each of its overloads: the 32-bit one on floats, the one of namespace wide,
// and the one that arrays of doubles pick (a std::vector and a std::span), each giving want(k)
// for the arguments (u, w). The routine throws std::invalid_argument when w is shorter than u.
template <class Picked>
void both_widths(const std::string& name, narrow_routine routine, wide_routine wide, Picked picked,
                 const std::vector<double>& u, const std::vector<double>& w,
                 const std::vector<double>& want) {
  const std::vector<float> uf = narrow(u), wf = narrow(w);
  expect_near((name + ", 32-bit").c_str(), routine(uf, wf), want, 1e-5);
  const std::span<const double> us(u), ws(w);
  expect_near(("wide::" + name).c_str(), wide(us, ws), want, 1e-12);
  using picked_type =
      std::invoke_result_t<Picked, const std::vector<double>&, const std::vector<double>&>;
  static_assert(std::is_same_v<picked_type, std::vector<double>>);
  expect_near((name + ", std::vector<double>").c_str(), picked(u, w), want, 1e-12);
  expect_near((name + ", std::span<const double>").c_str(), picked(us, ws), want, 1e-12);
  expect_invalid_argument((name + " took a second array too short").c_str(),
                          [&] { routine(uf, std::span(wf).first(u.size() - 1)); });
}

void numerical_routines() {
  namespace s = stirling;
  both_widths(
      "spline_derivative", s::splines::spline_derivative, s::splines::wide::spline_derivative,
      [](const auto& u, const auto& w) { return s::splines::spline_derivative(u, w); }, x, cube,
      slopes);
  both_widths(
      "spline_integral", s::splines::spline_integral, s::splines::wide::spline_integral,
      [](const auto& u, const auto& w) { return s::splines::spline_integral(u, w); }, x, cube,
      integral);
  both_widths(
      "path_integral", s::path::path_integral, s::path::wide::path_integral,
      [](const auto& u, const auto& w) { return s::path::path_integral(u, w); }, a, b, work);
  both_widths(
      "pressure", s::equation_of_state::pressure, s::equation_of_state::wide::pressure,
      [](const auto& u, const auto& w) { return s::equation_of_state::pressure(u, w); }, t, rho, p);
}

void table_reader(const char* filename) {
  namespace s = stirling::table_reader;
  // From a stream: the two rows, and the third, incomplete, not counted.
  char text[] = "300 1.5\n400, 2.5\n500\n";
  std::FILE* in = fmemopen(text, sizeof text - 1, "r");
  if (!in) throw std::runtime_error("fmemopen failed");
  std::vector<float> table(2 * 10);
  const s::TableRead from_stream = s::read_table(in, table, 2, 10);
  std::fclose(in);
  expect("read_table(FILE*): not the two rows",
         from_stream.nrow == 2 && table[0] == 300 && table[1] == 1.5F && table[2] == 400 &&
             table[3] == 2.5F && from_stream.row_line.size() == 2 && from_stream.row_line[1] == 2);

  // From the named file: as many rows as it has lines of numbers, the first as written.
  std::ifstream file(filename);
  double t0 = 0, rho0 = 0;
  file >> t0 >> rho0;
  int lines = 1;
  for (std::string line; std::getline(file, line);)
    lines += line.find_first_not_of(" \t\r") != std::string::npos;
  std::vector<float> cycle(2 * 100);
  const s::TableRead from_file = s::read_table(std::string(filename), cycle, 2, 100);
  expect("read_table(name): not the file's rows", from_file.nrow == lines &&
                                                      cycle[0] == static_cast<float>(t0) &&
                                                      cycle[1] == static_cast<float>(rho0));
  expect_invalid_argument("read_table took a table too small",
                          [&] { s::read_table(std::string(filename), cycle, 2, 101); });

  // shown: a value cut at 40 bytes, a no-break space and a backslash spelled out.
  expect("shown: a short value", s::shown("725.13") == "725.13");
  expect("shown: a long value", s::shown(std::string(41, '7')) == std::string(40, '7') + "...");
  expect("shown: bytes outside ASCII", s::shown("1\xC2\xA0\\2") == "1\\xC2\\xA0\\\\2");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: every_function stirling.dat\n", stderr);
    return 2;
  }
  try {
    numerical_routines();
    table_reader(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  if (failures == 0) std::puts("every function: as documented");
  return failures == 0 ? 0 : 1;
}

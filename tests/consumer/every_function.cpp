// usage: every_function stirling.dat; exit status 0 when every function the installed headers
// declare, in both widths and through every overload, links and gives what its header says.
// The expected values are worked by hand (the not-a-knot spline is exact on a cubic, the path
// integral of a line along a line is a parabola) or come from the independent model (the work
// of the example).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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
#include <stirling/thermodynamics.hpp>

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
// p = rho t R with R = 0.286 kJ/(kg K), and with r = 0.5; v = 1/rho.
const std::vector<double> t{300, 400};
const std::vector<double> rho{2, 0.5};
const std::vector<double> p{171.6, 57.2};
const std::vector<double> p_half{300, 100};
const std::vector<double> v{0.5, 2};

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
  both_widths(
      "pressure with r",
      [](std::span<const float> u, std::span<const float> w) {
        return s::equation_of_state::pressure(u, w, 0.5F);
      },
      [](std::span<const double> u, std::span<const double> w) {
        return s::equation_of_state::wide::pressure(u, w, 0.5);
      },
      [](const auto& u, const auto& w) { return s::equation_of_state::pressure(u, w, 0.5); }, t,
      rho, p_half);

  // One array: the same overloads by hand.
  namespace e = stirling::equation_of_state;
  expect_near("specific_volume, 32-bit", e::specific_volume(narrow(rho)), v, 1e-6);
  expect_near("wide::specific_volume", e::wide::specific_volume(rho), v, 1e-15);
  static_assert(std::is_same_v<decltype(e::specific_volume(rho)), std::vector<double>>);
  expect_near("specific_volume, std::vector<double>", e::specific_volume(rho), v, 1e-15);
  expect_near("specific_volume, std::span<const double>",
              e::specific_volume(std::span<const double>(rho)), v, 1e-15);
}

// The work of examples/stirling.dat, 70.3084488 kJ/kg, from tests/reference/cycle_reference.py.
constexpr std::uint32_t example_work = 0x428C9DED;

void thermodynamics(const std::vector<float>& tf, const std::vector<float>& rhof) {
  namespace s = stirling::thermodynamics;
  const std::span<const s::Gas> gases = s::gases();
  expect("gases: air is not first",
         !gases.empty() && gases[0].name == "air" && gases[0].r == 0.286 && gases[0].gamma == 1.4);
  const s::Gas air = s::named_gas("air");
  expect("named_gas: not air's figures", air.r == 0.286 && air.gamma == 1.4);
  expect_invalid_argument("named_gas took a gas there is not", [] { s::named_gas("phlogiston"); });
  const s::Gas made = s::gas_of(0.5, 1.5);
  expect("gas_of: not the figures given", made.r == 0.5 && made.gamma == 1.5 && made.name.empty());
  expect_invalid_argument("gas_of took gamma = 1", [] { s::gas_of(0.5, 1); });

  // The cycle's own figures: its extremes, the work as path_integral gives it, the first state
  // the origin of the entropy, the efficiency W / Q_in and Carnot's 1 - t_min / t_max.
  const auto [t_min, t_max] = std::minmax_element(tf.begin(), tf.end());
  const s::CycleFigures<float> f = s::cycle_figures(tf, rhof);
  expect("cycle_figures, 32-bit: not the example's work",
         std::bit_cast<std::uint32_t>(f.work) == example_work);
  expect("cycle_figures, 32-bit: not the cycle's extremes or efficiencies",
         f.t_min == *t_min && f.t_max == *t_max && f.entropy.size() == tf.size() &&
             f.entropy[0] == 0 && f.heat_in > f.work &&
             std::fabs(double{f.efficiency} - double{f.work} / double{f.heat_in}) < 1e-6 &&
             std::fabs(double{f.carnot_efficiency} - (1 - double{*t_min} / double{*t_max})) < 1e-6);
  const std::vector<double> t64(tf.begin(), tf.end()), rho64(rhof.begin(), rhof.end());
  const s::CycleFigures<double> w = s::wide::cycle_figures(t64, rho64, made);
  expect("wide::cycle_figures: not of the gas given",
         w.gas.r == 0.5 && w.r == 0.5 && w.cv == 1.0 && w.t_max == double{*t_max});
  static_assert(std::is_same_v<decltype(s::cycle_figures(t64, rho64)), s::CycleFigures<double>>);
  const s::CycleFigures<double> picked = s::cycle_figures(t64, rho64);
  expect("cycle_figures, doubles: not the work of air",
         std::fabs(picked.work - double{f.work}) < 1e-5 * double{f.work});
  expect_invalid_argument("cycle_figures took one state", [&] {
    s::cycle_figures(std::span(tf).first(1), std::span(rhof).first(1));
  });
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
  std::vector<float> tf, rhof;
  for (int r = 0; r < from_file.nrow; ++r) {
    tf.push_back(cycle[2 * static_cast<std::size_t>(r)]);
    rhof.push_back(cycle[2 * static_cast<std::size_t>(r) + 1]);
  }
  thermodynamics(tf, rhof);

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

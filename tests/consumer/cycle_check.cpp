// Computes the work of the cycle in a file through every public header of the installed
// library, with path_integral, with the spline routines themselves and as a figure of the
// cycle's thermodynamics, and checks each against the figure of the independent model of the
// arithmetic (the first-law residual, 2e-6 kJ/kg in the model, within 1e-4). The headers sit beside
// the names a program commonly pulls in wholesale: they declare nothing outside namespace
// stirling, so std::filesystem::path and the module stirling::path do not collide.

#include "cycle_check.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/export.hpp>
#include <stirling/path.hpp>
#include <stirling/read_table.hpp>
#include <stirling/splines.hpp>
#include <stirling/thermodynamics.hpp>

using namespace std::filesystem;
using namespace std;

namespace {

// The work of examples/stirling.dat, 70.3084488 kJ/kg, from tests/reference/cycle_reference.py.
constexpr uint32_t expected_work = 0x428C9DED;

bool check(const char* how, float w) {
  const auto bits = bit_cast<uint32_t>(w);
  printf("%s: %.9g (0x%08X)\n", how, static_cast<double>(w), static_cast<unsigned>(bits));
  return bits == expected_work;
}

}  // namespace

bool cycle_work_is_the_models(const char* filename) {
  constexpr int mcol = 2, mrow = 100;
  vector<float> table(mcol * mrow);
  const path file = filename;  // std::filesystem::path, beside the module stirling::path
  const stirling::table_reader::TableRead read =
      stirling::table_reader::read_table(file.string(), table, mcol, mrow);
  if (read.nrow < 4) throw runtime_error(file.string() + ": " + to_string(read.nrow) + " states");
  const auto n = static_cast<size_t>(read.nrow);
  vector<float> t(n), rho(n);
  for (size_t k = 0; k < n; ++k) {
    t[k] = table[mcol * k];
    rho[k] = table[mcol * k + 1];
  }

  const vector<float> p = stirling::equation_of_state::pressure(t, rho);
  vector<float> v(n);
  for (size_t k = 0; k < n; ++k)
    v[k] = static_cast<float>(1 / double{rho[k]});
  const bool by_path = check("path_integral", stirling::path::path_integral(p, v).back());

  // The same integral spelled out: p dv/di over the index 0, 1, ..., N-1.
  vector<float> index(n);
  for (size_t k = 0; k < n; ++k)
    index[k] = static_cast<float>(k);
  vector<float> g = stirling::splines::spline_derivative(index, v);
  for (size_t k = 0; k < n; ++k)
    g[k] = static_cast<float>(double{p[k]} * double{g[k]});
  const bool by_splines =
      check("spline_integral", stirling::splines::spline_integral(index, g).back());

  // And as one figure of the cycle's thermodynamics, whose first law holds to rounding.
  const stirling::thermodynamics::CycleFigures<float> figures =
      stirling::thermodynamics::cycle_figures(t, rho);
  const bool by_figures = check("cycle_figures", figures.work) &&
                          figures.first_law_residual < 1e-4F && figures.first_law_residual > -1e-4F;

  return by_path && by_splines && by_figures;
}

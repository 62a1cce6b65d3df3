// Computes the work of the cycle in the file named by its argument through the installed
// library, once with path_integral and once with the spline routines themselves, and checks
// both against the figure of the independent model of the arithmetic. Exit status 0 when
// both match it to the last bit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "eqn_of_state_air.hpp"
#include "path.hpp"
#include "splines.hpp"

namespace {

// The work of examples/stirling.dat, 70.3084488 kJ/kg, from tests/reference/cycle_reference.py.
constexpr std::uint32_t expected_work = 0x428C9DED;

bool check(const char* how, float w) {
  const auto bits = std::bit_cast<std::uint32_t>(w);
  std::printf("%s: %.9g (0x%08X)\n", how, static_cast<double>(w), static_cast<unsigned>(bits));
  return bits == expected_work;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: consumer stirling.dat\n", stderr);
    return 2;
  }
  // The example holds plain decimals, two a row; each is rounded once to the nearest float.
  std::ifstream in(argv[1]);
  std::vector<float> t, rho;
  for (float tk = 0, rhok = 0; in >> tk >> rhok;) {
    t.push_back(tk);
    rho.push_back(rhok);
  }
  if (t.size() < 4) {
    std::fprintf(stderr, "%s: %zu states read\n", argv[1], t.size());
    return 2;
  }

  const std::vector<float> p = equation_of_state::pressure(t, rho);
  std::vector<float> v(rho.size());
  for (std::size_t k = 0; k < rho.size(); ++k)
    v[k] = static_cast<float>(1 / double{rho[k]});
  const bool by_path = check("path_integral", path::path_integral(p, v).back());

  // The same integral spelled out: p dv/di over the index 0, 1, ..., N-1.
  std::vector<float> index(v.size());
  for (std::size_t k = 0; k < index.size(); ++k)
    index[k] = static_cast<float>(k);
  std::vector<float> g = splines::spline_derivative(index, v);
  for (std::size_t k = 0; k < g.size(); ++k)
    g[k] = static_cast<float>(double{p[k]} * double{g[k]});
  const bool by_splines = check("spline_integral", splines::spline_integral(index, g).back());

  return by_path && by_splines ? 0 : 1;
}

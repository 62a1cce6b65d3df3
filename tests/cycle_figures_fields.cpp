// The library's cycle figures of the states on standard input, for the model to check
// (reference/cycle_figures_oracle.py). Input: a line "WIDTH R GAMMA" (WIDTH 32 or 64), then one
// state a line, "t rho" as hexadecimal floating-point numbers of that width. Output: one line a
// figure, "name value" with the value exact in hexadecimal, then "entropy" and one value a line,
// then "stretches" and one "from to in" a line.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include <stirling/thermodynamics.hpp>

namespace {

using stirling::thermodynamics::CycleFigures;

template <class Real>
void print_figures(const CycleFigures<Real>& f) {
  for (const auto& figure : stirling::thermodynamics::scalar_figures<Real>)
    std::printf("%s %a\n", std::string(figure.name).c_str(), double{f.*figure.value});
  std::printf("entropy\n");
  for (const Real s : f.entropy)
    std::printf("%a\n", double{s});
  std::printf("stretches\n");
  for (const auto& s : f.stretches)
    std::printf("%a %a %d\n", s.from, s.to, s.heat_in ? 1 : 0);
}

template <class Real>
void run(const stirling::thermodynamics::Gas& gas) {
  std::vector<Real> t, rho;
  std::string a, b;
  while (std::cin >> a >> b) {
    t.push_back(static_cast<Real>(std::strtod(a.c_str(), nullptr)));
    rho.push_back(static_cast<Real>(std::strtod(b.c_str(), nullptr)));
  }
  if constexpr (sizeof(Real) == 4) {
    print_figures(stirling::thermodynamics::cycle_figures(std::span<const float>(t),
                                                          std::span<const float>(rho), gas));
  } else {
    print_figures(stirling::thermodynamics::cycle_figures(t, rho, gas));
  }
}

}  // namespace

int main() {
  int width = 0;
  double r = 0, gamma = 0;
  std::string rs, gs;
  if (!(std::cin >> width >> rs >> gs)) return 2;
  r = std::strtod(rs.c_str(), nullptr);
  gamma = std::strtod(gs.c_str(), nullptr);
  const auto gas = stirling::thermodynamics::gas_of(r, gamma);
  if (width == 32) {
    run<float>(gas);
  } else {
    run<double>(gas);
  }
  return 0;
}

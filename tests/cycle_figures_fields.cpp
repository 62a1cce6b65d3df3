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

void print(const char* name, double value) {
  std::printf("%s %a\n", name, value);
}

template <class Real>
void print_figures(const CycleFigures<Real>& f) {
  print("r", f.r);
  print("cv", f.cv);
  print("work", f.work);
  print("heat_in", f.heat_in);
  print("heat_out", f.heat_out);
  print("first_law_residual", f.first_law_residual);
  print("efficiency", f.efficiency);
  print("t_min", f.t_min);
  print("t_max", f.t_max);
  print("carnot_efficiency", f.carnot_efficiency);
  print("v_min", f.v_min);
  print("v_max", f.v_max);
  print("ideal_work", f.ideal_work);
  print("ideal_heat_in", f.ideal_heat_in);
  print("ideal_efficiency", f.ideal_efficiency);
  print("work_ratio", f.work_ratio);
  print("mean_effective_pressure", f.mean_effective_pressure);
  print("mean_pressure", f.mean_pressure);
  print("t_ds", f.t_ds);
  print("t_ds_residual", f.t_ds_residual);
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

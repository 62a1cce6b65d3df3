// The rounding rules are those of splines.cpp: the states and every array are of the stored
// width, widened to double before any arithmetic, and a value is rounded to the stored width
// only where it is stored (the slopes, the integrands, the figures). The heat integrals and
// their residual are summed in double and rounded once, as figures.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>
#include <stirling/thermodynamics.hpp>

#include "library/heat_pieces.hpp"
#include "library/kernels/unit_spline.hpp"

namespace stirling::thermodynamics {
namespace {

// The molar gas constant, kJ/(kmol K): CODATA 2018, exact in the SI since 2019.
constexpr double molar_gas_constant = 8.314462618;

// gamma = c_p / c_v of an ideal gas from its molar c_p in kJ/(kmol K), c_v = c_p - R.
constexpr double gamma_of_cp(double cp) {
  return cp / (cp - molar_gas_constant);
}

// r = R / M with the molar masses of the IUPAC standard atomic weights (N 14.0067,
// He 4.002602, H 1.00794, Ar 39.948). The monatomic gases have gamma = 5/3 exactly, as an ideal
// gas of three translational degrees of freedom; nitrogen's and hydrogen's come from c_p at
// 300 K in the NIST-JANAF Thermochemical Tables (4th ed., 1998): 29.125 and 28.849 J/(mol K).
// Air keeps the constant the work has always used (see eqn_of_state_air.hpp).
constexpr std::array<Gas, 5> table = {{
    air,
    {"nitrogen", molar_gas_constant / 28.0134, gamma_of_cp(29.125)},
    {"helium", molar_gas_constant / 4.002602, 5.0 / 3.0},
    {"hydrogen", molar_gas_constant / 2.01588, gamma_of_cp(28.849)},
    {"argon", molar_gas_constant / 39.948, 5.0 / 3.0},
}};

// The knot slopes of the not-a-knot spline through f over the index 0, 1, ..., n-1, by the
// unit-spaced kernels (which give the bits of spline_derivative there), or below their four
// points by the general routine on the index written out.
template <class Real>
std::vector<Real> slopes_over_index(std::span<const Real> f) {
  const std::size_t n = f.size();
  std::vector<Real> d(n);
  if (n < unit_spline::min_points) {
    return splines::spline_derivative(std::span<const Real>(unit_spline::index_of<Real>(n)), f);
  }
  unit_spline::forward_sweep(f, std::span<Real>(d));
  unit_spline::back_substitution_in_place(std::span<Real>(d), f);
  return d;
}

// The integral of the same spline over the whole index, with the spline's knot slopes s:
// the last running sum, as spline_integral forms it.
template <class Real>
Real integral_over_index(std::vector<Real> f, std::span<const Real> s) {
  const std::size_t n = f.size();
  if (n < unit_spline::min_points) {
    return splines::spline_integral(std::span<const Real>(unit_spline::index_of<Real>(n)),
                                    std::span<const Real>(f))
        .back();
  }
  unit_spline::running_integral(std::span<Real>(f), s);
  return f.back();
}

// Q_in and Q_out of the whole path, in double, and the stretches of one sign.
struct Heat {
  double in = 0;
  double out = 0;
  std::vector<HeatStretch> stretches;
};

void add_stretch(std::vector<HeatStretch>& stretches, double from, double to, bool heat_in) {
  if (!stretches.empty() && stretches.back().heat_in == heat_in && stretches.back().to == from) {
    stretches.back().to = to;
  } else {
    stretches.push_back({from, to, heat_in});
  }
}

template <class Real>
Heat heat_along(double cv, std::span<const Real> t, std::span<const Real> tp,
                std::span<const Real> g, std::span<const Real> gp) {
  Heat heat;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const heat_pieces::Piece c = heat_pieces::heat_piece(
        cv, {double{t[k - 1]}, double{t[k]}, double{tp[k - 1]}, double{tp[k]}},
        {double{g[k - 1]}, double{g[k]}, double{gp[k - 1]}, double{gp[k]}});
    const std::vector<double> breaks = heat_pieces::sign_breaks(c);
    const auto start = static_cast<double>(k - 1);
    if (breaks.size() == 2) {
      // One sign over the whole interval: the exact integral of each Hermite cubic, the
      // difference of t and the trapezoid of g with its end-slope correction.
      const double q = cv * (double{t[k]} - double{t[k - 1]}) +
                       (double{g[k - 1]} + double{g[k]}) / 2 +
                       (double{gp[k - 1]} - double{gp[k]}) / 12;
      (q > 0 ? heat.in : heat.out) += std::abs(q);
      add_stretch(heat.stretches, start, start + 1, q > 0);
      continue;
    }
    for (std::size_t j = 1; j < breaks.size(); ++j) {
      const double q = c.integral_to(breaks[j]) - c.integral_to(breaks[j - 1]);
      (q > 0 ? heat.in : heat.out) += std::abs(q);
      add_stretch(heat.stretches, start + breaks[j - 1], start + breaks[j], q > 0);
    }
  }
  return heat;
}

template <class Real>
CycleFigures<Real> compute(std::span<const Real> t, std::span<const Real> rho, const Gas& gas) {
  const std::size_t n = t.size();
  if (rho.size() < n) throw std::invalid_argument("cycle_figures: rho holds fewer values than t");
  if (n < 2) throw std::invalid_argument("cycle_figures: a cycle has at least two states");
  rho = rho.first(n);
  CycleFigures<Real> f;
  f.gas = gas;
  f.r = static_cast<Real>(gas.r);
  f.cv = static_cast<Real>(double{f.r} / (gas.gamma - 1));
  const double r = f.r, cv = f.cv;

  const std::vector<Real> p = equation_of_state::pressure(t, rho, f.r);
  const std::vector<Real> v = equation_of_state::specific_volume(rho);
  f.work = path::path_integral(std::span<const Real>(p), std::span<const Real>(v)).back();

  // The work's integrand g = p dv/di and its slopes, as path_integral forms them, and the slopes
  // of t.
  const std::vector<Real> vp = slopes_over_index(std::span<const Real>(v));
  std::vector<Real> g(n);
  for (std::size_t k = 0; k < n; ++k)
    g[k] = static_cast<Real>(double{p[k]} * double{vp[k]});
  const std::vector<Real> gp = slopes_over_index(std::span<const Real>(g));
  const std::vector<Real> tp = slopes_over_index(t);

  // c_v dT integrates to c_v (t(N-1) - t(0)) along the spline of t, which a closed path makes
  // 0, so that Q_in - Q_out is W to rounding.
  const Heat heat = heat_along(cv, t, std::span<const Real>(tp), std::span<const Real>(g),
                               std::span<const Real>(gp));
  f.heat_in = static_cast<Real>(heat.in);
  f.heat_out = static_cast<Real>(heat.out);
  f.first_law_residual = static_cast<Real>((heat.in - heat.out) - double{f.work});
  f.efficiency = static_cast<Real>(double{f.work} / heat.in);
  f.stretches = heat.stretches;

  const auto [t_min, t_max] = std::minmax_element(t.begin(), t.end());
  const auto [v_min, v_max] = std::minmax_element(v.begin(), v.end());
  f.t_min = *t_min;
  f.t_max = *t_max;
  f.v_min = *v_min;
  f.v_max = *v_max;
  const double dt = double{f.t_max} - double{f.t_min};
  const double log_ratio = std::log(double{f.v_max} / double{f.v_min});
  f.carnot_efficiency = static_cast<Real>(1 - double{f.t_min} / double{f.t_max});
  const double ideal_work = r * dt * log_ratio;
  const double ideal_heat_in = r * double{f.t_max} * log_ratio + cv * dt;
  f.ideal_work = static_cast<Real>(ideal_work);
  f.ideal_heat_in = static_cast<Real>(ideal_heat_in);
  f.ideal_efficiency = static_cast<Real>(ideal_work / ideal_heat_in);
  f.work_ratio = static_cast<Real>(double{f.work} / ideal_work);
  f.mean_effective_pressure =
      static_cast<Real>(double{f.work} / (double{f.v_max} - double{f.v_min}));
  const std::vector<Real> pp = slopes_over_index(std::span<const Real>(p));
  f.mean_pressure = static_cast<Real>(double{integral_over_index(p, std::span<const Real>(pp))} /
                                      static_cast<double>(n - 1));

  // T ds = c_v dT + T r dv/v: the first term as in the heat, the second at the states from the
  // slopes of v, splined over the index as the work's integrand is.
  std::vector<Real> tds(n);
  for (std::size_t k = 0; k < n; ++k)
    tds[k] = static_cast<Real>(double{t[k]} * (r * double{vp[k]} / double{v[k]}));
  const std::vector<Real> tdsp = slopes_over_index(std::span<const Real>(tds));
  const double t_ds = cv * (double{t[n - 1]} - double{t[0]}) +
                      double{integral_over_index(tds, std::span<const Real>(tdsp))};
  f.t_ds = static_cast<Real>(t_ds);
  f.t_ds_residual = static_cast<Real>(t_ds - double{f.work});

  f.entropy.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    f.entropy[k] = static_cast<Real>(cv * std::log(double{t[k]} / double{t[0]}) -
                                     r * std::log(double{rho[k]} / double{rho[0]}));
  }
  return f;
}

}  // namespace

std::span<const Gas> gases() {
  return table;
}

Gas named_gas(std::string_view name) {
  for (const Gas& gas : table) {
    if (gas.name == name) return gas;
  }
  std::string known;
  for (const Gas& gas : table)
    known += (known.empty() ? "" : ", ") + std::string(gas.name);
  throw std::invalid_argument("no gas named \"" + std::string(name) + "\" (known: " + known + ")");
}

Gas gas_of(double r, double gamma) {
  if (!(std::isfinite(r) && r > 0)) {
    throw std::invalid_argument("the gas constant must be positive and finite");
  }
  if (!(std::isfinite(gamma) && gamma > 1)) {
    throw std::invalid_argument("the ratio of specific heats must exceed 1 and be finite");
  }
  return {"", r, gamma};
}

CycleFigures<float> cycle_figures(std::span<const float> t, std::span<const float> rho,
                                  const Gas& gas) {
  return compute(t, rho, gas);
}

namespace wide {
CycleFigures<double> cycle_figures(std::span<const double> t, std::span<const double> rho,
                                   const Gas& gas) {
  return compute(t, rho, gas);
}
}  // namespace wide

}  // namespace stirling::thermodynamics

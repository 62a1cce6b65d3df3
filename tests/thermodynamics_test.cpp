#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>
#include <stirling/splines.hpp>
#include <stirling/thermodynamics.hpp>

#include "library/heat_pieces.hpp"
#include "programs/cycle.hpp"
#include "test_support.hpp"

namespace {

namespace thermo = stirling::thermodynamics;
using testing_support::Rng;

struct States {
  std::vector<double> t, rho;
};

// A closed cycle of four sides, each side sampled at n + 1 points (its corners shared) spaced
// as 1 - cos: the samples crowd towards the corners, where the path turns, so that the path
// leaves each corner along its new side as smoothly as a spline over the index can follow.
// side(j, u) gives (T, v) at u in [0, 1] along side j.
States four_sides(int n, const std::function<std::array<double, 2>(int, double)>& side) {
  States s;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < n; ++i) {
      const double u = (1 - std::cos(std::numbers::pi * i / n)) / 2;
      const auto [t, v] = side(j, u);
      s.t.push_back(t);
      s.rho.push_back(1 / v);
    }
  }
  s.t.push_back(s.t.front());
  s.rho.push_back(s.rho.front());
  return s;
}

constexpr double t_hot = 900, t_cold = 350, v_small = 0.065, v_large = 0.135;

// The ideal Stirling cycle, clockwise in the p-v plane: the hot isotherm from v_small to
// v_large, the isochore at v_large cooling, the cold isotherm back, the isochore at v_small
// heating.
States stirling_cycle(int n) {
  return four_sides(n, [](int j, double u) -> std::array<double, 2> {
    const double v = v_small * std::pow(v_large / v_small, j == 0 ? u : 1 - u);
    switch (j) {
      case 0:
        return {t_hot, v};
      case 1:
        return {t_hot + (t_cold - t_hot) * u, v_large};
      case 2:
        return {t_cold, v};
      default:
        return {t_cold + (t_hot - t_cold) * u, v_small};
    }
  });
}

constexpr double t_warm = 600, t_cool = 400, v_1 = 0.1, v_2 = 0.2;

// A Carnot-like cycle of air: the isotherm at t_warm from v_1 to v_2, the adiabat T v^(gamma-1)
// constant down to t_cool, the isotherm at t_cool, the adiabat back up to v_1.
States carnot_cycle(int n) {
  const double exponent = 1 / (thermo::air.gamma - 1);
  const double stretch = std::pow(t_warm / t_cool, exponent);
  return four_sides(n, [=](int j, double u) -> std::array<double, 2> {
    switch (j) {
      case 0:
        return {t_warm, v_1 * std::pow(v_2 / v_1, u)};
      case 1: {
        const double t = t_warm + (t_cool - t_warm) * u;
        return {t, v_2 * std::pow(t_warm / t, exponent)};
      }
      case 2:
        return {t_cool, v_2 * stretch * std::pow(v_1 / v_2, u)};
      default: {
        const double t = t_cool + (t_warm - t_cool) * u;
        return {t, v_1 * std::pow(t_warm / t, exponent)};
      }
    }
  });
}

// The error of a figure at n and 2n points a side, and the order of convergence they show.
struct Convergence {
  double error;  // at the finest n
  double order;  // log2 of the ratio of the errors at n/2 and n, the lowest seen
};

template <class Figure>
Convergence convergence(const std::function<States(int)>& cycle, Figure error) {
  Convergence c{0, std::numeric_limits<double>::infinity()};
  double coarser = 0;
  for (int n = 16; n <= 256; n *= 2) {
    const States s = cycle(n);
    const double e = std::abs(error(thermo::cycle_figures(s.t, s.rho)));
    if (n > 16) c.order = std::min(c.order, std::log2(coarser / e));
    coarser = c.error = e;
  }
  return c;
}

const double r = thermo::air.r, cv = r / (thermo::air.gamma - 1);
const double log_ratio = std::log(v_large / v_small);

// Sampled ever more finely (16 to 256 points a side), the ideal Stirling cycle's work converges
// as n^-4 (0.3 ppb of its 101 kJ/kg at 256 points a side): the integrand is smooth on each
// side and continuous at the corners. Its heat in, R T_max ln(v_max/v_min) + c_v (T_max -
// T_min) without regeneration, and its heat out converge as n^-2: where the integrand passes
// through zero at a corner its positive part has a kink, which the spline rounds off.
TEST(Thermodynamics, IdealStirlingCycleConverges) {
  const double w = r * (t_hot - t_cold) * log_ratio;
  const double q_in = r * t_hot * log_ratio + cv * (t_hot - t_cold);
  const double q_out = r * t_cold * log_ratio + cv * (t_hot - t_cold);
  const Convergence work = convergence(stirling_cycle, [&](const auto& f) { return f.work - w; });
  EXPECT_GT(work.order, 3.9);
  EXPECT_LT(work.error, 3e-8);  // kJ/kg
  const Convergence in =
      convergence(stirling_cycle, [&](const auto& f) { return f.heat_in - q_in; });
  EXPECT_GT(in.order, 1.95);
  EXPECT_LT(in.error, 6e-4);  // kJ/kg, of 565
  const Convergence out =
      convergence(stirling_cycle, [&](const auto& f) { return f.heat_out - q_out; });
  EXPECT_GT(out.order, 1.95);
  EXPECT_LT(out.error, 6e-4);  // kJ/kg, of 464

  const States s = stirling_cycle(64);
  const auto f = thermo::cycle_figures(s.t, s.rho);
  // The extremes are states of the table, the ideal figures formulas of them.
  EXPECT_EQ(f.t_min, t_cold);
  EXPECT_EQ(f.t_max, t_hot);
  EXPECT_DOUBLE_EQ(f.v_min, v_small);
  EXPECT_DOUBLE_EQ(f.v_max, v_large);
  EXPECT_DOUBLE_EQ(f.carnot_efficiency, 1 - t_cold / t_hot);
  EXPECT_DOUBLE_EQ(f.ideal_work, w);
  EXPECT_DOUBLE_EQ(f.ideal_heat_in, q_in);
  EXPECT_DOUBLE_EQ(f.ideal_efficiency, w / q_in);
  EXPECT_NEAR(f.work_ratio, 1, 1e-6);
  EXPECT_NEAR(f.mean_effective_pressure, w / (v_large - v_small), 1e-4);  // kPa
  // Heat goes in along the hot isotherm (side 0) and the heating isochore (side 3), out along
  // the other two: the middle of each side lies in a stretch of its sign.
  for (int side = 0; side < 4; ++side) {
    const double middle = 64.0 * side + 32;
    bool found = false;
    for (const auto& stretch : f.stretches) {
      if (stretch.from <= middle && middle < stretch.to) {
        found = true;
        EXPECT_EQ(stretch.heat_in, side == 0 || side == 3) << "side " << side;
      }
    }
    EXPECT_TRUE(found) << "side " << side;
  }
  // The entropy after the hot isotherm, relative to its start: R ln(v_max/v_min); after the
  // cooling isochore it has fallen by c_v ln(T_max/T_min).
  EXPECT_NEAR(f.entropy[64], r * log_ratio, 1e-14);
  EXPECT_NEAR(f.entropy[128], r * log_ratio - cv * std::log(t_hot / t_cold), 1e-14);
}

// A Carnot-like cycle's efficiency tends to Carnot's as n^-2 (within 3e-6 at 256 points a
// side); the heat integrand, zero along the adiabats, changes sign at their ends.
TEST(Thermodynamics, CarnotLikeCycleTendsToCarnot) {
  const double carnot = 1 - t_cool / t_warm;
  const Convergence eta =
      convergence(carnot_cycle, [&](const auto& f) { return f.efficiency - carnot; });
  EXPECT_GT(eta.order, 1.95);
  EXPECT_LT(eta.error, 3e-6);
  const States s = carnot_cycle(64);
  EXPECT_DOUBLE_EQ(thermo::cycle_figures(s.t, s.rho).carnot_efficiency, carnot);
}

// The ideal Stirling cycle traversed backwards is a heat pump: its work is the negative of the
// forward one's, and heat goes in where it went out. The splines of the reversed states are the
// reversed splines, rounded in another order: to 1e-12 relative.
TEST(Thermodynamics, ReversedCycleIsAHeatPump) {
  States s = stirling_cycle(64);
  const auto forward = thermo::cycle_figures(s.t, s.rho);
  std::reverse(s.t.begin(), s.t.end());
  std::reverse(s.rho.begin(), s.rho.end());
  const auto backward = thermo::cycle_figures(s.t, s.rho);
  EXPECT_LT(backward.work, 0);
  EXPECT_NEAR(backward.work, -forward.work, 1e-12 * forward.work);
  EXPECT_NEAR(backward.heat_in, forward.heat_out, 1e-12 * forward.heat_in);
  EXPECT_NEAR(backward.heat_out, forward.heat_in, 1e-12 * forward.heat_in);
  EXPECT_LT(backward.efficiency, 0);
  EXPECT_NEAR(backward.first_law_residual, 0, 1e-12);
  EXPECT_EQ(backward.carnot_efficiency, forward.carnot_efficiency);
  EXPECT_EQ(backward.ideal_work, forward.ideal_work);
}

std::vector<float> float_states(const std::vector<double>& values) {
  return {values.begin(), values.end()};
}

// Air is the equation of state's own constant, and the 32-bit figures' work is the program's
// work, bit for bit.
TEST(Thermodynamics, AirIsTheWorksGas) {
  EXPECT_EQ(thermo::air.r, stirling::equation_of_state::wide_gas_constant);
  EXPECT_EQ(static_cast<float>(thermo::air.r), stirling::equation_of_state::gas_constant);
  EXPECT_EQ(thermo::gases().front().name, "air");
  const States s = stirling_cycle(20);
  const std::vector<float> t = float_states(s.t), rho = float_states(s.rho);
  const auto f = thermo::cycle_figures(std::span<const float>(t), std::span<const float>(rho));
  EXPECT_EQ(f.work, cycle::work(t, rho));
  EXPECT_EQ(f.r, stirling::equation_of_state::gas_constant);
  EXPECT_EQ(f.cv, static_cast<float>(double{f.r} / 0.4));
}

// The table's gases: r = R / M from the molar gas constant 8.314462618 kJ/(kmol K) and each
// molar mass, gamma 5/3 for the monatomic gases and c_p / (c_p - R) for the diatomic ones with
// the NIST-JANAF c_p at 300 K, 29.125 and 28.849 kJ/(kmol K): 1.39953137515764 and
// 1.40490138459551 by hand.
TEST(Thermodynamics, GasTable) {
  const struct {
    const char* name;
    double r, gamma;
  } expected[] = {{"air", stirling::equation_of_state::wide_gas_constant, 1.4},
                  {"nitrogen", 8.314462618 / 28.0134, 1.39953137515764},
                  {"helium", 8.314462618 / 4.002602, 5.0 / 3},
                  {"hydrogen", 8.314462618 / 2.01588, 1.40490138459551},
                  {"argon", 8.314462618 / 39.948, 5.0 / 3}};
  ASSERT_EQ(thermo::gases().size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const thermo::Gas gas = thermo::gases()[k];
    EXPECT_EQ(gas.name, expected[k].name);
    EXPECT_DOUBLE_EQ(gas.r, expected[k].r) << gas.name;
    EXPECT_NEAR(gas.gamma, expected[k].gamma, 1e-13) << gas.name;
    EXPECT_EQ(thermo::named_gas(expected[k].name).r, gas.r);
  }
  try {
    thermo::named_gas("Air");
    ADD_FAILURE() << "a gas is named as the table spells it";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "no gas named \"Air\" (known: air, nitrogen, helium, hydrogen, argon)");
  }
}

TEST(Thermodynamics, GasOfRefusesImpossibleFigures) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double r, gamma;
  } refused[] = {{0, 1.4},   {-0.3, 1.4}, {nan, 1.4}, {inf, 1.4}, {0.3, 1},
                 {0.3, 0.9}, {0.3, nan},  {0.3, inf}, {0.3, -inf}};
  for (const auto& c : refused) {
    EXPECT_THROW(thermo::gas_of(c.r, c.gamma), std::invalid_argument) << c.r << " " << c.gamma;
  }
  const thermo::Gas gas = thermo::gas_of(2.077, 1.667);
  EXPECT_EQ(gas.name, "");
  EXPECT_EQ(gas.r, 2.077);
  EXPECT_EQ(gas.gamma, 1.667);
}

TEST(Thermodynamics, ShortAndMismatchedInputs) {
  EXPECT_THROW(thermo::cycle_figures(std::vector<double>{300}, std::vector<double>{1}),
               std::invalid_argument);
  EXPECT_THROW(thermo::cycle_figures(std::vector<double>{300, 400, 300}, std::vector<double>{1, 2}),
               std::invalid_argument);
  // Two states closing on each other: no work and no heat, and so no efficiency.
  const auto two = thermo::cycle_figures(std::vector<double>{300, 300}, std::vector<double>{1, 1});
  EXPECT_EQ(two.work, 0);
  EXPECT_EQ(two.heat_in, 0);
  EXPECT_EQ(two.heat_out, 0);
  EXPECT_TRUE(std::isnan(two.efficiency));
  // Where no heat flows, none is taken in.
  EXPECT_TRUE(std::none_of(two.stretches.begin(), two.stretches.end(),
                           [](const auto& stretch) { return stretch.heat_in; }));
  // Three states (out along a parabola over the index and back) enclose no area, but heat goes
  // in and out: c_v dT is 0 on the way out and back only as a whole.
  const auto three =
      thermo::cycle_figures(std::vector<double>{300, 600, 300}, std::vector<double>{1, 2, 1});
  EXPECT_NEAR(three.work, 0, 1e-13);
  EXPECT_GT(three.heat_in, 0);
  EXPECT_NEAR(three.heat_in, three.heat_out, 1e-13);
  EXPECT_EQ(three.entropy.size(), 3U);
  EXPECT_EQ(three.entropy[0], 0);
}

// The points where a cubic piece changes sign, on cubics whose roots are known: a crossing at a
// flat inflection (the extremum search meets the root itself), quadratics and cubics with roots
// on both sides of an extremum, roots at the ends, a line, a zero piece. Each root where the
// sign changes is a break to the last bits (1e-15), and between breaks no sample of the piece
// changes sign.
TEST(HeatPieces, BreaksAtEveryChangeOfSign) {
  const struct {
    const char* what;
    std::array<double, 4> a;
    std::vector<double> crossings;
  } cases[] = {
      {"(u - 1/2)^3", {-0.125, 0.75, -1.5, 1}, {0.5}},
      {"(u - 0.2)(u - 0.9)", {0.18, -1.1, 1, 0}, {0.2, 0.9}},
      {"(u - 0.25)(u - 0.75)", {0.1875, -1, 1, 0}, {0.25, 0.75}},
      {"(u - 0.1)(u - 0.5)(u - 0.8)", {-0.04, 0.53, -1.4, 1}, {0.1, 0.5, 0.8}},
      {"-(u - 0.1)(u - 0.5)(u - 0.8)", {0.04, -0.53, 1.4, -1}, {0.1, 0.5, 0.8}},
      {"(u - 1/2)^2, touching", {0.25, -1, 1, 0}, {}},
      {"u (u - 1/2)", {0, -0.5, 1, 0}, {0.5}},
      {"u - 0.3", {-0.3, 1, 0, 0}, {0.3}},
      {"(u - 1)(u + 1)", {-1, 0, 1, 0}, {}},
      {"0", {0, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const heat_pieces::Piece piece{c.a};
    const std::vector<double> breaks = heat_pieces::sign_breaks(piece);
    ASSERT_GE(breaks.size(), 2U);
    EXPECT_EQ(breaks.front(), 0);
    EXPECT_EQ(breaks.back(), 1);
    EXPECT_TRUE(std::is_sorted(breaks.begin(), breaks.end()));
    for (const double root : c.crossings) {
      EXPECT_TRUE(std::any_of(breaks.begin(), breaks.end(),
                              [&](double u) { return std::abs(u - root) <= 1e-15; }))
          << "no break at " << root;
    }
    for (std::size_t j = 1; j < breaks.size(); ++j) {
      int sign = 0;
      for (int i = 1; i < 16; ++i) {
        const double value = piece.at(breaks[j - 1] + (breaks[j] - breaks[j - 1]) * i / 16);
        const int here = value > 0 ? 1 : value < 0 ? -1 : 0;
        EXPECT_TRUE(sign == 0 || here == 0 || here == sign)
            << "a change of sign between " << breaks[j - 1] << " and " << breaks[j];
        if (here != 0) sign = here;
      }
    }
  }
}

// The piece is c_v times the derivative of the Hermite cubic of t plus the Hermite cubic of g:
// t = u^3 (t0 = 0, t1 = 1, slopes 0 and 3) and g = 1 - u (slopes -1) give
// c_v 3 u^2 + 1 - u, whose integral over [0, 1] is c_v + 1/2.
TEST(HeatPieces, TheIntegrandOfAnInterval) {
  const heat_pieces::Piece piece = heat_pieces::heat_piece(2, {0, 1, 0, 3}, {1, 0, -1, -1});
  EXPECT_EQ(piece.a, (std::array<double, 4>{1, -1, 6, 0}));
  EXPECT_EQ(piece.integral_to(1), 2.5);
  EXPECT_EQ(piece.at(0.5), 2);
  EXPECT_EQ(heat_pieces::quadratic_roots_inside(0.75, -3, 3), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(heat_pieces::quadratic_roots_inside(-1.1, 2, 0), std::vector<double>{0.55});
  EXPECT_TRUE(heat_pieces::quadratic_roots_inside(1, 0, 0).empty());
  EXPECT_TRUE(heat_pieces::quadratic_roots_inside(1, 0, 1).empty());
}

// A closed cycle of 4 to 300 states from two or three harmonics of temperature and density at
// a random phase apart, in the stored width.
template <class Real>
std::array<std::vector<Real>, 2> generated_cycle(Rng& rng) {
  const int states = testing_support::uniform(rng, 3, 299);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double t_mean = 600 + 300 * unit(rng), rho_mean = 10 + 9 * unit(rng);
  const double t_swing = (0.3 + 0.25 * unit(rng)) * t_mean;
  const double rho_swing = (0.3 + 0.25 * unit(rng)) * rho_mean;
  const int harmonics = testing_support::uniform(rng, 1, 3);
  std::vector<std::array<double, 4>> h;
  for (int j = 0; j < harmonics; ++j)
    h.push_back({unit(rng), unit(rng), 4 * unit(rng), 4 * unit(rng)});
  std::array<std::vector<Real>, 2> c;
  for (int k = 0; k < states; ++k) {
    const double phi = 2 * std::numbers::pi * k / states;
    double dt = 0, drho = 0;
    for (std::size_t j = 0; j < h.size(); ++j) {
      const auto order = static_cast<double>(j + 1);
      dt += h[j][0] / order * std::cos(order * phi + h[j][2]);
      drho += h[j][1] / order * std::cos(order * phi + h[j][3]);
    }
    c[0].push_back(static_cast<Real>(t_mean + t_swing * dt / 2));
    c[1].push_back(static_cast<Real>(rho_mean + rho_swing * drho / 2));
  }
  c[0].push_back(c[0].front());
  c[1].push_back(c[1].front());
  return c;
}

template <class Real>
double ulp_of(double x) {
  const double scaled = std::abs(x);
  int exponent = 0;
  std::frexp(scaled, &exponent);
  return std::ldexp(1.0, exponent - std::numeric_limits<Real>::digits);
}

// The first-law residual (Q_in - Q_out) - W and the T ds residual on generated cycles of both
// widths and random gases, each within the bound its rounding allows:
// - W is a running sum rounded to the stored width at each of its N - 1 steps: at most half a
//   unit of the last place of each running value q(k), summed; of 32-bit data its end-slope
//   term takes 1/12 as 0.083333336, which adds (0.083333336 - 1/12) |g'(0) - g'(N-1)|;
// - the heat integrals are summed in double from the same stored integrand, each interval
//   rounding terms of the size of its values (c_v t', g, g') a few dozen times: 32 eps64 times
//   their sum over the path;
// - T ds's integrand at a state, T r v'/v, and the work's, (rho T r) v', each carry up to two
//   roundings to the stored width: four units, relative, apart; the spline's integral weighs the
//   values by less than 2 in all, and rounds its running sum as W does.
template <class Real>
void residuals_within_rounding() {
  const std::uint32_t seed = testing_support::run_seed();
  Rng rng(seed);
  constexpr double eps = std::numeric_limits<Real>::epsilon() / 2;
  constexpr double eps64 = std::numeric_limits<double>::epsilon() / 2;
  for (int round = 0; round < 200; ++round) {
    const auto [t, rho] = generated_cycle<Real>(rng);
    const thermo::Gas gas =
        testing_support::chance(rng, 0.5)
            ? thermo::gases()[static_cast<std::size_t>(testing_support::uniform(rng, 0, 4))]
            : thermo::gas_of(0.1 + 4.9 * std::generate_canonical<double, 53>(rng),
                             1.05 + 0.75 * std::generate_canonical<double, 53>(rng));
    const std::span<const Real> ts(t), rhos(rho);
    const auto f = thermo::cycle_figures(ts, rhos, gas);
    const std::size_t n = t.size();
    std::vector<Real> index(n);
    for (std::size_t k = 0; k < n; ++k)
      index[k] = static_cast<Real>(k);
    const std::span<const Real> is(index);
    const std::vector<Real> p = stirling::equation_of_state::pressure(ts, rhos, f.r);
    const std::vector<Real> v = stirling::equation_of_state::specific_volume(rhos);
    const std::vector<Real> q =
        stirling::path::path_integral(std::span<const Real>(p), std::span<const Real>(v));
    const std::vector<Real> vp = stirling::splines::spline_derivative(is, std::span<const Real>(v));
    std::vector<Real> g(n);
    for (std::size_t k = 0; k < n; ++k)
      g[k] = static_cast<Real>(double{p[k]} * double{vp[k]});
    const std::vector<Real> gp = stirling::splines::spline_derivative(is, std::span<const Real>(g));
    const std::vector<Real> tp = stirling::splines::spline_derivative(is, ts);
    double running = 0, values = 0, sizes = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) running += ulp_of<Real>(q[k]) / 2;
      values += std::abs(double{g[k]});
      sizes +=
          double{f.cv} * std::abs(double{tp[k]}) + std::abs(double{g[k]}) + std::abs(double{gp[k]});
    }
    const double twelfth = static_cast<double>(Real{1} / Real{12}) - 1.0 / 12;
    const double first_bound =
        running + std::abs(twelfth * (double{gp[0]} - double{gp[n - 1]})) + 32 * eps64 * sizes;
    const double tds_bound = first_bound + running + 2 * 4 * eps * values;
    EXPECT_LE(std::abs(double{f.first_law_residual}), first_bound)
        << n << " states, seed " << seed << " round " << round;
    EXPECT_LE(std::abs(double{f.t_ds_residual}), tds_bound)
        << n << " states, seed " << seed << " round " << round;
  }
}

TEST(Thermodynamics, ResidualsWithinRoundingOf32BitData) {
  residuals_within_rounding<float>();
}
TEST(Thermodynamics, ResidualsWithinRoundingOf64BitData) {
  residuals_within_rounding<double>();
}

}  // namespace

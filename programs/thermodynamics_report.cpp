#include "thermodynamics_report.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "free_format.hpp"

namespace report {
namespace {

namespace thermodynamics = stirling::thermodynamics;
using Figures = thermodynamics::CycleFigures<float>;

// The rows of the table: the label of each figure, in the order a reader follows the cycle's
// energy through it. Q_in is never shown without saying that it holds what a regenerator
// would give back, since no regenerator is modelled.
struct Row {
  std::string_view label;
  float Figures::*value;
};

constexpr std::array rows = {
    Row{"Heat in Q_in (no regenerator: all heat taken)", &Figures::heat_in},
    Row{"Heat out Q_out", &Figures::heat_out},
    Row{"Work W", &Figures::work},
    Row{"First law (Q_in - Q_out) - W", &Figures::first_law_residual},
    Row{"Integral of T ds", &Figures::t_ds},
    Row{"T ds residual (integral of T ds) - W", &Figures::t_ds_residual},
    Row{"Efficiency W/Q_in (Q_in without regenerator)", &Figures::efficiency},
    Row{"Lowest temperature T_min", &Figures::t_min},
    Row{"Highest temperature T_max", &Figures::t_max},
    Row{"Carnot efficiency 1 - T_min/T_max", &Figures::carnot_efficiency},
    Row{"Smallest specific volume v_min", &Figures::v_min},
    Row{"Largest specific volume v_max", &Figures::v_max},
    Row{"Ideal Stirling work R (T_max - T_min) ln(v_max/v_min)", &Figures::ideal_work},
    Row{"Ideal Stirling heat in, no regenerator", &Figures::ideal_heat_in},
    Row{"Ideal Stirling efficiency, no regenerator", &Figures::ideal_efficiency},
    Row{"Ideal Stirling efficiency, perfect regenerator", &Figures::carnot_efficiency},
    Row{"Work ratio W/W_ideal", &Figures::work_ratio},
    Row{"Mean effective pressure W/(v_max - v_min)", &Figures::mean_effective_pressure},
    Row{"Mean pressure over the path", &Figures::mean_pressure},
};

// The labels stand left-aligned in this many characters, so that the figures form a column.
constexpr std::size_t label_width = 54;

std::string_view unit_of(float Figures::*value) {
  for (const auto& figure : thermodynamics::scalar_figures<float>) {
    if (figure.value == value) return figure.unit;
  }
  return "";
}

// A figure of the gas as a reader writes it, six significant digits: 0.286, 2.07726.
std::string short_text(double x) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.6g", x);
  return {text, static_cast<std::size_t>(n)};
}

// The whole of text as a finite number, or NaN.
double number(std::string_view text) {
  double x = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(x) ? x : NAN;
}

}  // namespace

thermodynamics::Gas gas_option(std::string_view spec) {
  const std::size_t comma = spec.find(',');
  try {
    if (comma == std::string_view::npos) return thermodynamics::named_gas(spec);
    return thermodynamics::gas_of(number(spec.substr(0, comma)), number(spec.substr(comma + 1)));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("--gas " + std::string(spec) + ": " + e.what() +
                             "; --gas takes a gas's name or R,GAMMA, its gas constant in "
                             "kJ/(kg K) and its ratio of specific heats, as in --gas 2.077,1.667");
  }
}

std::string gas_line(const thermodynamics::Gas& gas) {
  return " Gas: " + (gas.name.empty() ? "" : std::string(gas.name) + ", ") +
         "R = " + short_text(gas.r) + " kJ/(kg K), gamma = " + short_text(gas.gamma) + "\n";
}

std::string cycle_table(const Figures& figures) {
  std::string out = " \n <====== The cycle's thermodynamics ======>\n \n";
  out += gas_line(figures.gas);
  for (const Row& row : rows) {
    std::string label(row.label);
    label.resize(std::max(label.size(), label_width), ' ');
    free_format::Line line;
    line.text(label + "=").real(figures.*row.value);
    if (const std::string_view unit = unit_of(row.value); !unit.empty()) line.text(unit);
    out += line.str();
    out += '\n';
  }
  return out;
}

}  // namespace report

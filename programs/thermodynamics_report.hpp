// The report of stirling --cycle and --gas: the gas the figures are of, and after the usual
// report the labelled table of the cycle's thermodynamics, one figure a line with its unit.
#pragma once

#include <string>
#include <string_view>

#include <stirling/thermodynamics.hpp>

namespace report {

// The gas of --gas: a name of the library's table ("helium") or its figures "R,GAMMA", the gas
// constant in kJ/(kg K) and the ratio of specific heats ("2.077,1.667"). Throws
// std::runtime_error with a message that says what --gas takes when spec is neither.
stirling::thermodynamics::Gas gas_option(std::string_view spec);

// " Gas: helium, R = 2.07726 kJ/(kg K), gamma = 1.66667", the line that says which gas the
// figures are of; a gas given by its figures has no name ("Gas: R = ...").
std::string gas_line(const stirling::thermodynamics::Gas& gas);

// The table of --cycle: a banner, the gas line, then one line a figure, each ended by '\n'.
std::string cycle_table(const stirling::thermodynamics::CycleFigures<float>& figures);

}  // namespace report

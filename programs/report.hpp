// The report of stirling: the work of the cycle on a line of its own, the banner, then one line
// for each shift of the scan, n = -cycle::max_shift first, every line in the free format.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cycle.hpp"

namespace report {

// The lines between the work of the cycle and the scan, each after the line's leading blank.
inline constexpr std::array<std::string_view, 3> banner = {
    "", "<====== Arbejder nu med optimering ======>", ""};

// The whole report of a study, each line ended by '\n'.
std::string work_and_scan(const cycle::Figures& figures);

}  // namespace report

// The layout of the report of stirling: the work of the cycle on a line of its own, the banner,
// then one line for each shift of the scan, n = -cycle::max_shift first.
#pragma once

#include <array>
#include <string_view>

namespace report {

// The lines between the work of the cycle and the scan, each after the line's leading blank.
inline constexpr std::array<std::string_view, 3> banner = {
    "", "<====== Arbejder nu med optimering ======>", ""};

}  // namespace report

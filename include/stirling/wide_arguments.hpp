// What picks the 64-bit overload of a numerical routine.
#pragma once

#include <concepts>
#include <span>

namespace stirling {

// Arguments that are arrays of doubles, and not arrays of floats: a call with them runs the
// 64-bit routine, any other call (floats, braced lists) the 32-bit one.
template <class... Arrays>
concept wide_arguments = (... && (std::convertible_to<const Arrays&, std::span<const double>> &&
                                  !std::convertible_to<const Arrays&, std::span<const float>>));

}  // namespace stirling

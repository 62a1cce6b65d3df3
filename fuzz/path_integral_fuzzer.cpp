// Fuzz target for path_integral and the unit-spaced kernels: the input is decoded into a path
// (a stored width of 32 or 64 bits, a length, a kind of data or a slow path to force, a seed,
// and specials written over it; see kernel_oracle::decode), and every kernel result must be the
// bits of the general routines of that width on the explicit index. Any difference aborts with the
// recipe, which makes the same path again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "kernels/kernel_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kernel_oracle::Recipe r = kernel_oracle::decode(std::span(data, size));
  const std::string differ = kernel_oracle::mismatches(r);
  if (!differ.empty()) {
    std::fprintf(stderr, "property violated: %s\n%s\n", kernel_oracle::describe(r).c_str(),
                 differ.c_str());
    std::abort();
  }
  return 0;
}

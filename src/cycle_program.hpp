// The frame of a program that studies the cycle in stirling.dat: reading, and the one place
// where an error becomes a message and an exit status.
#pragma once

#include <span>

namespace cycle_program {

using Study = void (*)(std::span<const float> t, std::span<const float> rho);

// Reads the cycle from stirling.dat in the working directory, writes the reader's notice to
// standard error when reading stopped early, and runs study on the states read. Returns the
// exit status: 0, or 1 after one line on standard error when the file cannot be opened, holds
// too few states, memory runs out, study throws, or standard output cannot be written.
int run(Study study);

}  // namespace cycle_program

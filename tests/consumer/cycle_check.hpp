// The work of the cycle in a file, computed through the installed library and checked against
// the independent model's figure.
#pragma once

// Prints the work by path_integral and by the spline routines; true when both are the model's
// to the last bit. Throws what the library throws.
bool cycle_work_is_the_models(const char* filename);

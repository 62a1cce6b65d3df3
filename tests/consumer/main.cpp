// usage: consumer stirling.dat; exit status 0 when the work of the cycle in the file, computed
// through the installed library, is the independent model's to the last bit.

#include <cstdio>
#include <exception>

#include "cycle_check.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: consumer stirling.dat\n", stderr);
    return 2;
  }
  try {
    return cycle_work_is_the_models(argv[1]) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}

// The baseline of the instruction count: a C++ program, built like the real one, that only
// prints one line. The line is a std::string so that the program loads the C++ runtime, as
// every C++ program does; it uses no streams.
#include <cstdio>
#include <string>

int main() {
  const std::string line = " Result =   70.3084488    ";
  std::puts(line.c_str());
  return 0;
}

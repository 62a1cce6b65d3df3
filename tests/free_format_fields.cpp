// The report writer's fields for values given on standard input, one a line, so that a script
// can hold them against the reference model's writer: "r XXXXXXXX" (the bit pattern of a 32-bit
// float, in hex) prints real_field of that float, "i N" (a decimal int) prints integer_field of
// N. Each field is printed whole on a line of its own; anything else ends the run with status 2.

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "programs/free_format.hpp"

namespace {

template <class Number>
bool parse(std::string_view text, Number& n, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line, out;
  while (std::getline(std::cin, line)) {
    const std::string_view arg = std::string_view(line).substr(line.size() < 2 ? line.size() : 2);
    std::uint32_t bits = 0;
    int n = 0;
    if (line.starts_with("r ") && parse(arg, bits, 16)) {
      out += free_format::real_field(std::bit_cast<float>(bits));
    } else if (line.starts_with("i ") && parse(arg, n, 10)) {
      out += free_format::integer_field(n);
    } else {
      std::cerr << "free_format_fields: cannot read '" << line << "'\n";
      return 2;
    }
    out += '\n';
  }
  std::cout << out;
  return std::cout.flush() ? 0 : 1;
}

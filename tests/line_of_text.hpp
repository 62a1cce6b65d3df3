// Where a byte of a table stands, counted as plainly as possible, for the reader's tests and its
// fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace testing_support {

// The line (from 1) on which text[pos] stands: one more than the line ends before it, where a
// line ends at CR, at LF, and once at CR LF.
inline std::int64_t line_at(std::string_view text, std::size_t pos) {
  std::int64_t line = 1;
  for (std::size_t k = 0; k < pos; ++k) {
    if (text[k] == '\r' || (text[k] == '\n' && (k == 0 || text[k - 1] != '\r'))) ++line;
  }
  return line;
}

}  // namespace testing_support

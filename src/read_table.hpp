// Reader for tables of numbers in free format.
#pragma once

#include <span>
#include <string>

struct TableRead {
  int nrow = 0;  // complete rows read
  // Where and why reading ended other than at the end of the file after a complete row: a bad
  // or incomplete row (not counted), or data that follows row mrow (never read). stop_line is
  // 0, and stop_reason empty, when the file simply ended.
  int stop_line = 0;
  std::string stop_reason;
};

// Reads up to mrow rows of mcol numbers from the named file into table, stored row by row so
// that the values of row r (0-based) are table[r * mcol .. r * mcol + mcol - 1]. Values stand
// in free format: separated by blanks, tabs or a comma, a row may continue over several lines,
// and what follows the last value of a row on its line is skipped. Reading stops at the first
// value that is not a number, at an incomplete row (a slash, an empty value between commas, a
// repeat count without a value, or the end of the file) and after mrow rows; only complete
// rows are counted. Throws std::runtime_error naming the file when it cannot be opened, and
// std::invalid_argument when table holds fewer than mcol * mrow values.
TableRead read_table(const std::string& filename, std::span<float> table, int mcol, int mrow);

// Reader for tables of numbers in free format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <stirling/export.hpp>

namespace stirling::table_reader {

struct TableRead {
  int nrow = 0;  // complete rows read
  // Where and why reading ended other than at the end of the file after a complete row: a bad
  // or incomplete row (not counted), or data that follows row mrow (never read). stop_line is
  // 0, and stop_reason empty, when the file simply ended. Lines count from 1.
  std::int64_t stop_line = 0;
  std::string stop_reason;
  std::vector<std::int64_t>
      row_line;  // row_line[r]: line (from 1) of row r's first value, r < nrow
};

// Reads up to mrow rows of mcol numbers from the stream into table, stored row by row so that
// the values of row r (0-based) are table[r * mcol .. r * mcol + mcol - 1]. Values stand in free
// format: separated by blanks, tabs or a comma, a row may continue over several lines, and what
// follows the last value of a row on its line is skipped. Reading stops at the first value that
// is not a number, at an incomplete row (a slash, an empty value between commas, a repeat count
// without a value, or the end of the file) and after mrow rows; only complete rows are counted.
// The stream is read from where it stands and is not closed here. Throws
// std::invalid_argument when table holds fewer than mcol * mrow values.
STIRLING_API TableRead read_table(std::FILE* in, std::span<float> table, int mcol, int mrow);

// Opens the named file (in binary mode), reads it as above and closes it. Throws
// std::runtime_error "<name>: cannot open: <reason>" when it cannot be opened or is a folder.
STIRLING_API TableRead read_table(const std::string& filename, std::span<float> table, int mcol,
                                  int mrow);

}  // namespace stirling::table_reader

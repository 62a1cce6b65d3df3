// Reader for tables of numbers in free format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/export.hpp>

namespace stirling::table_reader {

// Values that stood after a row's last value on its line, and so were skipped.
struct Skipped {
  std::int64_t line = 0;  // the line (from 1), 0 when nothing of the kind was skipped
  std::string text;       // what shows it there, as written (up to 4097 characters)
};

// A number written beyond the range of 32-bit floats, and so stored as an infinity.
struct OutOfRange {
  int row = -1;  // 0-based, -1 when no value was out of range
  int column = 0;
  std::string text;  // the number as written, without a repeat count
};

struct TableRead {
  int nrow = 0;  // complete rows read
  // Where and why reading ended other than at the end of the file after a complete row: a bad
  // or incomplete row (not counted), or data that follows row mrow (never read). stop_line is
  // 0, and stop_reason empty, when the file simply ended. Lines count from 1.
  std::int64_t stop_line = 0;
  std::string stop_reason;
  std::vector<std::int64_t>
      row_line;  // row_line[r]: line (from 1) of row r's first value, r < nrow
  // The first line, when it holds a letter and no number, skipped as a heading (text: the line).
  Skipped heading;
  // The line that made the comma the decimal sign of the file (text: the line), or none.
  Skipped decimal_commas;
  // The first line on which a number followed a row's last value (text: that number).
  Skipped further_values;
  // The first such line on which a comma split a run of characters between blanks made of
  // digits, one comma and digits ("725,13", "1,200") into two values, up to the end of the first
  // value skipped; text: that run.
  Skipped split_number;
  // The first value of a complete row, in the order of the file, that was out of range.
  OutOfRange out_of_range;
};

// A value as it may stand in a message: its first 40 bytes, with "..." when it is longer; a
// byte outside printable ASCII as \xHH (a no-break space is \xC2\xA0) and a backslash as \\.
STIRLING_API std::string shown(std::string_view value);

// Reads up to mrow rows of mcol numbers from the stream into table, stored row by row so that
// the values of row r (0-based) are table[r * mcol .. r * mcol + mcol - 1]. Values stand in free
// format: separated by blanks, tabs, a comma or a semicolon, a row may continue over several
// lines, and what follows the last value of a row on its line is skipped. A value between double
// quotes reads as what they enclose. A line whose first character other than blanks is # is a
// comment, read as a blank line; a first line that holds a letter and no number is a heading,
// skipped. The first line that holds a semicolon decides the commas of the whole file: when it
// holds a comma between two digits, a comma is the decimal sign from there on ("725,13;7,4")
// and a point is no decimal sign; otherwise a comma separates values. A Ctrl-Z (0x1A, the
// end-of-file mark of old editors) with nothing but blanks and line ends after it ends the file.
// Reading stops at the first value that is not a number, at an incomplete row (a slash, an empty
// value between separators, a repeat count without a value, or the end of the file) and after
// mrow rows; only complete rows are counted. The stream is read from where it stands and is not
// closed here. Throws std::invalid_argument when table holds fewer than mcol * mrow values.
STIRLING_API TableRead read_table(std::FILE* in, std::span<float> table, int mcol, int mrow);

// Opens the named file (in binary mode), reads it as above and closes it. Throws
// std::system_error, whose code is the reason and whose message reads
// "<name>: cannot open: <reason>", when it cannot be opened or is a folder.
STIRLING_API TableRead read_table(const std::string& filename, std::span<float> table, int mcol,
                                  int mrow);

}  // namespace stirling::table_reader

// Fuzz target for the table reader. Beyond "no crash or sanitizer report", it checks on every
// input that the count never exceeds mrow, that every counted row holds the numbers that stand
// in the text and starts on the line where they stand, with the heading and the decimal commas
// where they stand (against the plain model of the grammar, table_grammar.hpp), and that reading
// the same bytes twice gives the same table. The
// bytes are read from memory; nothing is written to disk.
//
// The first byte chooses the shape of the table (1 to 3 columns, 1 to 8 rows or 100); the rest
// is the file.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/read_table.hpp>

#include "line_of_text.hpp"
#include "table_grammar.hpp"

namespace {

using stirling::table_reader::read_table;
using stirling::table_reader::TableRead;
using table_grammar::simple_number;
using testing_support::line_at;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// Reads the bytes through a stream over memory, as a file would be read.
TableRead read_from_memory(std::string_view text, std::vector<float>& table, int mcol, int mrow) {
  // fmemopen needs a writable buffer even to read; the copy also keeps the input's bytes apart.
  std::string bytes(text);
  std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "rb");
  if (in == nullptr) fail("fmemopen failed");
  const TableRead read = read_table(in, table, mcol, mrow);
  std::fclose(in);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mcol = 1 + data[0] % 3;
  const int mrow = (data[0] / 3) % 9 == 8 ? 100 : 1 + (data[0] / 3) % 9;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto cells = static_cast<std::size_t>(mcol * mrow);
  std::vector<float> first(cells, -1.0F), second(cells, -1.0F);
  const TableRead a = read_from_memory(text, first, mcol, mrow);
  const TableRead b = read_from_memory(text, second, mcol, mrow);

  if (a.nrow < 0 || a.nrow > mrow) fail("the count exceeds mrow");
  if (a.nrow != b.nrow || a.stop_line != b.stop_line || a.stop_reason != b.stop_reason ||
      std::memcmp(first.data(), second.data(), cells * sizeof(float)) != 0) {
    fail("reading the same bytes twice gave different tables");
  }
  if ((a.stop_line == 0) != a.stop_reason.empty()) fail("a stop line without a reason");

  if (a.row_line != b.row_line) fail("reading the same bytes twice gave different row lines");

  const table_grammar::Rows simple = table_grammar::simple_rows(text, mcol, mrow);
  const std::vector<std::vector<float>>& expected = simple.rows;
  if (static_cast<int>(expected.size()) != a.nrow) fail("the row count differs from the text");
  if (a.row_line != simple.lines) fail("a row's line differs from the text");
  if (a.heading.line != simple.heading_line) fail("the heading differs from the text");
  if (a.decimal_commas.line != simple.decimal_commas_line) {
    fail("the decimal commas differ from the text");
  }
  if (a.stop_line != 0 && (a.stop_line > line_at(text, text.size()) ||
                           (a.nrow > 0 && a.stop_line < a.row_line.back()))) {
    fail("the stop line lies outside the text or before the last row");
  }
  // What was skipped: a number split at a comma shows on a line where a number was skipped, in
  // a run of digits, one comma and digits; a value out of range is an infinity in a counted row.
  if (a.split_number.line != 0) {
    if (a.further_values.line == 0 || a.further_values.line > a.split_number.line) {
      fail("a split number on a line where nothing was skipped");
    }
    // The first line with a semicolon decides how commas read from there on: a comma before it
    // separates values, so a number split there may precede the decimal commas, never follow.
    if (a.decimal_commas.line != 0 && a.split_number.line >= a.decimal_commas.line) {
      fail("a number split at a comma that is the decimal sign");
    }
    std::string_view run = a.split_number.text;
    if (!run.empty() && (run[0] == '+' || run[0] == '-')) run.remove_prefix(1);
    const std::size_t comma = run.find(',');
    if (comma == 0 || comma == std::string_view::npos || comma + 1 == run.size() ||
        run.substr(0, comma).find_first_not_of("0123456789") != std::string_view::npos ||
        run.substr(comma + 1).find_first_not_of("0123456789") != std::string_view::npos) {
      fail("a split number without its shape");
    }
  }
  if (a.further_values.line != 0) {
    float x = 0;
    std::string skipped(table_grammar::unquoted(a.further_values.text));
    if (a.decimal_commas.line != 0 && a.further_values.line >= a.decimal_commas.line &&
        skipped.find(',') != std::string::npos) {
      skipped[skipped.find(',')] = '.';
    }
    if (!simple_number(skipped, x)) fail("a skipped value that is not a number");
  }
  if (a.out_of_range.row >= 0) {
    const auto cell = static_cast<std::size_t>(a.out_of_range.row * mcol + a.out_of_range.column);
    if (a.out_of_range.row >= a.nrow || a.out_of_range.column >= mcol || !std::isinf(first[cell])) {
      fail("a value out of range that is not an infinity of a counted row");
    }
  }
  for (std::size_t r = 0; r < expected.size(); ++r) {
    if (std::memcmp(expected[r].data(), &first[r * static_cast<std::size_t>(mcol)],
                    static_cast<std::size_t>(mcol) * sizeof(float)) != 0) {
      fail("a counted row does not hold the numbers of the text");
    }
  }
  return 0;
}

// Fuzz target for the table reader. Beyond "no crash or sanitizer report", it checks on every
// input that the count never exceeds mrow, that every counted row holds the numbers that stand
// in the text and starts on the line where they stand (against a second, deliberately simple
// parse built on strtof), and that reading the same bytes twice gives the same table. The
// bytes are read from memory; nothing is written to disk.
//
// The first byte chooses the shape of the table (1 to 3 columns, 1 to 8 rows or 100); the rest
// is the file.

#include <cctype>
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

namespace {

using stirling::table_reader::read_table;
using stirling::table_reader::TableRead;
using testing_support::line_at;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// strtof accepts a superset of the file's number forms (leading white space, hexadecimal,
// nan(...)); refuse those, take the exponent letter D as E, and ask strtof to consume the
// whole value.
bool simple_number(std::string text, float& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) != 0 ||
      text.find_first_of("xX(pP") != std::string::npos) {
    return false;
  }
  for (char& ch : text) {
    if (ch == 'd' || ch == 'D') ch = 'e';
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

struct SimpleRows {
  std::vector<std::vector<float>> rows;
  std::vector<std::int64_t> lines;
};

// The text as the reader takes it: a Ctrl-Z followed by nothing but blanks and line ends is
// where the file ends.
std::string_view without_end_mark(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return last != std::string_view::npos && text[last] == '\x1A' ? text.substr(0, last) : text;
}

// The rows of the file as plainly as they can be found: past a UTF-8 byte-order mark (and none
// in UTF-16 or UTF-32), one row after another from the start of a line, values split at blanks,
// commas and slashes, the rest of the line skipped after a row.
SimpleRows simple_rows(std::string_view text, int mcol, int mrow) {
  SimpleRows found;
  std::vector<std::vector<float>>& rows = found.rows;
  text = without_end_mark(text);
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    return found;
  }
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (static_cast<int>(rows.size()) < mrow) {
    std::vector<float> row;
    std::size_t first = std::string_view::npos;
    bool separated = true;
    while (static_cast<int>(row.size()) < mcol) {
      if (pos >= text.size()) return found;  // complete rows only
      const char ch = text[pos];
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
        ++pos;
        continue;
      }
      if (ch == '/') return found;
      if (ch == ',') {
        if (separated) return found;
        separated = true;
        ++pos;
        continue;
      }
      std::size_t end = text.find_first_of(" \t\r\n,/", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string value(text.substr(pos, end - pos));
      pos = end;
      separated = false;
      if (value.size() > 4096) return found;
      if (first == std::string_view::npos) first = pos - value.size();
      std::size_t copies = 1;
      std::string number = value;
      if (const std::size_t star = value.find('*'); star != std::string::npos) {
        const std::string count = value.substr(0, star);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
            count.find_first_not_of('0') == std::string::npos) {
          return found;
        }
        number = value.substr(star + 1);
        if (number.empty()) return found;
        const std::string digits = count.substr(count.find_first_not_of('0'));
        copies = digits.size() > 3 ? 1000 : std::stoul(digits);
      }
      float x = 0;
      if (!simple_number(number, x)) return found;
      for (; copies > 0 && static_cast<int>(row.size()) < mcol; --copies)
        row.push_back(x);
    }
    rows.push_back(row);
    found.lines.push_back(line_at(text, first));
    const std::size_t nl = text.find_first_of("\r\n", pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return found;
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

  const SimpleRows simple = simple_rows(text, mcol, mrow);
  const std::vector<std::vector<float>>& expected = simple.rows;
  if (static_cast<int>(expected.size()) != a.nrow) fail("the row count differs from the text");
  if (a.row_line != simple.lines) fail("a row's line differs from the text");
  if (a.stop_line != 0 && (a.stop_line > line_at(text, text.size()) ||
                           (a.nrow > 0 && a.stop_line < a.row_line.back()))) {
    fail("the stop line lies outside the text or before the last row");
  }
  // What was skipped: a decimal comma shows on a line where a number was skipped, in a run of
  // digits, one comma and digits; a value out of range is an infinity in a counted row.
  if (a.decimal_comma.line != 0) {
    if (a.further_values.line == 0 || a.further_values.line > a.decimal_comma.line) {
      fail("a decimal comma on a line where nothing was skipped");
    }
    std::string_view run = a.decimal_comma.text;
    if (!run.empty() && (run[0] == '+' || run[0] == '-')) run.remove_prefix(1);
    const std::size_t comma = run.find(',');
    if (comma == 0 || comma == std::string_view::npos || comma + 1 == run.size() ||
        run.substr(0, comma).find_first_not_of("0123456789") != std::string_view::npos ||
        run.substr(comma + 1).find_first_not_of("0123456789") != std::string_view::npos) {
      fail("a decimal comma without its shape");
    }
  }
  if (a.further_values.line != 0) {
    float x = 0;
    if (!simple_number(a.further_values.text, x)) fail("a skipped value that is not a number");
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

// Fuzz target for the table reader. Beyond "no crash or sanitizer report", it checks on every
// input that the count never exceeds mrow, that every counted row holds the numbers that stand
// in the text (against a second, deliberately simple parse built on strtof), and that reading
// the same bytes twice gives the same table.
//
// The first byte chooses the shape of the table (1 to 3 columns, 1 to 8 rows or 100); the rest
// is the file.

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "read_table.hpp"

namespace {

using table_reader::read_table;
using table_reader::TableRead;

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

// The rows of the file as plainly as they can be found: one row after another from the start of
// a line, values split at blanks, commas and slashes, the rest of the line skipped after a row.
std::vector<std::vector<float>> simple_rows(std::string_view text, int mcol, int mrow) {
  std::vector<std::vector<float>> rows;
  std::size_t pos = 0;
  while (static_cast<int>(rows.size()) < mrow) {
    std::vector<float> row;
    bool separated = true;
    while (static_cast<int>(row.size()) < mcol) {
      if (pos >= text.size()) return rows;  // complete rows only
      const char ch = text[pos];
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
        ++pos;
        continue;
      }
      if (ch == '/') return rows;
      if (ch == ',') {
        if (separated) return rows;
        separated = true;
        ++pos;
        continue;
      }
      std::size_t end = text.find_first_of(" \t\r\n,/", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string value(text.substr(pos, end - pos));
      pos = end;
      separated = false;
      if (value.size() > 4096) return rows;
      std::size_t copies = 1;
      std::string number = value;
      if (const std::size_t star = value.find('*'); star != std::string::npos) {
        const std::string count = value.substr(0, star);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
            count.find_first_not_of('0') == std::string::npos) {
          return rows;
        }
        number = value.substr(star + 1);
        if (number.empty()) return rows;
        const std::string digits = count.substr(count.find_first_not_of('0'));
        copies = digits.size() > 3 ? 1000 : std::stoul(digits);
      }
      float x = 0;
      if (!simple_number(number, x)) return rows;
      for (; copies > 0 && static_cast<int>(row.size()) < mcol; --copies)
        row.push_back(x);
    }
    rows.push_back(row);
    const std::size_t nl = text.find('\n', pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return rows;
}

// The file each input is written to; removed when the fuzzer exits.
struct ScratchFile {
  std::string name;
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    name = std::string(dir != nullptr ? dir : "/tmp") + "/read_table_fuzz_" +
           std::to_string(::getpid()) + ".dat";
  }
  ~ScratchFile() { std::remove(name.c_str()); }
};

const std::string& scratch_file() {
  static const ScratchFile file;
  return file.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mcol = 1 + data[0] % 3;
  const int mrow = (data[0] / 3) % 9 == 8 ? 100 : 1 + (data[0] / 3) % 9;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
  if (f == nullptr) fail("cannot write the scratch file");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  const auto cells = static_cast<std::size_t>(mcol * mrow);
  std::vector<float> first(cells, -1.0F), second(cells, -1.0F);
  const TableRead a = read_table(scratch_file(), first, mcol, mrow);
  const TableRead b = read_table(scratch_file(), second, mcol, mrow);

  if (a.nrow < 0 || a.nrow > mrow) fail("the count exceeds mrow");
  if (a.nrow != b.nrow || a.stop_line != b.stop_line || a.stop_reason != b.stop_reason ||
      std::memcmp(first.data(), second.data(), cells * sizeof(float)) != 0) {
    fail("reading the same bytes twice gave different tables");
  }
  if ((a.stop_line == 0) != a.stop_reason.empty()) fail("a stop line without a reason");

  const std::vector<std::vector<float>> expected = simple_rows(text, mcol, mrow);
  if (static_cast<int>(expected.size()) != a.nrow) fail("the row count differs from the text");
  for (std::size_t r = 0; r < expected.size(); ++r) {
    if (std::memcmp(expected[r].data(), &first[r * static_cast<std::size_t>(mcol)],
                    static_cast<std::size_t>(mcol) * sizeof(float)) != 0) {
      fail("a counted row does not hold the numbers of the text");
    }
  }
  return 0;
}

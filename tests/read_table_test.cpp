#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/read_table.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using stirling::table_reader::read_table;
using stirling::table_reader::TableRead;

constexpr float inf = std::numeric_limits<float>::infinity();

class ReadTable : public ::testing::Test {
 protected:
  // Reads text with two columns into a table pre-filled with a marker, so that a value the
  // reader did not store cannot pass for one it did.
  TableRead read(const std::string& text, int mrow = 100) {
    const testing_support::MemoryStream in(text);
    table_.assign(static_cast<std::size_t>(2 * mrow), -12345.0F);
    return read_table(in.get(), table_, 2, mrow);
  }

  std::vector<std::uint32_t> rows(int nrow) const {
    std::vector<std::uint32_t> b;
    for (std::size_t k = 0; k < static_cast<std::size_t>(2 * nrow); ++k) {
      b.push_back(std::bit_cast<std::uint32_t>(table_[k]));
    }
    return b;
  }

  std::vector<float> table_;
};

using testing_support::bit_patterns;

struct Case {
  const char* name;
  std::string text;
  std::vector<std::uint32_t> values;  // the complete rows, two values each
  int stop_line;                      // 0: the file simply ended
  const char* reason;                 // what the stop reason says, when there is one
};

TEST_F(ReadTable, FreeFormatRows) {
  const Case cases[] = {
      {"one row a line", "300 1\n400 2\n", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"no line end at the end", "300 1\n400 2", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a row over two lines", "300\n1\n400 2\n", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a third number is skipped", "300 1 999\n400 2\n", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"blank lines and tabs", "\n\n300\t1\n\n\t400\t\t2\n\n", bit_patterns({300, 1, 400, 2}), 0,
       ""},
      {"commas with and without blanks", "300,1\n400 ,2\n500 , 3\n600, 4\n",
       bit_patterns({300, 1, 400, 2, 500, 3, 600, 4}), 0, ""},
      {"a comma before the line end", "300,\n1\n", bit_patterns({300, 1}), 0, ""},
      {"CRLF line ends", "300 1\r\n400 2\r\n", bit_patterns({300, 1, 400, 2}), 0, ""},
      // A CR ended nothing once, and the row after a stray one vanished as "the rest of the line".
      {"a stray CR ends its line", "300 1\n400 2\r500 3\n600 x\n",
       bit_patterns({300, 1, 400, 2, 500, 3}), 4, "'x' is not a number"},
      {"LF CR is two line ends", "300 1\n\r400 x\n", bit_patterns({300, 1}), 3,
       "'x' is not a number"},
      {"CR blank LF is two line ends", "300 1\r \n400 x\n", bit_patterns({300, 1}), 3,
       "'x' is not a number"},
      {"CR comma LF is two line ends", "300\r,\n1\n400 x\n", bit_patterns({300, 1}), 4,
       "'x' is not a number"},
      {"CR CR LF is two line ends", "300 1\r\r\n400 x\n", bit_patterns({300, 1}), 3,
       "'x' is not a number"},
      {"UTF-16, little-endian",
       std::string("\xFF\xFE"
                   "3\0"
                   "0\0"
                   "0\0",
                   8),
       {},
       1,
       "the file is UTF-16 text; save it as plain text in UTF-8 or ASCII to read it"},
      {"UTF-16, big-endian",
       std::string("\xFE\xFF\0"
                   "3\0"
                   "0\0"
                   "0",
                   8),
       {},
       1,
       "the file is UTF-16 text; save it as plain text in UTF-8 or ASCII to read it"},
      {"a byte-order mark is skipped only at the start",
       "300 1\n\xEF\xBB\xBF"
       "400 2\n",
       bit_patterns({300, 1}), 2,
       "'\\xEF\\xBB\\xBF400' is not a number: \\xEF\\xBB\\xBF is a byte-order mark, which "
       "belongs only at the start of a file"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {}, 0, ""},
      {"UTF-32, little-endian",
       std::string("\xFF\xFE\0\0"
                   "3\0\0\0",
                   8),
       {},
       1,
       "the file is UTF-32 text; save it as plain text in UTF-8 or ASCII to read it"},
      {"UTF-32, big-endian",
       std::string("\0\0\xFE\xFF\0\0\0"
                   "3",
                   8),
       {},
       1,
       "the file is UTF-32 text; save it as plain text in UTF-8 or ASCII to read it"},
      // The end-of-file mark of old editors, with only blanks and line ends after it.
      {"a trailing Ctrl-Z", "300 1\n400 2\n\x1A", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a trailing Ctrl-Z and blank lines", "300 1\r\n400 2\r\n\x1A\r\n \t\n\r",
       bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a Ctrl-Z right after the last value", "300 1\n400 2\x1A\n", bit_patterns({300, 1, 400, 2}),
       0, ""},
      {"a Ctrl-Z inside the last row", "300 1\n400\x1A", bit_patterns({300, 1}), 2,
       "the file ends before row 2 is complete"},
      {"a Ctrl-Z after a comma", "300 1\n400,\x1A\n", bit_patterns({300, 1}), 2,
       "the file ends before row 2 is complete"},
      {"a Ctrl-Z with data after it", "300 1\n\x1A\n400 2\n", bit_patterns({300, 1}), 2,
       "'\\x1A' is not a number"},
      {"two Ctrl-Z", "300 1\n\x1A\x1A\n", bit_patterns({300, 1}), 2,
       "'\\x1A\\x1A' is not a number"},
      {"a Ctrl-Z then a comma", "300 1\n400 2\x1A,\n", bit_patterns({300, 1}), 2,
       "'2\\x1A' is not a number"},
      {"a no-break space between values",
       "300 1\n400\xC2\xA0"
       "2\n",
       bit_patterns({300, 1}), 2,
       "'400\\xC2\\xA02' is not a number: \\xC2\\xA0 is a no-break space, which does not "
       "separate values as a blank does"},
      {"bytes outside ASCII and a backslash are escaped", "300 1\n4\xE9\\0 2\n",
       bit_patterns({300, 1}), 2, "'4\\xE9\\\\0' is not a number"},
      // Spreadsheets that write decimal commas put semicolons between values.
      {"semicolons and decimal commas",
       "725,13;7,4074\n",
       {},
       1,
       "'13;7' is not a number: '725,13;7,4074' has decimal commas and a semicolon between "
       "values; save the table with decimal points and blanks between values"},
      {"semicolons and a decimal comma after the first",
       "725;7,4074\n",
       {},
       1,
       "'725;7' is not a number: '725;7,4074' has decimal commas and a semicolon between "
       "values; save the table with decimal points and blanks between values"},
      {"semicolons and decimal points",
       "725.13;7.4074\n",
       {},
       1,
       "'725.13;7.4074' is not a number"},
      {"number forms", "5. .5\n-2.5E+1 +3d-1\n1.0D3 1e-2\n007 -0\n",
       bit_patterns({5, 0.5F, -25, 0.3F, 1000, 0.01F, 7, -0.0F}), 0, ""},
      {"infinities and NaN in any case",
       "Inf -INFINITY\nnan 1\n-NaN +nan\nNAN iNfInItY\n",
       {std::bit_cast<std::uint32_t>(inf), std::bit_cast<std::uint32_t>(-inf), 0x7FC00000,
        std::bit_cast<std::uint32_t>(1.0F), 0xFFC00000, 0x7FC00000, 0x7FC00000,
        std::bit_cast<std::uint32_t>(inf)},
       0,
       ""},
      {"rounded once to the nearest float",
       "3.4028236e38 1e-40\n16777217 -1e-50\n",
       {std::bit_cast<std::uint32_t>(inf), 0x000116C2, std::bit_cast<std::uint32_t>(16777216.0F),
        std::bit_cast<std::uint32_t>(-0.0F)},
       0,
       ""},
      {"a long decimal rounds correctly",
       "16777217.000000000000000000000000000000000000000000001 3.4028235e38\n",
       bit_patterns({16777218, 3.4028235e38F}), 0, ""},
      {"repeat counts", "2*300\n400 3*1.5\n", bit_patterns({300, 300, 400, 1.5F}), 0, ""},
      {"a repeat count of one", "1*300 1\n", bit_patterns({300, 1}), 0, ""},
      {"a sign before a D exponent", "-1.5D3 +2d-1\n", bit_patterns({-1500, 0.2F}), 0, ""},
      // Found by fuzzing: a count beyond 64 bits was taken for zero, and so for a bad value.
      {"a repeat count too large to hold", "99999999999999999999*5\n0002*7\n",
       bit_patterns({5, 5, 7, 7}), 0, ""},
      {"heading line", "T rho\n300 1\n", {}, 1, "'T' is not a number"},
      {"a typo in row 3", "300 1\n400 2\n5OO 3\n600 4\n", bit_patterns({300, 1, 400, 2}), 3,
       "'5OO' is not a number"},
      {"a bad second value", "300 1\n400 x\n", bit_patterns({300, 1}), 2, "'x' is not a number"},
      {"the file ends inside a row", "300 1\n400\n\n", bit_patterns({300, 1}), 2,
       "the file ends before row 2 is complete"},
      {"a slash ends a row early", "300 1\n400 /\n500 2\n", bit_patterns({300, 1}), 2,
       "row 2 is incomplete: a slash ends it"},
      {"a slash right after a value", "300 1\n400/\n", bit_patterns({300, 1}), 2,
       "row 2 is incomplete: a slash ends it"},
      {"an empty value between commas", "300 1\n400,,2\n", bit_patterns({300, 1}), 2,
       "row 2 is incomplete: an empty value between commas"},
      {"a comma before the first value",
       ",300 1\n",
       {},
       1,
       "row 1 is incomplete: an empty value between commas"},
      {"a repeat count without a value", "300 1\n2* 400\n", bit_patterns({300, 1}), 2,
       "row 2 is incomplete: a repeat count has no value"},
      {"a zero repeat count", "0*300 1\n", {}, 1, "'0*300' is not a number"},
      {"a control character is not echoed", "300 1\n\x1b[2J 2\n", bit_patterns({300, 1}), 2,
       "'\\x1B[2J' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRead r = read(c.text);
    EXPECT_EQ(r.nrow, static_cast<int>(c.values.size() / 2));
    EXPECT_EQ(rows(r.nrow), c.values);
    EXPECT_EQ(r.stop_line, c.stop_line);
    EXPECT_EQ(r.stop_reason, c.reason);
  }
}

TEST_F(ReadTable, NotANumber) {
  for (const char* bad : {"1.5.2", "1e", "1e+", "--1", ".", "e5", "+", "5e-", "0x10", "*5", "2*x",
                          "1.0+3", "infinit", "nan1", "1e5.0", "3*-", "jnf", "man", "Anfinity"}) {
    SCOPED_TRACE(bad);
    const TableRead r = read(std::string("300 1\n400 ") + bad + "\n");
    EXPECT_EQ(r.nrow, 1);
    EXPECT_EQ(r.stop_line, 2);
    EXPECT_NE(r.stop_reason.find("is not a number"), std::string::npos) << r.stop_reason;
  }
}

// The same rows, continued row, remark, blank lines and bad value written with every kind of
// line end: the rows, the line of each and the line of the stop are those of the LF text.
TEST_F(ReadTable, EveryLineEndCountsOnce) {
  const auto with_line_end = [](std::string_view line_end) {
    std::string text;
    for (const char* line : {"300 1", "400", "2 remark", "", "500 3", "", "5OO 4"}) {
      text += line;
      text += line_end;
    }
    return text;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", with_line_end("\n")},
      {"CR LF", with_line_end("\r\n")},
      {"CR", with_line_end("\r")},
      {"CR LF after a UTF-8 byte-order mark", "\xEF\xBB\xBF" + with_line_end("\r\n")},
      {"mixed", "300 1\r400\n2 remark\r\n\r500 3\n\r\n5OO 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRead r = read(c.text);
    EXPECT_EQ(r.nrow, 3);
    EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1, 400, 2, 500, 3}));
    EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2, 5}));
    EXPECT_EQ(r.stop_line, 7);
    EXPECT_EQ(r.stop_reason, "'5OO' is not a number");
  }
}

// The reader takes the file 64 KiB at a time; a CR LF split between two reads is one line end,
// whether it ends a skipped remark or a line of blanks.
TEST_F(ReadTable, ACrLfSplitBetweenReadsIsOneLineEnd) {
  constexpr std::size_t read_size = 1 << 16;
  for (const std::string first : {"300 1", "300 1\n"}) {
    SCOPED_TRACE(first.size());
    std::string text = first;
    text.resize(read_size - 1, ' ');
    text += "\r\n400 x\n";
    const TableRead r = read(text);
    EXPECT_EQ(r.nrow, 1);
    EXPECT_EQ(r.stop_line, first.back() == '\n' ? 3 : 2);
  }
}

TEST_F(ReadTable, RowsAfterTheLastAreNotRead) {
  const auto numbered_rows = [](int n) {
    std::string text;
    for (int k = 1; k <= n; ++k)
      text += std::to_string(k) + " 1\n";
    return text;
  };
  const struct {
    int rows_in_file;
    std::int64_t stop_line;
  } cases[] = {{100, 0}, {101, 101}, {120, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows_in_file);
    const TableRead r = read(numbered_rows(c.rows_in_file));
    EXPECT_EQ(r.nrow, 100);
    EXPECT_EQ(table_[2 * 99], 100.0F);
    EXPECT_EQ(r.row_line.size(), 100U);
    EXPECT_EQ(r.row_line.back(), 100);
    EXPECT_EQ(r.stop_line, c.stop_line);
    EXPECT_EQ(r.stop_reason, c.stop_line == 0 ? "" : "only the first 100 rows are read");
  }

  // Exactly mrow rows, then only blanks, or a Ctrl-Z that ends the file: nothing was left unread.
  TableRead r = read("1 1\n2 2\n3 3\n \n\t\r\n\r", 3);
  EXPECT_EQ(r.nrow, 3);
  EXPECT_EQ(r.stop_line, 0);
  for (const char* end : {"\x1A", "\x1A\r\n", "\n\x1A \n"}) {
    r = read(std::string("1 1\n2 2\n3 3") + end, 3);
    EXPECT_EQ(r.stop_line, 0) << end;
  }
  r = read("1 1\n2 2\n3 3\n\x1A\n4 4\n", 3);
  EXPECT_EQ(r.stop_line, 4);

  // What follows the last value of the last row on its own line is skipped, not data.
  r = read("1 1\n2 2 and a remark\n", 2);
  EXPECT_EQ(r.stop_line, 0);
}

TEST_F(ReadTable, FixtureFiles) {
  const fs::path fixtures = FIXTURES_DIR;
  const auto read_fixture = [&](const char* name) {
    return read(testing_support::read_file(fixtures / name));
  };
  TableRead r = read_fixture("heading.dat");
  EXPECT_EQ(r.nrow, 0);
  EXPECT_EQ(r.stop_reason, "'Temperature_K' is not a number");

  r = read_fixture("hand_typed.dat");
  EXPECT_EQ(r.nrow, 5);
  EXPECT_EQ(rows(5), bit_patterns({300, 1, 400, 2, 500, 3, 600, 4, 700, 700}));
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2, 4, 6, 7}));
  EXPECT_EQ(r.stop_line, 0);

  r = read_fixture("typo_in_row7.dat");
  EXPECT_EQ(r.nrow, 6);
  EXPECT_EQ(r.stop_line, 7);
  EXPECT_EQ(r.stop_reason, "'475.O0' is not a number");

  // A spreadsheet's "CSV UTF-8": a byte-order mark, commas and CR LF.
  r = read_fixture("spreadsheet_export.dat");
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1.5F, 400, 2.5F, 500, 3.5F}));
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(r.stop_line, 0);

  // An old editor's CR line ends, with an empty line.
  r = read_fixture("cr_line_ends.dat");
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1.5F, 400, 2.5F, 500, 3.5F}));
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(r.stop_line, 0);
}

// What was skipped after a row's second value, as the frame needs it for its notices: the first
// line where a number was skipped, and the first line that shows a decimal comma.
TEST_F(ReadTable, TellsWhatFollowedTheRowsAndWhereADecimalCommaShows) {
  const struct {
    const char* name;
    std::string text;
    std::int64_t further_line;
    const char* further;
    std::int64_t comma_line;
    const char* comma;
  } cases[] = {
      {"two columns", "300 1\n400 2\n", 0, "", 0, ""},
      {"the example's layout", "  725.00    7.4074\n  685.51    7.4367\n", 0, "", 0, ""},
      {"a remark after the numbers", "300 1 a remark\n400,2 remark 7\n", 0, "", 0, ""},
      {"a remark that starts with a digit", "300 1 3rd state\n", 0, "", 0, ""},
      {"a third column", "300 1 999\n400 2 7\n", 1, "999", 0, ""},
      {"a third column after commas", "300,1.5,7\n400,2.5,8\n", 1, "7", 0, ""},
      {"a third column after a comma and a blank", "300 1, 7\n", 1, "7", 0, ""},
      {"commas between integers and a remark", "300,1 remark\n", 0, "", 0, ""},
      {"the third column on line 2", "300 1\n400 2 1e3\n", 2, "1e3", 0, ""},
      {"decimal commas", "725,13 7,4074\n685,51 7,4367\n", 1, "7", 1, "725,13"},
      {"decimal commas and a tab", "725,13\t7,4074\n", 1, "7", 1, "725,13"},
      {"a decimal comma in the second value", "725 7,4074\n", 1, "4074", 1, "7,4074"},
      {"a decimal comma in the first value", "725,5 7\n", 1, "7", 1, "725,5"},
      {"signed", "-725,13 -7,4\n", 1, "-7", 1, "-725,13"},
      {"decimal commas from line 3", "300 1\n400 2\n725,13 7,4\n", 3, "7", 3, "725,13"},
      {"a third column, then decimal commas", "300 1 999\n725,13 7,4\n", 1, "999", 2, "725,13"},
      {"a row over two lines", "725\n13 7,4074\n", 2, "7", 2, "7,4074"},
      {"a decimal point is no decimal comma", "725,1.5 7\n", 1, "7", 0, ""},
      {"nor are two commas", "725,13,5 7\n", 1, "5", 0, ""},
      {"nor an exponent", "725,13e1 7\n", 1, "7", 0, ""},
      // Nothing was skipped, so nothing shows it: the rows are (725, 13) and (7, 4074).
      {"one value a line", "725,13\n7,4074\n", 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRead r = read(c.text);
    EXPECT_EQ(r.further_values.line, c.further_line);
    EXPECT_EQ(r.further_values.text, c.further);
    EXPECT_EQ(r.decimal_comma.line, c.comma_line);
    EXPECT_EQ(r.decimal_comma.text, c.comma);
  }
}

// A number beyond the range of floats is stored as an infinity, and its text kept, so that a
// message can name it as written.
TEST_F(ReadTable, KeepsTheFirstValueBeyondTheRangeAsWritten) {
  const struct {
    const char* text;
    int row, column;
    const char* written;
  } cases[] = {
      {"300 1\n400 2\n", -1, 0, ""},
      {"300 1\n1e39 2\n", 1, 0, "1e39"},
      {"300 1\n400 -1e39\n", 1, 1, "-1e39"},
      {"300 1\n400 3.4028236e38\n", 1, 1, "3.4028236e38"},
      {"300 1\n2*1.5D40\n", 1, 0, "1.5D40"},
      {"1e39 1e40\n1e41 2\n", 0, 0, "1e39"},
      {"Inf 1\n1e39 2\n", 1, 0, "1e39"},  // an infinity as written is in range
      {"300 1e-50\n", -1, 0, ""},         // below the range it rounds to zero
      {"300 1\n1e39 x\n", -1, 0, ""},     // only a complete row counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TableRead r = read(c.text);
    EXPECT_EQ(r.out_of_range.row, c.row);
    EXPECT_EQ(r.out_of_range.column, c.column);
    EXPECT_EQ(r.out_of_range.text, c.written);
  }
}

TEST_F(ReadTable, ValuesOfUpTo4096CharactersAreRead) {
  // 4096 characters: 4093 leading zeros and 1.5.
  const std::string longest = std::string(4093, '0') + "1.5";
  TableRead r = read("300 " + longest + "\n");
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1.5F}));
  EXPECT_EQ(r.stop_line, 0);

  // One character more is refused where it stands, and shown cut short.
  r = read("300 1\n400 0" + longest + "\n");
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1}));
  EXPECT_EQ(r.stop_line, 2);
  EXPECT_EQ(r.stop_reason, "'" + std::string(40, '0') + "...' is longer than 4096 characters");

  // The longest value with a Ctrl-Z that ends the file is read.
  r = read("300 " + longest + "\x1A\n");
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1.5F}));
  EXPECT_EQ(r.stop_line, 0);

  // Far longer is refused in the same way, and not held whole.
  r = read("300 1\n" + std::string(5000, '7') + " 2\n");
  EXPECT_EQ(r.nrow, 1);
  EXPECT_EQ(r.stop_line, 2);
  EXPECT_NE(r.stop_reason.find("is longer than 4096 characters"), std::string::npos);
}

// A stream of one row, then 2^31 + 1 empty lines, then a bad value: made as it is read, so that
// nothing large is held or written.
class BlankLines {
 public:
  static constexpr std::int64_t count = (std::int64_t{1} << 31) + 1;

  std::FILE* open() {
    const cookie_io_functions_t io{&BlankLines::read, nullptr, nullptr, nullptr};
    return ::fopencookie(this, "rb", io);
  }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto& self = *static_cast<BlankLines*>(cookie);
    std::size_t n = 0;
    while (n < size && self.head_ < self.first_row_.size())
      buffer[n++] = self.first_row_[self.head_++];
    const std::size_t blanks = std::min(size - n, static_cast<std::size_t>(count - self.blanks_));
    std::fill_n(buffer + n, blanks, '\n');
    n += blanks;
    self.blanks_ += static_cast<std::int64_t>(blanks);
    while (n < size && self.blanks_ == count && self.tail_ < self.last_row_.size())
      buffer[n++] = self.last_row_[self.tail_++];
    return static_cast<ssize_t>(n);
  }

  const std::string first_row_ = "300 1\n";
  const std::string last_row_ = "5OO 2\n";
  std::size_t head_ = 0, tail_ = 0;
  std::int64_t blanks_ = 0;
};

TEST(ReadTableLines, LineNumbersPast2To31AreExact) {
  BlankLines source;
  std::FILE* in = source.open();
  ASSERT_NE(in, nullptr);
  std::vector<float> table(2 * 4);
  const TableRead r = read_table(in, table, 2, 4);
  std::fclose(in);
  EXPECT_EQ(r.nrow, 1);
  EXPECT_EQ(r.row_line, std::vector<std::int64_t>{1});
  // Line 1 holds the row, lines 2 .. 2^31 + 2 are empty, and the bad value stands on the next.
  EXPECT_EQ(r.stop_line, 2147483651);
  EXPECT_EQ(r.stop_reason, "'5OO' is not a number");
}

TEST(ReadTableStream, ReadsFromWhereTheStreamStandsAndLeavesItOpen) {
  const testing_support::MemoryStream in("T rho\n300 1\n400 2\n");
  std::fseek(in.get(), 6, SEEK_SET);  // past the heading
  std::vector<float> table(4);
  const TableRead r = read_table(in.get(), table, 2, 2);
  EXPECT_EQ(bit_patterns(table), bit_patterns({300, 1, 400, 2}));
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2}));  // counted from where reading began
  EXPECT_EQ(std::fseek(in.get(), 0, SEEK_SET), 0);           // still open

  std::vector<float> small(3);
  EXPECT_THROW(read_table(in.get(), small, 2, 2), std::invalid_argument);
}

// A stream that gives one row and then fails, as a disk or a network file system can.
TEST(ReadTableStream, AReadErrorStopsReadingAndSaysWhy) {
  struct Failing {
    int error;
    bool once;  // fails once, then ends quietly, as a read tried again may
    bool given = false, failed = false;
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
      auto& self = *static_cast<Failing*>(cookie);
      if (self.once && self.failed) return 0;
      if (self.given || size < 6) {
        self.failed = true;
        errno = self.error;
        return -1;
      }
      self.given = true;
      std::memcpy(buffer, "300 1\n", 6);
      return 6;
    }
  };
  // The reason is the read's own errno, whichever it is.
  const struct {
    int error;
    bool once;
    const char* reason;
  } cases[] = {{EIO, false, "read error: Input/output error"},
               {ENXIO, false, "read error: No such device or address"},
               {ENXIO, true, "read error: No such device or address"},
               {ESTALE, true, "read error: Stale file handle"}};
  for (const auto& c : cases) {
    Failing source{c.error, c.once};
    std::FILE* in = ::fopencookie(&source, "rb", {&Failing::read, nullptr, nullptr, nullptr});
    ASSERT_NE(in, nullptr);
    std::vector<float> table(4);
    const TableRead r = read_table(in, table, 2, 2);
    std::fclose(in);
    EXPECT_EQ(r.nrow, 1);
    EXPECT_EQ(r.stop_line, 2);
    EXPECT_EQ(r.stop_reason, c.reason);
  }
}

// The one path through a file on disk: opening by name, and the two ways it can fail. Neither a
// read nor a refusal leaves a descriptor open (a library reads many files in one process).
TEST(ReadTableFile, ReadsANamedFileOrSaysWhyItCannotBeOpened) {
  const auto open_descriptors = [] {
    const fs::path listing = "/proc/self/fd";
    return fs::exists(listing) ? std::distance(fs::directory_iterator(listing), {}) : 0;
  };
  const auto descriptors_before = open_descriptors();
  std::vector<float> table(2 * 100, -12345.0F);
  const TableRead r =
      read_table((fs::path(FIXTURES_DIR) / "crlf_rows.dat").string(), table, 2, 100);
  EXPECT_EQ(r.nrow, 3);
  table.resize(6);
  EXPECT_EQ(bit_patterns(table), bit_patterns({300, 1, 400, 2, 500, 3}));
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(r.stop_line, 0);

  const testing_support::TempDir dir;
  const std::string missing = (dir.path() / "missing.dat").string();
  const struct {
    std::string name, message;
  } cases[] = {
      {missing, missing + ": cannot open: No such file or directory"},
      // A folder opens for reading on Linux and fails only at its first read.
      {dir.path().string(), dir.path().string() + ": cannot open: Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      read_table(c.name, table, 2, 3);
      ADD_FAILURE() << "no exception for " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(missing));  // nothing is created
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/read_table.hpp>

#include "line_of_text.hpp"
#include "table_grammar.hpp"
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
      // Only the start of the file is looked at for a mark.
      {"a UTF-8 byte-order mark, then the bytes of a UTF-16 one",
       "\xEF\xBB\xBF\xFF\xFE",
       {},
       1,
       "'\\xFF\\xFE' is not a number"},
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
      // Files too short to hold a mark are judged by their own bytes, not by what an earlier
      // read left in memory.
      {"the first byte of a UTF-16 mark alone", "\xFF", {}, 1, "'\\xFF' is not a number"},
      {"a UTF-8 byte-order mark cut short", "\xEF\xBB", {}, 1, "'\\xEF\\xBB' is not a number"},
      {"a UTF-32 mark cut short",
       std::string("\xFF\xFE\0", 3),
       {},
       1,
       "the file is UTF-16 text; save it as plain text in UTF-8 or ASCII to read it"},
      {"a UTF-32 mark alone",
       std::string("\0\0\xFE\xFF", 4),
       {},
       1,
       "the file is UTF-32 text; save it as plain text in UTF-8 or ASCII to read it"},
      {"bytes that only begin like a UTF-32 mark",
       std::string("\0\0\xFE\x01", 4),
       {},
       1,
       "'\\x00\\x00\\xFE\\x01' is not a number"},
      // The end-of-file mark of old editors, with only blanks and line ends after it.
      {"a trailing Ctrl-Z", "300 1\n400 2\n\x1A", bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a trailing Ctrl-Z and blank lines", "300 1\r\n400 2\r\n\x1A\r\n \t\n\r",
       bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a Ctrl-Z right after the last value", "300 1\n400 2\x1A\n", bit_patterns({300, 1, 400, 2}),
       0, ""},
      {"a Ctrl-Z right after an infinity and NaN",
       "300 -inf\n400 NaN\x1A",
       {std::bit_cast<std::uint32_t>(300.0F), std::bit_cast<std::uint32_t>(-inf),
        std::bit_cast<std::uint32_t>(400.0F), 0x7FC00000},
       0,
       ""},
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
      // A semicolon separates values as a comma does; the first line that holds one decides
      // the commas of the file, and a comma between digits there makes them decimal signs.
      {"semicolons and decimal points", "725.13;7.4074\n600;10\n",
       bit_patterns({725.13F, 7.4074F, 600, 10}), 0, ""},
      {"semicolons and decimal commas", "725,13;7,4074\n685,5;7\n",
       bit_patterns({725.13F, 7.4074F, 685.5F, 7}), 0, ""},
      {"a decimal comma only in the second value", "725;7,4074\n", bit_patterns({725, 7.4074F}), 0,
       ""},
      {"decimal commas then blanks", "725,13;7,4\n685,5 7,25\n",
       bit_patterns({725.13F, 7.4F, 685.5F, 7.25F}), 0, ""},
      {"no comma between digits: commas separate", "725;7\n685,5;7\n",
       bit_patterns({725, 7, 685, 5}), 0, ""},
      {"a row before the first semicolon reads commas as separators", "300,5\n725,5;7\n",
       bit_patterns({300, 5, 725.5F, 7}), 0, ""},
      {"a point in a table with decimal commas", "725,13;7,4\n1.200,5;7\n",
       bit_patterns({725.13F, 7.4F}), 2,
       "'1.200,5' is not a number: the table has decimal commas (from line 1), and a point is "
       "no decimal sign"},
      {"an empty value between semicolons",
       "300;;1\n",
       {},
       1,
       "row 1 is incomplete: an empty value between semicolons"},
      {"a semicolon at the end of a row", "300;1;\n400;2;\n", bit_patterns({300, 1, 400, 2}), 0,
       ""},
      {"a comma after no digit with semicolons",
       "725;,4\n",
       {},
       1,
       "row 1 is incomplete: an empty value between commas"},
      // Comments, quotes and a heading.
      {"comment lines anywhere", "# cycle 3\n300 1\n  # between\n400\n#inside a row\n2\n#\n",
       bit_patterns({300, 1, 400, 2}), 0, ""},
      {"a # after a value is no comment", "300 # 1\n", {}, 1, "'#' is not a number"},
      {"quoted numbers", "\"725.00\",\"7.4\"\n\"685,5\";\"7,25\"\n",
       bit_patterns({725, 7.4F, 685.5F, 7.25F}), 0, ""},
      {"a quote left open", "\"725.00 7.4\"\n", {}, 1, "'\"725.00' is not a number"},
      {"a heading, then rows", "T [K],rho [kg/m3]\n300 1\n", bit_patterns({300, 1}), 0, ""},
      {"a heading after comments", "# export\n\n temperature;density\n300;1\n",
       bit_patterns({300, 1}), 0, ""},
      {"a heading that holds a number is no heading",
       "T1 rho 2\n300 1\n",
       {},
       1,
       "'T1' is not a number"},
      {"only the first line can be a heading", "300 1\nT rho\n", bit_patterns({300, 1}), 2,
       "'T' is not a number"},
      {"a line of no letter is no heading", "--\n300 1\n", {}, 1, "'--' is not a number"},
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
      {"heading line", "T rho\n300 1\n", bit_patterns({300, 1}), 0, ""},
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
  // A mantissa beyond the range of floats before a bad end is as bad as a short one.
  const std::string beyond = "1" + std::string(40, '0');
  for (const std::string& bad : std::initializer_list<std::string>{
           "1.5.2", "1e",          "1e+",        "--1",         ".",
           "e5",    "+",           "5e-",        "0x10",        "*5",
           "2*x",   "1.0+3",       "infinit",    "nan1",        "1e5.0",
           "3*-",   "jnf",         "man",        "Anfinity",    "2x*5",
           "1.5*2", beyond + "x5", beyond + "e", beyond + "d+", beyond + ".5e"}) {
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

// A file exactly one read long ends with that read, whatever its last byte: a line end, a
// blank, or the last digit of a value; one more byte is a read of its own.
TEST_F(ReadTable, AFileOfExactlyOneReadEndsWithIt) {
  constexpr std::size_t read_size = 1 << 16;
  for (const std::string end : {"\n", "\r\n", "\r", " ", " 2", "\n2 2", "\n2 2\n"}) {
    for (const std::size_t size : {read_size, read_size + 1}) {
      SCOPED_TRACE(testing::PrintToString(end) + ", " + std::to_string(size) + " bytes");
      std::string text = "300 1";
      text.resize(size - end.size(), ' ');
      text += end;
      const TableRead r = read(text);
      const bool second_row = end.starts_with("\n2");
      EXPECT_EQ(rows(r.nrow), second_row ? bit_patterns({300, 1, 2, 2}) : bit_patterns({300, 1}));
      EXPECT_EQ(r.stop_line, 0);
      EXPECT_EQ(r.stop_reason, "");
    }
  }
}

// The first line that holds a semicolon decides the commas wherever the reads of the file cut
// it, before, in or after it; a semicolon in a comment ahead of it decides nothing.
TEST_F(ReadTable, TheLineThatDecidesTheCommasIsFoundWhereverAReadEnds) {
  constexpr std::size_t read_size = 1 << 16;
  const std::string deciding = "725,13;7,4";
  for (const std::string second_line : {"# 1;2", "   "}) {
    for (std::size_t at = read_size - 12; at <= read_size + 1; ++at) {
      SCOPED_TRACE(testing::PrintToString(second_line) + ", the line from byte " +
                   std::to_string(at));
      std::string text = "300,1\n" + second_line;
      text.resize(at - 1, ' ');
      text += "\n" + deciding + "\n";
      const TableRead r = read(text);
      EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1, 725.13F, 7.4F}));
      EXPECT_EQ(r.decimal_commas.line, 3);
      EXPECT_EQ(r.decimal_commas.text, deciding);
    }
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
  EXPECT_EQ(rows(r.nrow), bit_patterns({300, 1, 400, 2, 500, 3, 600, 4}));
  EXPECT_EQ(r.heading.line, 1);
  EXPECT_EQ(r.heading.text, "Temperature_K  Density_kg/m3");
  EXPECT_EQ(r.row_line, (std::vector<std::int64_t>{2, 3, 4, 5}));

  // A spreadsheet's export in a locale of decimal commas.
  r = read_fixture("semicolons.dat");
  EXPECT_EQ(r.nrow, 6);
  EXPECT_EQ(rows(1), bit_patterns({725.13F, 7.4074F}));
  EXPECT_EQ(r.decimal_commas.line, 1);
  EXPECT_EQ(r.decimal_commas.text, "725,13;7,4074");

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
    std::string further;
    std::int64_t comma_line;
    std::string comma;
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
      {"signed with plus", "+725,13 +7,4\n", 1, "+7", 1, "+725,13"},
      {"decimal commas from line 3", "300 1\n400 2\n725,13 7,4\n", 3, "7", 3, "725,13"},
      {"a third column, then decimal commas", "300 1 999\n725,13 7,4\n", 1, "999", 2, "725,13"},
      {"a row over two lines", "725\n13 7,4074\n", 2, "7", 2, "7,4074"},
      // Only the first skipped value's run is looked at.
      {"a decimal comma after the first skipped value", "300 1 7 725,13\n", 1, "7", 0, ""},
      {"a decimal point is no decimal comma", "725,1.5 7\n", 1, "7", 0, ""},
      {"nor are two commas", "725,13,5 7\n", 1, "5", 0, ""},
      {"nor an exponent", "725,13e1 7\n", 1, "7", 0, ""},
      // Nothing was skipped, so nothing shows it: the rows are (725, 13) and (7, 4074).
      {"one value a line", "725,13\n7,4074\n", 0, "", 0, ""},
      // A value of the longest length a number may have is one, a longer one is not.
      {"the longest number skipped", "300 1 " + std::string(4096, '7') + "\n", 1,
       std::string(4096, '7'), 0, ""},
      // The run shown is cut after as many characters as a value may hold, and one more.
      {"a decimal comma in a run longer than a value",
       std::string(4095, '7') + "," + std::string(4000, '1') + " 5\n", 1, "5", 1,
       std::string(4095, '7') + ",1"},
      {"a value too long to be a number", "300 1 " + std::string(5000, '7') + "\n", 0, "", 0, ""},
      // A thousands separator splits a number as a decimal comma does.
      {"a thousands separator", "1,200 8.0\n", 1, "8.0", 1, "1,200"},
      {"a semicolon ends the run", "300;1\n400;2;7,5\n", 2, "7", 2, "7,5"},
      {"split before a semicolon", "300;1\n300 7,5;1\n", 2, "5", 2, "7,5"},
      {"with decimal commas nothing is split", "300;1;7,5\n725,5;7,4\n", 1, "7,5", 0, ""},
      {"a quoted third column", "300 1 \"7\"\n", 1, "\"7\"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRead r = read(c.text);
    EXPECT_EQ(r.further_values.line, c.further_line);
    EXPECT_EQ(r.further_values.text, c.further);
    EXPECT_EQ(r.split_number.line, c.comma_line);
    EXPECT_EQ(r.split_number.text, c.comma);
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

// A value in a message: printable ASCII as it is, a backslash doubled, every other byte as
// \xHH in capitals; the first 40 bytes, then "..." when there are more.
TEST(Shown, EveryByteAndTheCut) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string value(1, static_cast<char>(byte));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    const std::string expected = byte == '\\'                   ? "\\\\"
                                 : byte >= 0x20 && byte <= 0x7E ? value
                                                                : std::string(hex);
    EXPECT_EQ(stirling::table_reader::shown(value), expected);
  }
  const std::string forty(40, '7');
  EXPECT_EQ(stirling::table_reader::shown(forty), forty);
  EXPECT_EQ(stirling::table_reader::shown(forty + "8"), forty + "...");
  EXPECT_EQ(stirling::table_reader::shown(std::string(39, '7') + "\xC2\xA0"),
            std::string(39, '7') + "\\xC2...");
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

// A table of no columns, or of fewer rows than none, is refused; one of no rows reads none and
// tells that data follows.
TEST(ReadTableStream, TheShapeOfTheTableIsChecked) {
  const testing_support::MemoryStream in("300 1\n");
  std::vector<float> table(4);
  EXPECT_THROW(read_table(in.get(), table, 0, 2), std::invalid_argument);
  EXPECT_THROW(read_table(in.get(), table, -1, 2), std::invalid_argument);
  EXPECT_THROW(read_table(in.get(), table, 2, -1), std::invalid_argument);
  const TableRead r = read_table(in.get(), std::span<float>(), 2, 0);
  EXPECT_EQ(r.nrow, 0);
  EXPECT_EQ(r.stop_line, 1);
  EXPECT_EQ(r.stop_reason, "only the first 0 rows are read");
}

// A stream that gives one row and then fails, as a disk or a network file system can.
TEST(ReadTableStream, AReadErrorStopsReadingAndSaysWhy) {
  struct Failing {
    std::string data;  // given before the failure
    int error;
    bool once;  // fails once, then ends quietly, as a read tried again may
    std::size_t given = 0;
    bool failed = false;
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
      auto& self = *static_cast<Failing*>(cookie);
      if (self.once && self.failed) return 0;
      if (self.given == self.data.size()) {
        self.failed = true;
        if (self.error != 0) errno = self.error;
        return -1;
      }
      const std::size_t n = std::min(size, self.data.size() - self.given);
      std::memcpy(buffer, self.data.data() + self.given, n);
      self.given += n;
      return static_cast<ssize_t>(n);
    }
  };
  // The reason is the read's own errno, whichever it is; a read that fails without one is
  // told as an input/output error, never by an errno left from before. The failure comes
  // with the last data, alone after a whole 64 KiB read (one that ends with blanks, one that ends
  // with the comma after a value, so that the next look ahead is what meets the failure), or at
  // the very first read.
  const std::string row = "300 1\n";
  const std::string whole_read = row + std::string((1 << 16) - row.size(), ' ');
  const std::string comma_read = row + std::string((1 << 16) - row.size() - 4, ' ') + "400,";
  const struct {
    std::string data;
    int error;
    bool once;
    const char* reason;
  } cases[] = {{row, EIO, false, "read error: Input/output error"},
               {row, ENXIO, false, "read error: No such device or address"},
               {row, ENXIO, true, "read error: No such device or address"},
               {row, ESTALE, true, "read error: Stale file handle"},
               {row, 0, false, "read error: Input/output error"},
               {whole_read, ENXIO, false, "read error: No such device or address"},
               {whole_read, ESTALE, true, "read error: Stale file handle"},
               {comma_read, ENXIO, false, "read error: No such device or address"},
               {comma_read, ESTALE, true, "read error: Stale file handle"},
               {"", ENXIO, false, "read error: No such device or address"},
               {"", ESTALE, true, "read error: Stale file handle"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.data.size()) + " bytes, then " + c.reason);
    Failing source{c.data, c.error, c.once};
    errno = EACCES;  // what an earlier call of the caller left
    std::FILE* in = ::fopencookie(&source, "rb", {&Failing::read, nullptr, nullptr, nullptr});
    ASSERT_NE(in, nullptr);
    std::vector<float> table(4);
    const TableRead r = read_table(in, table, 2, 2);
    std::fclose(in);
    EXPECT_EQ(r.nrow, c.data.empty() ? 0 : 1);
    EXPECT_EQ(r.stop_line, c.data.empty() ? 1 : 2);
    EXPECT_EQ(r.stop_reason, c.reason);
  }
}

// The one path through a file on disk: opening by name, and the two ways it can fail. Neither a
// read nor a refusal leaves a descriptor open (a library reads many files in one process).
TEST(ReadTableFile, ReadsANamedFileOrSaysWhyItCannotBeOpened) {
  // The lowest free descriptor: the same after reading when the file was closed.
  const auto lowest_free_descriptor = [] {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
  };
  const int free_before = lowest_free_descriptor();
  std::vector<float> table(2 * 100, -12345.0F);
  const TableRead r =
      read_table((fs::path(FIXTURES_DIR) / "crlf_rows.dat").string(), table, 2, 100);
  EXPECT_EQ(lowest_free_descriptor(), free_before);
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
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

// Tables generated from a seed, read back and compared with what the generator put in them: the
// values of every number form the file may use (signs, long mantissas, leading zeros, exponents
// with each letter, values beyond and below the range of floats, repeat counts, infinities and
// NaN) against strtof of the same text, each row's line and the stop against a plain count of
// the line ends before them, the first number skipped after a row, the first value beyond the
// range. Before half of the tables stand some 64 KiB of blanks and line ends, so that the
// reader's reads split a value, a CR LF or a run of empty lines at every kind of place; the
// stream is fed in pieces of random size and may fail once everything is given.
//
// The seed is fixed and printed with any failure; STIRLING_TEST_SEED=<n> runs another (make
// explore draws fresh ones).
namespace generated {

using testing_support::chance;
using testing_support::line_at;
using testing_support::pick;
using testing_support::Rng;
using testing_support::run_seed;
using testing_support::uniform;

std::string digits(Rng& rng, int n) {
  std::string s;
  for (int k = 0; k < n; ++k)
    s += static_cast<char>('0' + uniform(rng, 0, 9));
  return s;
}

// A word in letters of random case.
std::string any_case(Rng& rng, std::string_view word) {
  std::string s(word);
  for (char& ch : s) {
    if (chance(rng, 0.5)) ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

// A decimal number of every shape the file may hold, without a sign.
std::string unsigned_number(Rng& rng) {
  switch (uniform(rng, 0, 5)) {
    case 0: {  // half-way between two floats, or a last digit off it: the rounding decides
      const auto bits = static_cast<std::uint32_t>(uniform(rng, 1, 0x7F7FFFFE));
      const double low = std::bit_cast<float>(bits);
      const double high = std::bit_cast<float>(bits + 1);
      char text[1100];
      std::snprintf(text, sizeof text, "%.*e", uniform(rng, 8, 120), (low + high) / 2);
      return text;
    }
    case 1:  // integers, with leading zeros now and then
      return std::string(static_cast<std::size_t>(pick(rng, {0, 0, 1, 5})), '0') +
             digits(rng, uniform(rng, 1, 12));
    case 2:  // long mantissas
      return digits(rng, uniform(rng, 0, 40)) + "." + digits(rng, uniform(rng, 1, 60));
    default: {
      std::string s = digits(rng, uniform(rng, 0, 4));
      if (s.empty() || chance(rng, 0.6))
        s += "." + digits(rng, s.empty() ? uniform(rng, 1, 5) : uniform(rng, 0, 5));
      if (chance(rng, 0.8)) {
        s += pick(rng, {'E', 'e', 'D', 'd'});
        s += pick(rng, {"", "+", "-"});
        // Up to beyond the range of floats, either side; now and then far beyond.
        s += chance(rng, 0.05) ? "0000" + digits(rng, 1) : std::to_string(uniform(rng, 0, 50));
        if (chance(rng, 0.03)) s += "99999999999";
      }
      return s;
    }
  }
}

struct Token {
  std::string text;   // as written
  std::string value;  // the number without a repeat count
  std::size_t copies = 1;
};

// A value as it may stand in a row: a number with or without a sign, an infinity or NaN in any
// case, now and then with a repeat count.
Token number_token(Rng& rng, bool with_count) {
  Token t;
  const std::string sign = pick(rng, {"", "", "-", "+"});
  if (chance(rng, 0.06)) {
    t.value = sign + any_case(rng, pick(rng, {"inf", "infinity", "nan"}));
  } else {
    t.value = sign + unsigned_number(rng);
  }
  t.text = t.value;
  if (with_count && chance(rng, 0.15)) {
    std::string count;
    if (chance(rng, 0.1)) {
      count = "99999999999999999999";  // too large for any integer: it fills the row
      t.copies = 1000;
    } else {
      t.copies = static_cast<std::size_t>(uniform(rng, 1, 3));
      count = std::string(static_cast<std::size_t>(pick(rng, {0, 0, 2})), '0') +
              std::to_string(t.copies);
    }
    t.text = count + "*" + t.value;
  }
  return t;
}

// A value of a shape no number has, each made by hand from one that is.
std::string bad_token(Rng& rng) {
  const Token good = number_token(rng, false);
  switch (uniform(rng, 0, 9)) {
    case 0:
      return good.value + pick(rng, {"x", "e", "E+", "d-", ".5.", "e5.", "+1"});
    case 1:
      return pick(rng, {"--", "+-", "-+", "++"}) + unsigned_number(rng);
    case 2:
      return pick(rng, {"", "-", "+"}) + std::string(".") + pick(rng, {"", "e5", "E-2"});
    case 3:
      return "0x" + digits(rng, uniform(rng, 1, 4));
    case 4:
      return any_case(rng, pick(rng, {"infinit", "in", "na", "nann", "infinityy", "jnf", "man",
                                      "anfinity", "infinitz", "nam"}));
    case 5:
      return pick(rng, {"0*", "00*", "*", "2x*", "1.5*", "-1*", "+2*", "1e1*"}) + good.value;
    case 6:
      return pick(rng, {"5OO", "T", "rho", "l.5", "1:5"});
    case 7:
      return digits(rng, uniform(rng, 1, 3)) + pick(rng, {"e", "E", "d", "D"}) +
             pick(rng, {"", "+", "-"}) + pick(rng, {"", "x", "1.5", "e1"});
    case 8:
      return digits(rng, uniform(rng, 1, 3)) + "." + digits(rng, uniform(rng, 0, 3)) + "." +
             digits(rng, uniform(rng, 0, 3));
    default:
      return good.value + std::string(1, pick(rng, {'\x01', '\x7F', '\xC3', ':'})) + digits(rng, 1);
  }
}

// Blanks, tabs and line ends, empty lines and comment lines among them (a comment holds what a
// value may hold, and separators: none of it is read).
std::string blanks(Rng& rng) {
  std::string s;
  for (int n = uniform(rng, 0, 3); n > 0; --n) {
    s += pick(rng, {" ", " ", "\t", "\n", "\r\n", "\r", "\n\n\n\n\n\n\n\n\n\n", "\n # 1,5;2 / x\n",
                    "\r\n#\r\n"});
  }
  return s;
}

// What the file holds between two values of a row: blanks, with or without one comma, or one
// semicolon in a table of semicolons (which then has no commas, so that none is decimal).
std::string separator(Rng& rng, bool semicolons) {
  if (chance(rng, 0.3)) return blanks(rng) + (semicolons ? ";" : ",") + blanks(rng);
  std::string s = blanks(rng);
  return s.empty() ? " " : s;
}

// Blanks and line ends of exactly n characters, with runs of empty lines of every length.
std::string padding(Rng& rng, std::size_t n) {
  std::string s;
  while (s.size() < n) {
    switch (uniform(rng, 0, 5)) {
      case 0:
        s.append(static_cast<std::size_t>(uniform(rng, 1, 100)), '\n');
        break;
      case 1:
        s += "\r\n";
        break;
      case 2:
        s += '\r';
        break;
      case 3:
        s.append(static_cast<std::size_t>(uniform(rng, 1, 30)), ' ');
        break;
      case 4:
        s += '\t';
        break;
      default:
        s += "\r\n\n\n\n\n\n\n\n\n\n\n";
    }
  }
  s.resize(n);
  return s;
}

// A stream over text given in pieces of random size, which fails with EIO once all is given
// when asked to.
class PiecewiseStream {
 public:
  PiecewiseStream(std::string text, bool fails_at_end, std::uint32_t seed)
      : text_(std::move(text)), fails_(fails_at_end), rng_(seed) {
    file_ = ::fopencookie(this, "rb", {&PiecewiseStream::read, nullptr, nullptr, nullptr});
    if (file_ == nullptr) throw std::runtime_error("fopencookie failed");
  }
  ~PiecewiseStream() { std::fclose(file_); }
  PiecewiseStream(const PiecewiseStream&) = delete;
  PiecewiseStream& operator=(const PiecewiseStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto& self = *static_cast<PiecewiseStream*>(cookie);
    if (self.given_ == self.text_.size()) {
      if (!self.fails_) return 0;
      errno = EIO;
      return -1;
    }
    const std::size_t piece = std::min(
        {size, self.text_.size() - self.given_,
         static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 70000)(self.rng_))});
    std::memcpy(buffer, self.text_.data() + self.given_, piece);
    self.given_ += piece;
    return static_cast<ssize_t>(piece);
  }

  std::string text_;
  bool fails_;
  Rng rng_;
  std::size_t given_ = 0;
  std::FILE* file_ = nullptr;
};

// A generated table and what reading it must give, worked out as it is made.
struct Table {
  std::string text;
  int mcol = 2, mrow = 0;
  bool fails_at_end = false;
  std::vector<float> values;  // the complete rows
  std::vector<std::int64_t> row_line;
  std::int64_t stop_line = 0;
  std::string stop_reason;
  std::int64_t further_line = 0;
  std::string further;
  int out_of_range_row = -1, out_of_range_column = 0;
  std::string out_of_range;
  std::int64_t heading_line = 0;
};

// The value of a number as strtof reads it (the exponent letter D taken as E), and whether
// it lies beyond the range of floats.
float expected_value(std::string value, bool& beyond) {
  for (char& ch : value) {
    if (ch == 'd' || ch == 'D') ch = 'e';
  }
  errno = 0;
  const float x = std::strtof(value.c_str(), nullptr);
  beyond = std::isinf(x) && value.find_first_of("nN") == std::string::npos;
  return x;
}

// A value as a message quotes it: its first 40 bytes, with "..." when it is longer, a byte
// outside printable ASCII as \xHH.
std::string in_quotes(std::string_view value) {
  std::string q = "'";
  for (const char ch : value.substr(0, 40)) {
    if (ch >= ' ' && ch <= '~') {
      q += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(ch));
      q += hex;
    }
  }
  return q + (value.size() > 40 ? "...'" : "'");
}

Table generate(Rng& rng) {
  Table t;
  t.mcol = uniform(rng, 1, 3);
  const int rows = uniform(rng, 1, 12);
  std::vector<std::size_t> first_value;  // where each row's first value stands in body
  std::vector<std::size_t> skipped;      // where a number skipped after a row stands
  // What ends the file: the end, a value that is not a number on a line of its own, a Ctrl-Z
  // with blanks after it, or a read that fails.
  const int end = uniform(rng, 0, 3);
  const bool semicolons = chance(rng, 0.3);
  // A heading now and then: a letter and no number.
  std::string body = chance(rng, 0.1) ? pick(rng, {"T rho\n", "\"T [K]\";\"rho\"\r\n", "x\n"}) : "";
  const bool heading = !body.empty();
  body += blanks(rng);
  for (int r = 0; r < rows; ++r) {
    std::size_t filled = 0;
    while (filled < static_cast<std::size_t>(t.mcol)) {
      if (filled > 0) body += separator(rng, semicolons);
      if (filled == 0) first_value.push_back(body.size());
      const Token token = number_token(rng, true);
      // Quoted now and then, as spreadsheets quote text.
      body += chance(rng, 0.1) ? "\"" + token.text + "\"" : token.text;
      bool beyond = false;
      const float x = expected_value(token.value, beyond);
      if (beyond && t.out_of_range_row < 0) {
        t.out_of_range_row = r;
        t.out_of_range_column = static_cast<int>(filled);
        t.out_of_range = token.value;
      }
      for (std::size_t c = 0; c < token.copies && filled < static_cast<std::size_t>(t.mcol); ++c) {
        t.values.push_back(x);
        ++filled;
      }
    }
    // What follows the row's last value on its line: nothing, a remark or a further number.
    switch (uniform(rng, 0, 3)) {
      case 0:
        body += pick(rng, {" remark", "\tT rho", " / 3rd", semicolons ? "; x" : ", x", " # x"});
        break;
      case 1:
        body += pick(rng, {" ", "\t", semicolons ? " ; " : " , "});
        skipped.push_back(body.size());
        body +=
            number_token(rng, false).value + pick(rng, {"", " and more", semicolons ? ";7" : ",7"});
        break;
      default:
        break;
    }
    if (r + 1 == rows && (end == 0 || end == 3) && chance(rng, 0.4)) {
      body += pick(rng, {"", " ", "\t ", "   \t  "});  // the last line has no line end
    } else {
      body += pick(rng, {"\n", "\r\n", "\r"});
      body += blanks(rng);
    }
  }
  // With more rows than are read now and then.
  t.mrow = rows + (chance(rng, 0.2) ? 0 : uniform(rng, 1, 3));
  std::size_t bad_at = std::string::npos;
  std::string bad;
  if (end == 1) {
    bad_at = body.size();
    bad = bad_token(rng);
    body += bad + pick(rng, {"\n", " 2\n", "\r\n"});
  } else if (end == 2) {
    body += pick(rng, {"\x1A", "\x1A\n", "\x1A\r\n \t\n"});
  } else if (end == 3) {
    t.fails_at_end = true;
  }
  if (rows > 1 && chance(rng, 0.15)) t.mrow = rows - 1;

  // The first read then ends at a random place of the table, or the file is one read long to
  // the byte, or one byte longer.
  constexpr std::size_t read_size = std::size_t{1} << 16;
  std::size_t pad = 0;
  switch (uniform(rng, 0, 5)) {
    case 0:
    case 1:
      pad = read_size - static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(body.size())));
      break;
    case 2:
      pad = read_size - body.size();
      break;
    case 3:
      pad = read_size + 1 - body.size();
      break;
    default:
      break;
  }
  t.text = padding(rng, pad) + body;
  const auto at = [&](std::size_t body_pos) { return line_at(t.text, pad + body_pos); };
  if (heading) t.heading_line = at(0);

  const int read_rows = std::min(rows, t.mrow);
  t.values.resize(static_cast<std::size_t>(read_rows * t.mcol));
  for (int r = 0; r < read_rows; ++r)
    t.row_line.push_back(at(first_value[static_cast<std::size_t>(r)]));
  // The first skipped number: on the line of its row's last value, which is the line it
  // stands on, of a row that is read.
  for (const std::size_t s : skipped) {
    const auto row = static_cast<int>(std::upper_bound(first_value.begin(), first_value.end(), s) -
                                      first_value.begin() - 1);
    if (row < read_rows) {
      t.further_line = at(s);
      const std::size_t stop = body.find_first_of(" \t\r\n,;/", s);
      t.further = body.substr(s, stop - s);
      break;
    }
  }
  if (t.out_of_range_row >= read_rows) {
    t.out_of_range_row = -1;
    t.out_of_range_column = 0;
    t.out_of_range.clear();
  }
  if (t.mrow < rows) {
    t.stop_line = at(first_value[static_cast<std::size_t>(t.mrow)]);
    t.stop_reason = "only the first " + std::to_string(t.mrow) + " rows are read";
  } else if (t.mrow > rows && bad_at != std::string::npos) {
    t.stop_line = at(bad_at);
    t.stop_reason = in_quotes(bad) + " is not a number";
  } else if (t.mrow > rows && t.fails_at_end) {
    t.stop_line = at(body.size());
    t.stop_reason = "read error: " + std::string(std::strerror(EIO));
  } else if (t.mrow == rows && bad_at != std::string::npos) {
    t.stop_line = at(bad_at);
    t.stop_reason = "only the first " + std::to_string(t.mrow) + " rows are read";
  }
  return t;
}

TEST(ReadTableGenerated, ValuesLinesAndStopsOfGeneratedTables) {
  const std::uint32_t seed = run_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (STIRLING_TEST_SEED repeats it)");
  Rng rng(seed);
  for (int k = 0; k < 600; ++k) {
    const Table t = generate(rng);
    SCOPED_TRACE("table " + std::to_string(k) + ", " + std::to_string(t.mcol) + " columns, " +
                 std::to_string(t.mrow) + " rows read, from byte " +
                 std::to_string(t.text.find_first_not_of(" \t\r\n")) + ":\n" +
                 t.text.substr(std::min(t.text.size(), t.text.find_first_not_of(" \t\r\n"))));
    const PiecewiseStream in(t.text, t.fails_at_end, static_cast<std::uint32_t>(rng()));
    std::vector<float> table(static_cast<std::size_t>(t.mcol * t.mrow), -12345.0F);
    const TableRead r = read_table(in.get(), table, t.mcol, t.mrow);
    ASSERT_EQ(r.nrow * t.mcol, static_cast<int>(t.values.size()));
    table.resize(t.values.size());
    EXPECT_EQ(bit_patterns(table), bit_patterns(t.values));
    EXPECT_EQ(r.row_line, t.row_line);
    EXPECT_EQ(r.stop_line, t.stop_line);
    EXPECT_EQ(r.stop_reason, t.stop_reason);
    EXPECT_EQ(r.further_values.line, t.further_line);
    EXPECT_EQ(r.further_values.text, t.further);
    EXPECT_EQ(r.out_of_range.row, t.out_of_range_row);
    EXPECT_EQ(r.out_of_range.column, t.out_of_range_column);
    EXPECT_EQ(r.out_of_range.text, t.out_of_range);
    EXPECT_EQ(r.heading.line, t.heading_line);
    // The plain model of the grammar reads the same rows on the same lines.
    const table_grammar::Rows model = table_grammar::simple_rows(t.text, t.mcol, t.mrow);
    EXPECT_EQ(static_cast<int>(model.rows.size()), r.nrow);
    EXPECT_EQ(model.lines, r.row_line);
    EXPECT_EQ(model.heading_line, r.heading.line);
    for (std::size_t k = 0; k < model.rows.size() && k < static_cast<std::size_t>(r.nrow); ++k) {
      EXPECT_EQ(bit_patterns(model.rows[k]),
                bit_patterns(std::vector<float>(
                    table.begin() + static_cast<std::ptrdiff_t>(k) * t.mcol,
                    table.begin() + static_cast<std::ptrdiff_t>(k + 1) * t.mcol)));
    }
    if (HasFailure()) break;
  }
}

// Numbers whose digits, the point taken out, make an integer about the size up to which a float
// holds every integer (2^24), with the point anywhere among them and an exponent that takes the
// power of ten to either side of 10^10 and beyond, read against strtof of the same text: just
// inside those limits the value is one rounding of a quotient or product, just outside them a
// full conversion, and the two must meet without a seam.
TEST(ReadTableGenerated, NumbersAtTheLimitsOfExactDigitsReadAsStrtofReadsThem) {
  const std::uint32_t seed = run_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (STIRLING_TEST_SEED repeats it)");
  Rng rng(seed);
  constexpr int two_to_24 = 1 << 24;
  // More digits than 64 bits hold, whose integer would wrap around to a small one (2^64 + 5),
  // and a short integer behind more leading zeros than that.
  std::vector<std::string> written = {"18446744073709551621", "1844674407370955162.1e1",
                                      "-0.18446744073709551621D20",
                                      "000000000000000000000016777216"};
  std::string text;
  std::vector<float> expected;
  for (const std::string& value : written) {
    bool beyond = false;
    expected.push_back(expected_value(value, beyond));
    text += value + "\n";
  }
  for (int k = 0; k < 20000; ++k) {
    std::string digits_of;
    switch (uniform(rng, 0, 3)) {
      case 0:
        digits_of = std::to_string(two_to_24 + uniform(rng, -3, 3));
        break;
      case 1:
        digits_of = std::to_string(uniform(rng, 0, 2 * two_to_24));
        break;
      case 2:
        digits_of = std::to_string(uniform(rng, 0, 999));
        break;
      default:
        digits_of = digits(rng, uniform(rng, 1, 12));
    }
    digits_of.insert(0, static_cast<std::size_t>(pick(rng, {0, 0, 0, 1, 3})), '0');
    if (chance(rng, 0.7)) {
      const auto point =
          static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(digits_of.size())));
      digits_of = digits_of.substr(0, point) + "." + digits_of.substr(point);
    }
    std::string value = pick(rng, {"", "", "-", "+"}) + digits_of;
    if (chance(rng, 0.6)) {
      value += pick(rng, {'E', 'e', 'D', 'd'});
      value += pick(rng, {"", "+", "-"});
      value += std::string(static_cast<std::size_t>(pick(rng, {0, 0, 1})), '0') +
               std::to_string(uniform(rng, 0, 14));
    }
    bool beyond = false;
    expected.push_back(expected_value(value, beyond));
    written.push_back(value);
    text += value + "\n";
  }
  const testing_support::MemoryStream in(text);
  std::vector<float> table(expected.size(), -12345.0F);
  const TableRead r = read_table(in.get(), table, 1, static_cast<int>(expected.size()));
  ASSERT_EQ(r.nrow, static_cast<int>(expected.size())) << r.stop_reason;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(table[k]), std::bit_cast<std::uint32_t>(expected[k]))
        << written[k] << " read as " << table[k] << ", strtof gives " << expected[k];
  }
}

}  // namespace generated

}  // namespace

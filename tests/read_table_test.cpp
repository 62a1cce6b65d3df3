#include "read_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using table_reader::read_table;
using table_reader::TableRead;

constexpr float inf = std::numeric_limits<float>::infinity();

class ReadTable : public ::testing::Test {
 protected:
  std::string write(const std::string& text) {
    const fs::path file = dir_.path() / "table.dat";
    testing_support::write_file(file, text);
    return file.string();
  }

  // Reads the file with two columns into a table pre-filled with a marker, so that a value the
  // reader did not store cannot pass for one it did.
  TableRead read(const std::string& file, int mrow = 100) {
    table_.assign(static_cast<std::size_t>(2 * mrow), -12345.0F);
    return read_table(file, table_, 2, mrow);
  }

  std::vector<std::uint32_t> rows(int nrow) const {
    std::vector<std::uint32_t> b;
    for (std::size_t k = 0; k < static_cast<std::size_t>(2 * nrow); ++k) {
      b.push_back(std::bit_cast<std::uint32_t>(table_[k]));
    }
    return b;
  }

  testing_support::TempDir dir_;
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
      {"number forms", "5. .5\n-2.5E+1 +3d-1\n1.0D3 1e-2\n007 -0\n",
       bit_patterns({5, 0.5F, -25, 0.3F, 1000, 0.01F, 7, -0.0F}), 0, ""},
      {"infinities and NaN in any case",
       "Inf -INFINITY\nnan 1\n",
       {std::bit_cast<std::uint32_t>(inf), std::bit_cast<std::uint32_t>(-inf), 0x7FC00000,
        std::bit_cast<std::uint32_t>(1.0F)},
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
       "'?[2J' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRead r = read(write(c.text));
    EXPECT_EQ(r.nrow, static_cast<int>(c.values.size() / 2));
    EXPECT_EQ(rows(r.nrow), c.values);
    EXPECT_EQ(r.stop_line, c.stop_line);
    EXPECT_EQ(r.stop_reason, c.reason);
  }
}

TEST_F(ReadTable, NotANumber) {
  for (const char* bad : {"1.5.2", "1e", "1e+", "--1", ".", "e5", "+", "5e-", "0x10", "*5", "2*x",
                          "1.0+3", "infinit", "nan1", "1e5.0", "3*-"}) {
    SCOPED_TRACE(bad);
    const TableRead r = read(write(std::string("300 1\n400 ") + bad + "\n"));
    EXPECT_EQ(r.nrow, 1);
    EXPECT_EQ(r.stop_line, 2);
    EXPECT_NE(r.stop_reason.find("is not a number"), std::string::npos) << r.stop_reason;
  }
}

TEST_F(ReadTable, RowsAfterTheLastAreNotRead) {
  std::string text;
  for (int k = 1; k <= 120; ++k)
    text += std::to_string(k) + " 1\n";
  TableRead r = read(write(text));
  EXPECT_EQ(r.nrow, 100);
  EXPECT_EQ(table_[2 * 99], 100.0F);
  EXPECT_EQ(r.stop_line, 101);
  EXPECT_EQ(r.stop_reason, "only the first 100 rows are read");

  // Exactly mrow rows, then only blanks: nothing was left unread.
  r = read(write("1 1\n2 2\n3 3\n \n\t\n"), 3);
  EXPECT_EQ(r.nrow, 3);
  EXPECT_EQ(r.stop_line, 0);

  // What follows the last value of the last row on its own line is skipped, not data.
  r = read(write("1 1\n2 2 and a remark\n"), 2);
  EXPECT_EQ(r.stop_line, 0);
}

TEST_F(ReadTable, FixtureFiles) {
  const fs::path fixtures = FIXTURES_DIR;
  TableRead r = read((fixtures / "crlf_rows.dat").string());
  EXPECT_EQ(r.nrow, 3);
  EXPECT_EQ(rows(3), bit_patterns({300, 1, 400, 2, 500, 3}));
  EXPECT_EQ(r.stop_line, 0);

  r = read((fixtures / "heading.dat").string());
  EXPECT_EQ(r.nrow, 0);
  EXPECT_EQ(r.stop_reason, "'Temperature_K' is not a number");

  r = read((fixtures / "hand_typed.dat").string());
  EXPECT_EQ(r.nrow, 5);
  EXPECT_EQ(rows(5), bit_patterns({300, 1, 400, 2, 500, 3, 600, 4, 700, 700}));
  EXPECT_EQ(r.stop_line, 0);

  r = read((fixtures / "typo_in_row7.dat").string());
  EXPECT_EQ(r.nrow, 6);
  EXPECT_EQ(r.stop_line, 7);
  EXPECT_EQ(r.stop_reason, "'475.O0' is not a number");
}

TEST_F(ReadTable, AnOverlongValueStopsReadingWithoutBeingHeld) {
  const TableRead r = read(write("300 1\n" + std::string(5000, '7') + " 2\n"));
  EXPECT_EQ(r.nrow, 1);
  EXPECT_EQ(r.stop_line, 2);
  EXPECT_NE(r.stop_reason.find("is longer than 4096 characters"), std::string::npos);
}

TEST_F(ReadTable, Errors) {
  try {
    read((dir_.path() / "missing.dat").string());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              (dir_.path() / "missing.dat").string() + ": cannot open: No such file or directory");
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "missing.dat"));

  try {
    read(dir_.path().string());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), dir_.path().string() + ": cannot open: Is a directory");
  }

  std::vector<float> small(3);
  EXPECT_THROW(read_table(write("1 2\n"), small, 2, 2), std::invalid_argument);
}

}  // namespace

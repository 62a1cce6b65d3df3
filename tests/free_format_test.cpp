/*
 * Checks the exact text of report lines, blanks included, by chaining items onto a Line and
 * comparing its str() with a literal. One table covers reals after a label; the second test covers
 * integers, mixed items and the empty line.
 */
#include "programs/free_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using free_format::Line;

std::string result_line(float x) {
  return Line().text("Result =").real(x).str();
}

TEST(FreeFormat, ResultLines) {
  const float infinity = std::numeric_limits<float>::infinity();
  // Nine significant digits in a 17-column field: fixed notation from 0.1F up to below 1e9 and for
  // zero, leaving the last four columns blank, otherwise an exponent fills them.
  const struct {
    float x;
    const char* line;
  } cases[] = {
      {85.8F, " Result =   85.8000031    "},
      {0.1F, " Result =  0.100000001    "},
      {-1234.56775F, " Result =  -1234.56775    "},
      {1e8F, " Result =   100000000.    "},
      {1e9F, " Result =   1.00000000E+09"},
      {0.09999F, " Result =   9.99900028E-02"},
      {1.00000022e-39F, " Result =   1.00000022E-39"},
      {-3.4e38F, " Result =  -3.39999995E+38"},
      {0.0F, " Result =   0.00000000    "},
      {-0.0F, " Result =  -0.00000000    "},
      {std::numeric_limits<float>::quiet_NaN(), " Result =              NaN"},
      {-infinity, " Result =        -Infinity"},
      {infinity, " Result =         Infinity"},
      // The edges of fixed notation, and the largest float below 1e9 and below 0.1.
      {999999936.0F, " Result =   999999936.    "},
      {std::nextafter(0.1F, 0.0F), " Result =   9.99999940E-02"},
      {std::numeric_limits<float>::denorm_min(), " Result =   1.40129846E-45"},
      {std::numeric_limits<float>::max(), " Result =   3.40282347E+38"},
      {-1.5F, " Result =  -1.50000000    "},
  };
  for (const auto& c : cases) {
    // The bit pattern, shown in decimal on failure, tells 0.0F from -0.0F.
    EXPECT_EQ(result_line(c.x), c.line) << std::bit_cast<std::uint32_t>(c.x);
  }
}

TEST(FreeFormat, IntegersAndTextItems) {
  // The second text brings seven blanks and gets an eighth because it follows a number.
  EXPECT_EQ(Line().text("n =").integer(-5).text("       W =").real(85.8F).str(),
            " n =          -5        W =   85.8000031    ");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(Line().integer(2147483647).integer(-2147483647 - 1).str(), "  2147483647 -2147483648");
  // Two adjacent text items stand together; an empty line holds one blank.
  EXPECT_EQ(Line().text("a").text("b").integer(0).str(), " ab           0");
  EXPECT_EQ(Line().str(), " ");
}

}  // namespace

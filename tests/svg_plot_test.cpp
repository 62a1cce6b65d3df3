#include "programs/svg_plot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "test_support.hpp"

namespace {

using svg_plot::round_ticks;
using svg_plot::text_width_bound;
using svg_plot::tick_label;

// Whether step is 1, 2 or 5 times a power of ten.
bool round_step(double step) {
  const double mantissa = step / std::pow(10, std::floor(std::log10(step)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (std::fabs(mantissa - m) < 1e-9) return true;
  }
  return false;
}

TEST(SvgPlot, RoundTicksEncloseTheData) {
  const struct {
    const char* name;
    double low, high;
    double step;  // expected
  } cases[] = {
      {"tiny", 1.2e-9, 3.7e-9, 5e-10},
      {"huge", 1.3e12, 5.2e12, 1e12},
      {"negative", -7.3, -2.1, 2},
      {"crosses zero", -0.3, 0.72, 0.5},
      {"the example's volumes", 0.065, 0.135, 0.02},
      {"a single value", 5, 5, 0.2},
      {"a single negative value", -5, -5, 0.2},
      {"a single zero", 0, 0, 0.5},
      {"reversed bounds", 10, 0, 2},
      // Values within a millionth of their size are drawn as one value, with a margin of a
      // tenth of it; just over that, as the range they span.
      {"a range just over a millionth of its size", 1, 1 + 1.5e-6, 5e-7},
      {"a range within a millionth of its size", 1, 1 + 0.5e-6, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const svg_plot::Ticks t = round_ticks(c.low, c.high);
    EXPECT_DOUBLE_EQ(t.step, c.step);
    EXPECT_TRUE(round_step(t.step));
    EXPECT_LE(t.lo, std::min(c.low, c.high));
    EXPECT_GE(t.hi, std::max(c.low, c.high));
    EXPECT_LT(t.lo, t.hi);
    ASSERT_GE(t.values.size(), 3U);
    EXPECT_LE(t.values.size(), 12U);
    EXPECT_DOUBLE_EQ(t.values.front(), t.lo);
    EXPECT_DOUBLE_EQ(t.values.back(), t.hi);
    for (const double v : t.values) {
      EXPECT_NEAR(v / t.step, std::round(v / t.step), 1e-9) << v;  // multiples of the step
    }
  }
  // Zero stands among the ticks of a range that crosses it, exactly and without a sign.
  const svg_plot::Ticks across = round_ticks(-0.3, 0.72);
  EXPECT_NE(std::find(across.values.begin(), across.values.end(), 0.0), across.values.end());
  // The phase-shift axis: every integer from -5 to 5.
  EXPECT_EQ(round_ticks(-5, 5, 11).values.size(), 11U);
  // Nothing finite to show: a plain unit range.
  EXPECT_EQ(round_ticks(INFINITY, -INFINITY).lo, 0);
}

// A label for a tick of an axis, the axis given by its ends and step.
std::string label(double value, double lo, double hi, double step) {
  return tick_label(value, svg_plot::Ticks{.lo = lo, .hi = hi, .step = step, .values = {}});
}

TEST(SvgPlot, TickLabels) {
  EXPECT_EQ(label(0.08, 0.06, 0.14, 0.02), "0.08");
  EXPECT_EQ(label(2500, 0, 3000, 500), "2500");
  EXPECT_EQ(label(-0.2 + 0.2, -0.4, 0.4, 0.2), "0.0");
  EXPECT_EQ(label(-1e-17, -0.4, 0.4, 0.2), "0.0");
  EXPECT_EQ(label(-3, -5, 5, 1), "-3");
  EXPECT_EQ(label(0.00003, 0, 0.00006, 0.00001), "0.00003");  // five decimals
  EXPECT_EQ(label(1.000002, 0.999998, 1.000004, 0.000002), "1.000002");
  EXPECT_EQ(label(2.5e-9, 1e-9, 4e-9, 5e-10), "2.5e-09");
  EXPECT_EQ(label(2e-9, 1e-9, 4e-9, 5e-10), "2.0e-09");  // as many digits as its neighbours
  EXPECT_EQ(label(3e12, 1e12, 6e12, 1e12), "3e+12");
  EXPECT_EQ(label(0, -2e12, 6e12, 1e12), "0");
  // One notation along an axis that reaches 1e7, as along one below 1e-4.
  EXPECT_EQ(label(9.8e6, 9.6e6, 1.04e7, 2e5), "9.8e+06");
  EXPECT_EQ(label(1.02e7, 9.6e6, 1.04e7, 2e5), "1.02e+07");
  EXPECT_EQ(label(9.6e-5, 9.6e-5, 1.04e-4, 2e-6), "0.000096");
  EXPECT_EQ(label(9.6e-7, 9.6e-7, 1.04e-6, 2e-8), "9.6e-07");
  // Eight digits before the point, or six decimals below 1e-4, take an exponent.
  EXPECT_EQ(label(9.8e6, 9.6e6, 1e7, 2e5), "9.8e+06");
  EXPECT_EQ(label(1.2e-5, 1e-5, 2e-5, 2e-6), "1.2e-05");
  // But a step of a few units is written out whatever the size: 12345672, not 1.2345672e+07.
  EXPECT_EQ(label(12345672, 12345670, 12345680, 2), "12345672");
}

TEST(SvgPlot, DataToPage) {
  const svg_plot::Frame frame{100, 50, 400, 200, round_ticks(0, 10), round_ticks(-1, 1)};
  const svg_plot::Point low = frame.to_page(0, -1), high = frame.to_page(10, 1);
  EXPECT_DOUBLE_EQ(low.x, 100);
  EXPECT_DOUBLE_EQ(low.y, 250);  // data y grows upwards, page y downwards
  EXPECT_DOUBLE_EQ(high.x, 500);
  EXPECT_DOUBLE_EQ(high.y, 50);
  const svg_plot::Point mid = frame.to_page(5, 0);
  EXPECT_DOUBLE_EQ(mid.x, 300);
  EXPECT_DOUBLE_EQ(mid.y, 150);
}

TEST(SvgPlot, DocumentIsStandalone) {
  svg_plot::Page page(200, 100);
  page.text({10, 20}, "a < b & \"c\" > d", {.size = 12});
  const std::string doc = page.document();
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0U);
  EXPECT_NE(doc.find("version=\"1.1\""), std::string::npos);
  EXPECT_NE(doc.find("fill=\"white\""), std::string::npos);
  EXPECT_NE(doc.find(">a &lt; b &amp; &quot;c&quot; &gt; d</text>"), std::string::npos);
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  EXPECT_EQ(doc.find("href"), std::string::npos);
}

// The advance widths of a TrueType font, in ems, read from the file itself: its character map
// (the Unicode subtable, format 4) and its horizontal metrics.
class FontAdvances {
 public:
  explicit FontAdvances(std::string data) : f_(std::move(data)) {
    const std::uint32_t tables = u16(4);
    for (std::uint32_t k = 0; k < tables; ++k) {
      const std::size_t at = 12 + 16 * k;
      offsets_[f_.substr(at, 4)] = u32(at + 8);
    }
    units_per_em_ = u16(offsets_.at("head") + 18);
    long_metrics_ = u16(offsets_.at("hhea") + 34);
    const std::size_t cmap = offsets_.at("cmap");
    for (std::uint32_t k = 0, n = u16(cmap + 2); k < n; ++k) {
      const std::size_t at = cmap + 4 + 8 * k;
      if (u16(at) == 3 && u16(at + 2) == 1) map_ = cmap + u32(at + 4);
    }
  }
  // The advance of the character of code c, in ems.
  double em(std::uint32_t c) const {
    std::uint32_t glyph = glyph_of(c);
    glyph = std::min(glyph, long_metrics_ - 1);
    return static_cast<double>(u16(offsets_.at("hmtx") + 4 * glyph)) / units_per_em_;
  }

 private:
  std::uint32_t glyph_of(std::uint32_t c) const {
    const std::uint32_t segments = u16(map_ + 6) / 2;
    const std::size_t ends = map_ + 14, starts = ends + 2 * segments + 2,
                      deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      if (c < u16(starts + 2 * s) || c > u16(ends + 2 * s)) continue;
      const std::uint32_t delta = u16(deltas + 2 * s), range = u16(ranges + 2 * s);
      if (range == 0) return (c + delta) & 0xFFFF;
      const std::uint32_t g = u16(ranges + 2 * s + range + 2 * (c - u16(starts + 2 * s)));
      return g == 0 ? 0 : (g + delta) & 0xFFFF;
    }
    return 0;
  }
  std::uint32_t u16(std::size_t at) const {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(f_.at(at))) << 8 |
           static_cast<unsigned char>(f_.at(at + 1));
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }

  std::string f_;
  std::map<std::string, std::size_t> offsets_;
  std::uint32_t units_per_em_ = 0, long_metrics_ = 0;
  std::size_t map_ = 0;
};

// The widths the layout reckons with are the advances of the face a Debian system draws
// sans-serif with, rounded up, taken here from the font file: for every character of a tick
// label and of the label of state 1 at least the advance, and for the digits and signs less
// than a hundredth of an em more (an 'e' counts as a digit, the other letters as 0.7); a
// continuation byte of UTF-8 adds nothing.
TEST(SvgPlot, TextWidthsAreTheFontsAdvancesRoundedUp) {
  const std::filesystem::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(face)) {
    GTEST_SKIP() << face << " is needed (Debian package fonts-dejavu-core)";
  }
  const FontAdvances font(testing_support::read_file(face));
  for (const char c : std::string("0123456789e+-.state 1")) {
    SCOPED_TRACE(std::string("'") + c + "'");
    const double bound = text_width_bound(std::string(1, c), 1);
    const double advance = font.em(static_cast<unsigned char>(c));
    EXPECT_GE(bound, advance);
    if (std::string_view("0123456789+-.").find(c) != std::string_view::npos) {
      EXPECT_LT(bound, advance + 0.01);
    }
  }
  EXPECT_DOUBLE_EQ(text_width_bound("-1.5e+07", 10), 10 * text_width_bound("-1.5e+07", 1));
  // "m³": the superscript three is two bytes, one character at most an em wide.
  EXPECT_GE(text_width_bound("m\u00b3", 1), font.em('m') + font.em(0xB3));
  EXPECT_LE(text_width_bound("m\u00b3", 1), 2);
  // Beyond ASCII as wide as an em dash, the widest of the punctuation.
  EXPECT_GE(text_width_bound("\u2014", 1), font.em(0x2014));
}

}  // namespace

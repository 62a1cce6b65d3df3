// A small drawing kit for line charts in standalone SVG 1.1: round ticks for a data range, the
// mapping of data to page coordinates, and polylines, markers and text on a page.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svg_plot {

// Round ticks for a data range: step is 1, 2 or 5 times a power of ten, lo and hi are the
// multiples of step that enclose the data, values are the ticks from lo to hi.
struct Ticks {
  double lo = 0, hi = 1, step = 1;
  std::vector<double> values;
};

// About `target` ticks (at least 2) covering [low, high]. A single value gets a range around
// it; non-finite bounds give the range 0..1.
Ticks round_ticks(double low, double high, int target = 6);

// A tick value of an axis as a label, with as many decimals as the axis's step needs (and never
// "-0"), or with an exponent where decimals would be many or the values long; every label of
// one axis is written the same way.
std::string tick_label(double value, const Ticks& axis);

// A bound on the width of a text set at the given size in a common sans-serif face: what a
// layout reserves for a label.
double text_width_bound(std::string_view s, double size);

struct Point {
  double x = 0, y = 0;
};

// The range of the finite values added to it; lo > hi while it holds none.
struct Range {
  double lo = INFINITY, hi = -INFINITY;
  void add(double x) {
    if (!std::isfinite(x)) return;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
};

// A rectangle of the page, y downwards, and the data ranges it shows: data x grows to the
// right and data y upwards.
struct Frame {
  double left = 0, top = 0, width = 1, height = 1;
  Ticks x, y;
  Point to_page(double data_x, double data_y) const;
};

// How a line or a shape is drawn. Name a style once and draw with the name, so that a legend
// entry and the curve it names cannot differ.
// The colours and the dash pattern are literals, held by view, so that a style can be a constant.
struct Style {
  std::string_view stroke = "black";
  double width = 1;
  std::string_view fill = "none";
  std::string_view dash = "";  // e.g. "6 4"; empty for a solid line
};

enum class Anchor { start, middle, end };

// How a text is set: its size, where the point it is placed at lies along it, a rotation in
// degrees about that point (-90 reads upwards, as an axis label at the left does), and weight.
struct TextStyle {
  double size = 12;
  Anchor anchor = Anchor::start;
  double rotate = 0;
  bool bold = false;
};

// The corners of a filled arrowhead at tip pointing along the direction from `from` to tip, of the
// given length: the tip, then the two corners of its base. All three are the tip when from is.
std::array<Point, 3> arrowhead_corners(Point from, Point tip, double size);

class Page {
 public:
  Page(double width, double height);

  void polyline(std::span<const Point> points, const Style& style, std::string_view id = {});
  void line(Point from, Point to, const Style& style);
  void rectangle(Point corner, double width, double height, const Style& style);
  void circle(Point centre, double radius, const Style& style, std::string_view id = {});
  // A filled arrowhead at tip pointing along the direction from `from` to tip.
  void arrowhead(Point from, Point tip, double size, const std::string& colour);
  void text(Point at, std::string_view s, const TextStyle& style, std::string_view id = {});
  // Axes with ticks, tick labels and axis labels along the left and bottom of the frame.
  void axes(const Frame& frame, std::string_view x_label, std::string_view y_label);

  // The whole document: XML declaration, svg element, white background, the drawing.
  std::string document() const;

 private:
  double width_, height_;
  std::string body_;
};

// s with the characters that XML reserves written as entities.
std::string xml_escaped(std::string_view s);

}  // namespace svg_plot

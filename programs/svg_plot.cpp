#include "svg_plot.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace svg_plot {
namespace {

// A coordinate or length with two decimals, independent of any locale.
std::string number(double v) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr;
  return std::string(buffer, end);
}

// Appends the parts to out, in order.
void add(std::string& out, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts)
    out += part;
}

std::string style_attributes(const Style& style) {
  std::string s;
  add(s, {" stroke=\"", style.stroke, "\" stroke-width=\"", number(style.width), "\" fill=\"",
          style.fill, "\""});
  if (!style.dash.empty()) add(s, {" stroke-dasharray=\"", style.dash, "\""});
  return s;
}

std::string id_attribute(std::string_view id) {
  std::string s;
  if (!id.empty()) add(s, {" id=\"", xml_escaped(id), "\""});
  return s;
}

// The advance of a character as a fraction of the size: those of DejaVu Sans, the face a Debian
// system draws sans-serif with, rounded up, for the characters of numbers; the widest letters
// and any character beyond ASCII 1; 0.7 for the others, which is more than every lowercase
// letter takes but less than a few capitals and signs (D, O, =, %): what is measured is numbers
// and the label of state 1.
double advance_bound(unsigned char c) {
  if (std::isdigit(c) || c == 'e') return 0.64;
  switch (c) {
    case '+':
      return 0.84;
    case '-':
      return 0.37;
    case '.':
      return 0.32;
    case 'M':
    case 'W':
    case 'm':
    case 'w':
      return 1;
    default:
      return c >= 0x80 ? 1 : 0.7;
  }
}

}  // namespace

double text_width_bound(std::string_view s, double size) {
  double em = 0;
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) em += advance_bound(c);  // a UTF-8 continuation byte adds nothing
  }
  return em * size;
}

Ticks round_ticks(double low, double high, int target) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    low = 0;
    high = 1;
  }
  if (low > high) std::swap(low, high);
  // A single value gets a range of a tenth of its size on either side (or 1 around zero). So
  // does a range within a millionth of its size: that is a few units in the last place of the
  // 32-bit data drawn, a constant to the eye, and ticks that far apart would need ten digits.
  if (high - low <= 1e-6 * std::max(std::fabs(low), std::fabs(high))) {
    const double margin =
        high == 0 && low == 0 ? 1 : std::max(std::fabs(low), std::fabs(high)) * 0.1;
    low -= margin;
    high += margin;
  }
  target = std::max(target, 2);
  const double rough = (high - low) / (target - 1);
  const double magnitude = std::pow(10, std::floor(std::log10(rough)));
  double step = 10 * magnitude;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= rough) {
      step = m * magnitude;
      break;
    }
  }
  Ticks ticks;
  ticks.step = step;
  const double first = std::floor(low / step), last = std::ceil(high / step);
  ticks.lo = first * step;
  ticks.hi = last * step;
  for (double k = first; k <= last; ++k)
    ticks.values.push_back(k == 0 ? 0.0 : k * step);
  return ticks;
}

std::string tick_label(double value, const Ticks& axis) {
  const double step = axis.step, largest = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
  if (std::fabs(value) < step * 1e-6) value = 0;  // no -0 and no 1e-17 from rounding
  const int step_exponent = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  const int decimals = std::max(0, -step_exponent);
  char buffer[64];
  // The notation is the axis's, from its step and its largest tick, so that one axis never
  // mixes 9800000 with 1e+07: decimals where they are few and the values short, or where the
  // step is below 1 and the values not so small that the decimals would mostly be zeros.
  if ((decimals <= 5 && largest < 1e7) || (step_exponent <= 0 && largest >= 1e-4)) {
    return {buffer,
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals)
                .ptr};
  }
  // With an exponent (zero needs none), the significant digits from the value's first down to
  // the step's, so that neighbouring ticks never read alike.
  if (value == 0) return "0";
  const int value_exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const int digits = std::clamp(value_exponent - step_exponent + 1, 1, 17);
  return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value,
                                std::chars_format::scientific, digits - 1)
                      .ptr};
}

Point Frame::to_page(double data_x, double data_y) const {
  return {left + (data_x - x.lo) / (x.hi - x.lo) * width,
          top + height - (data_y - y.lo) / (y.hi - y.lo) * height};
}

Page::Page(double width, double height) : width_(width), height_(height) {}

void Page::polyline(std::span<const Point> points, const Style& style, std::string_view id) {
  add(body_, {"<polyline", id_attribute(id), " points=\""});
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k > 0) body_ += ' ';
    add(body_, {number(points[k].x), ",", number(points[k].y)});
  }
  add(body_, {"\"", style_attributes(style), " stroke-linejoin=\"round\"/>\n"});
}

void Page::line(Point from, Point to, const Style& style) {
  add(body_, {"<line x1=\"", number(from.x), "\" y1=\"", number(from.y), "\" x2=\"", number(to.x),
              "\" y2=\"", number(to.y), "\"", style_attributes(style), "/>\n"});
}

void Page::rectangle(Point corner, double width, double height, const Style& style) {
  add(body_,
      {"<rect x=\"", number(corner.x), "\" y=\"", number(corner.y), "\" width=\"", number(width),
       "\" height=\"", number(height), "\"", style_attributes(style), "/>\n"});
}

void Page::circle(Point centre, double radius, const Style& style, std::string_view id) {
  add(body_, {"<circle", id_attribute(id), " cx=\"", number(centre.x), "\" cy=\"", number(centre.y),
              "\" r=\"", number(radius), "\"", style_attributes(style), "/>\n"});
}

std::array<Point, 3> arrowhead_corners(Point from, Point tip, double size) {
  const double dx = tip.x - from.x, dy = tip.y - from.y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return {tip, tip, tip};
  const double ux = dx / length, uy = dy / length;
  const Point base{tip.x - ux * size, tip.y - uy * size};
  return {tip, Point{base.x - uy * size * 0.5, base.y + ux * size * 0.5},
          Point{base.x + uy * size * 0.5, base.y - ux * size * 0.5}};
}

void Page::arrowhead(Point from, Point tip, double size, const std::string& colour) {
  if (from.x == tip.x && from.y == tip.y) return;
  const std::array<Point, 3> corners = arrowhead_corners(from, tip, size);
  const Point wing1 = corners[1], wing2 = corners[2];
  add(body_, {"<polygon points=\"", number(tip.x), ",", number(tip.y), " ", number(wing1.x), ",",
              number(wing1.y), " ", number(wing2.x), ",", number(wing2.y), "\" fill=\"", colour,
              "\"/>\n"});
}

void Page::text(Point at, std::string_view s, const TextStyle& style, std::string_view id) {
  static constexpr const char* anchors[] = {"start", "middle", "end"};
  add(body_,
      {"<text", id_attribute(id), " x=\"", number(at.x), "\" y=\"", number(at.y), "\" font-size=\"",
       number(style.size), "\" text-anchor=\"", anchors[static_cast<int>(style.anchor)], "\""});
  if (style.bold) body_ += " font-weight=\"bold\"";
  if (style.rotate != 0) {
    add(body_, {" transform=\"rotate(", number(style.rotate), " ", number(at.x), " ", number(at.y),
                ")\""});
  }
  add(body_, {">", xml_escaped(s), "</text>\n"});
}

void Page::axes(const Frame& frame, std::string_view x_label, std::string_view y_label) {
  const Style frame_style{.stroke = "#444"};
  const Style grid_style{.stroke = "#ddd", .width = 0.8};
  const double bottom = frame.top + frame.height, right = frame.left + frame.width;
  for (const double v : frame.x.values) {
    const double x = frame.to_page(v, frame.y.lo).x;
    line({x, frame.top}, {x, bottom}, grid_style);
    line({x, bottom}, {x, bottom + 5}, frame_style);
    text({x, bottom + 19}, tick_label(v, frame.x), {.anchor = Anchor::middle});
  }
  double widest = 0;
  for (const double v : frame.y.values) {
    const double y = frame.to_page(frame.x.lo, v).y;
    const std::string label = tick_label(v, frame.y);
    line({frame.left, y}, {right, y}, grid_style);
    line({frame.left - 5, y}, {frame.left, y}, frame_style);
    text({frame.left - 8, y + 4}, label, {.anchor = Anchor::end});
    widest = std::max(widest, text_width_bound(label, 12));
  }
  rectangle({frame.left, frame.top}, frame.width, frame.height, frame_style);
  constexpr double axis_label_size = 13;
  text({frame.left + frame.width / 2, bottom + 40}, x_label,
       {.size = axis_label_size, .anchor = Anchor::middle});
  // Turned to read upwards, its letters rise to the left of x and descend a quarter of their
  // size to the right: clear of the widest tick label by 6, and kept on the page.
  const double y_label_x =
      std::max(std::min(frame.left - 58, frame.left - 8 - widest - 6 - 0.25 * axis_label_size),
               0.85 * axis_label_size);
  text({y_label_x, frame.top + frame.height / 2}, y_label,
       {.size = axis_label_size, .anchor = Anchor::middle, .rotate = -90});
}

std::string Page::document() const {
  const std::string w = number(width_), h = number(height_);
  std::string doc;
  add(doc, {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"", w, "\" height=\"",
            h, "\" viewBox=\"0 0 ", w, " ", h, "\" font-family=\"sans-serif\">\n",
            "<rect x=\"0\" y=\"0\" width=\"", w, "\" height=\"", h, "\" fill=\"white\"/>\n", body_,
            "</svg>\n"});
  return doc;
}

std::string xml_escaped(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace svg_plot

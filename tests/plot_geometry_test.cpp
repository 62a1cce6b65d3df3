// The geometry of the picture as properties, on every golden table, the example and generated
// cycles, degenerate ones among them: every coordinate is finite; the ticks of each axis are
// round, increasing, evenly spaced, enclose the data, lie on the axis and map back to their
// labels; every vertex and marker lies in its frame and maps back, through the ticks alone, to
// the (v, p) or (n, W) it shows; the dashed loop is the best shift's cycle, the marked shift the
// largest finite work; each arrowhead points the way the cycle runs; every text stays on the
// page and clear of the others, the legend where it hides the fewest states; and the notice of
// what is left out counts it.
//
// The picture is read by a parser of this file (and checked by xmllint where it is installed).
// What the picture should show is computed apart from the picture's code: the states straight
// from the table's text, the pressure by the ideal-gas law as the reference model forms it,
// p = (rho t) R with the 32-bit R = 0.286 and one rounding, v = 1/rho rounded once, and the
// figures of the scan from the report of the stirling program run on the same table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iomanip>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/splines.hpp>

#include "programs/svg_plot.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

// ---- A small XML reader: elements, attributes and the text of leaf elements -----------------

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data of an element without children
  std::string at(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  double number(const std::string& key) const;
};

std::string decoded(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '&') {
      out += s[k];
      continue;
    }
    const std::size_t end = s.find(';', k);
    if (end == std::string_view::npos) throw std::runtime_error("an unterminated entity");
    const std::string_view entity = s.substr(k + 1, end - k - 1);
    static const std::map<std::string_view, char> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto it = named.find(entity);
    if (it == named.end()) throw std::runtime_error("an entity the picture never writes");
    out += it->second;
    k = end;
  }
  return out;
}

// The elements of the document in document order. Throws on anything that is not well-formed
// in the subset a picture is written in: one declaration, elements with quoted attributes,
// character data, and no comments, CDATA or processing instructions.
std::vector<Element> parse_xml(const std::string& doc) {
  std::size_t k = 0;
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(what + " at byte " + std::to_string(k));
  };
  if (doc.rfind("<?xml ", 0) != 0) fail("no XML declaration");
  k = doc.find("?>");
  if (k == std::string::npos) fail("an unterminated declaration");
  k += 2;
  std::vector<Element> elements;
  std::vector<std::size_t> open;  // indices of the open elements
  bool root_seen = false;
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
  };
  while (k < doc.size()) {
    if (doc[k] != '<') {
      const std::size_t next = doc.find('<', k);
      const std::string data = doc.substr(k, next == std::string::npos ? next : next - k);
      if (open.empty()) {
        if (data.find_first_not_of(" \n\t\r") != std::string::npos) fail("text outside the root");
      } else {
        elements[open.back()].text += decoded(data);
      }
      if (next == std::string::npos) break;
      k = next;
      continue;
    }
    if (doc.compare(k, 2, "</") == 0) {
      const std::size_t end = doc.find('>', k);
      if (end == std::string::npos || open.empty() ||
          doc.substr(k + 2, end - k - 2) != elements[open.back()].name) {
        fail("a closing tag that closes nothing open");
      }
      open.pop_back();
      k = end + 1;
      continue;
    }
    if (root_seen && open.empty()) fail("a second root element");
    Element e;
    ++k;
    while (k < doc.size() && is_name(doc[k]))
      e.name += doc[k++];
    if (e.name.empty()) fail("a tag without a name");
    for (;;) {
      const std::size_t before = k;
      while (k < doc.size() && doc[k] == ' ')
        ++k;
      if (k >= doc.size()) fail("an unterminated tag");
      if (doc[k] == '>' || doc.compare(k, 2, "/>") == 0) break;
      if (k == before) fail("attributes without a blank between them");
      std::string key;
      while (k < doc.size() && is_name(doc[k]))
        key += doc[k++];
      if (key.empty() || doc.compare(k, 2, "=\"") != 0) fail("a malformed attribute");
      const std::size_t end = doc.find('"', k + 2);
      if (end == std::string::npos) fail("an unterminated attribute value");
      const std::string value = doc.substr(k + 2, end - k - 2);
      if (value.find('<') != std::string::npos) fail("'<' in an attribute value");
      if (!e.attributes.emplace(key, decoded(value)).second) fail("a repeated attribute");
      k = end + 1;
    }
    const bool empty = doc[k] == '/';
    k += empty ? 2 : 1;
    root_seen = true;
    elements.push_back(std::move(e));
    if (!empty) open.push_back(elements.size() - 1);
  }
  if (!open.empty()) fail("an element left open");
  if (!root_seen) fail("no root element");
  return elements;
}

// A number as the whole of a text, or NaN when the text is not one number.
double parse_number(const std::string& s) {
  if (s.empty()) return NAN;
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() ? x : NAN;
}

double Element::number(const std::string& key) const {
  return parse_number(at(key));
}

// The numbers of a list of points "x,y x,y ...".
std::vector<std::pair<double, double>> points_of(const std::string& list) {
  std::vector<std::pair<double, double>> xy;
  std::istringstream in(list);
  for (std::string pair; in >> pair;) {
    const std::size_t comma = pair.find(',');
    xy.emplace_back(parse_number(pair.substr(0, comma)),
                    comma == std::string::npos ? NAN : parse_number(pair.substr(comma + 1)));
  }
  return xy;
}

// ---- What the picture should show, from the table and the report ------------------------------

struct Study {
  std::vector<float> t, rho;
  std::string work;  // the work of the cycle as the report writes it
  struct Shift {
    int n;
    float w;
    std::string figure;  // as the report writes it
  };
  std::vector<Shift> scan;
};

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

// Pressure by the ideal-gas law for air, kPa: the exact product rho t in double, times the
// 32-bit gas constant, rounded once to a float.
float pressure(float t, float rho) {
  return static_cast<float>(double{rho} * double{t} *
                            double{stirling::equation_of_state::gas_constant});
}
float volume(float rho) {
  return static_cast<float>(1.0 / double{rho});
}

// The temperature profile of the shift n: state k gets the temperature of state k + n of the
// L = nrow - 1 distinct states, cyclically, and the closing row that of the first.
std::vector<float> shifted(const std::vector<float>& t, int n) {
  const int distinct = static_cast<int>(t.size()) - 1;
  std::vector<float> s(t.size());
  for (int k = 0; k < distinct; ++k)
    s[k] = t[((k + n) % distinct + distinct) % distinct];
  s[distinct] = s[0];
  return s;
}

// The rows of the table, two numbers a row; each is read to the nearest float, as the program
// reads it, by strtof.
void read_states(const std::string& table, Study& s) {
  std::istringstream in(table);
  for (std::string t, rho; in >> t >> rho && s.t.size() < 100;) {
    s.t.push_back(std::strtof(t.c_str(), nullptr));
    s.rho.push_back(std::strtof(rho.c_str(), nullptr));
  }
}

// The lines " Result = X" and " n = N        W = X" of the report.
void read_report(const std::string& report, Study& s) {
  static const std::regex result(R"( Result = (.{16}))");
  static const std::regex shift(R"( n = +(-?\d+) +W = (.{16}))");
  for (const std::string& line : testing_support::lines_of(report)) {
    std::smatch m;
    if (std::regex_match(line, m, result)) s.work = trimmed(m[1]);
    if (std::regex_match(line, m, shift)) {
      const std::string figure = trimmed(m[2]);
      s.scan.push_back({std::stoi(m[1]), static_cast<float>(parse_number(figure)), figure});
    }
  }
}

// ---- The picture read back -------------------------------------------------------------------

struct Tick {
  double page;   // x of a tick of the horizontal axis, y of one of the vertical axis
  double value;  // its label as a number
  std::string label;
};

// A panel: its frame on the page and the ticks of its two axes, from left to right and from the
// bottom up.
struct Panel {
  double left = 0, top = 0, width = 0, height = 0;
  std::vector<Tick> x, y;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  // The page position of data, by the straight line through the first and last tick: what a
  // reader of the picture reckons from the labels.
  static double page_of(const std::vector<Tick>& ticks, double value) {
    const Tick &a = ticks.front(), &b = ticks.back();
    return a.page + (value - a.value) * ((b.page - a.page) / (b.value - a.value));
  }
  double page_x(double v) const { return page_of(x, v); }
  double page_y(double v) const { return page_of(y, v); }
};

struct Picture {
  double width = 0, height = 0;
  std::vector<Element> elements;
  Panel pv, scan, ts;
  const Element* by_id(const std::string& id) const {
    for (const Element& e : elements) {
      if (e.at("id") == id) return &e;
    }
    return nullptr;
  }
};

// Coordinates are printed to hundredths of a page unit (a pixel of the picture at its size):
// each is within half a hundredth of the exact position. A position recomputed from printed
// ticks is within another half hundredth, so two hundredths bound every comparison of a
// printed position with a reckoned one; a wrong state or a wrong scale is off by whole units.
constexpr double page_tolerance = 0.02;

bool near(double a, double b, double within = page_tolerance) {
  return std::fabs(a - b) <= within;
}

// The frames are the unfilled rectangles of the axes' colour; the tick marks are the short lines
// of that colour that meet a frame's bottom or left edge from outside; each tick's label is the
// text beneath it or to the left of it.
void read_axes(Picture& pic) {
  std::vector<Panel> panels;
  for (const Element& e : pic.elements) {
    if (e.name == "rect" && e.at("stroke") == "#444" && e.at("fill") == "none") {
      Panel panel;
      panel.left = e.number("x");
      panel.top = e.number("y");
      panel.width = e.number("width");
      panel.height = e.number("height");
      panels.push_back(panel);
    }
  }
  ASSERT_EQ(panels.size(), 3U) << "the picture has three framed panels";
  // The p-v and the scan panel side by side, the T-s panel under the p-v one.
  std::sort(panels.begin(), panels.end(), [](const Panel& a, const Panel& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  for (Panel& p : panels) {
    for (const Element& e : pic.elements) {
      if (e.name != "line" || e.at("stroke") != "#444") continue;
      const double x1 = e.number("x1"), y1 = e.number("y1"), x2 = e.number("x2"),
                   y2 = e.number("y2");
      const bool x_tick = x1 == x2 && y1 != y2 && near(std::min(y1, y2), p.bottom()) &&
                          x1 >= p.left - 1 && x1 <= p.right() + 1;
      const bool y_tick = y1 == y2 && x1 != x2 && near(std::max(x1, x2), p.left) &&
                          y1 >= p.top - 1 && y1 <= p.bottom() + 1;
      if (!x_tick && !y_tick) continue;
      // The label: beneath an x tick, centred on it; left of a y tick and ending there.
      const Element* label = nullptr;
      for (const Element& t : pic.elements) {
        if (t.name != "text") continue;
        const double tx = t.number("x"), ty = t.number("y");
        if (x_tick && t.at("text-anchor") == "middle" && tx == x1 && ty > p.bottom() &&
            ty < p.bottom() + 30) {
          label = &t;
        }
        if (y_tick && t.at("text-anchor") == "end" && tx < p.left && tx > p.left - 20 &&
            std::fabs(ty - y1) < 8) {
          label = &t;
        }
      }
      if (label == nullptr) {
        ADD_FAILURE() << "a tick without a label at " << x1 << "," << y1;
        continue;
      }
      (x_tick ? p.x : p.y).push_back({x_tick ? x1 : y1, parse_number(label->text), label->text});
    }
    std::sort(p.x.begin(), p.x.end(), [](const Tick& a, const Tick& b) { return a.page < b.page; });
    std::sort(p.y.begin(), p.y.end(), [](const Tick& a, const Tick& b) { return a.page > b.page; });
  }
  pic.pv = panels[0];
  pic.scan = panels[1];
  pic.ts = panels[2];
}

Picture read_picture(const std::string& svg) {
  Picture pic;
  try {
    pic.elements = parse_xml(svg);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the picture is not well-formed: " << e.what();
    return pic;
  }
  const Element& root = pic.elements.front();
  EXPECT_EQ(root.name, "svg");
  pic.width = root.number("width");
  pic.height = root.number("height");
  read_axes(pic);
  return pic;
}

// ---- The properties ----------------------------------------------------------------------------

// Every attribute that holds numbers holds finite ones, and the picture has the size it says.
void expect_finite_numbers(const Picture& pic) {
  static const std::regex token(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|[A-Za-z]+)");
  static const std::vector<std::string> numeric = {"x",
                                                   "y",
                                                   "x1",
                                                   "y1",
                                                   "x2",
                                                   "y2",
                                                   "cx",
                                                   "cy",
                                                   "r",
                                                   "width",
                                                   "height",
                                                   "stroke-width",
                                                   "font-size",
                                                   "points",
                                                   "viewBox",
                                                   "transform",
                                                   "stroke-dasharray"};
  for (const Element& e : pic.elements) {
    for (const auto& [key, value] : e.attributes) {
      if (std::find(numeric.begin(), numeric.end(), key) == numeric.end()) continue;
      for (auto it = std::sregex_iterator(value.begin(), value.end(), token);
           it != std::sregex_iterator(); ++it) {
        const std::string word = it->str();
        if (std::isalpha(static_cast<unsigned char>(word[0]))) {
          EXPECT_EQ(word, "rotate") << "<" << e.name << " " << key << "=\"" << value << "\">";
        } else {
          EXPECT_TRUE(std::isfinite(parse_number(word)))
              << "<" << e.name << " " << key << "=\"" << value << "\">";
        }
      }
    }
  }
  EXPECT_TRUE(pic.width > 0 && pic.height > 0);
  EXPECT_EQ(pic.elements.front().at("viewBox"),
            "0 0 " + pic.elements.front().at("width") + " " + pic.elements.front().at("height"));
}

// The labels of one axis are written alike: all with an exponent or none (zero, which needs
// none, aside), so that the axis reads as one scale.
void expect_one_notation(const std::vector<std::string>& labels) {
  std::size_t with_exponent = 0, others = 0;
  for (const std::string& label : labels) {
    if (label == "0") continue;
    (label.find('e') != std::string::npos ? with_exponent : others) += 1;
  }
  EXPECT_TRUE(with_exponent == 0 || others == 0)
      << "labels with and without an exponent: " << testing::PrintToString(labels);
}

// The round number 1, 2 or 5 times a power of ten that step is, to the rounding of the decimal
// labels it is the difference of (a millionth); NaN when it is none.
double round_step(double step) {
  if (!(step > 0) || !std::isfinite(step)) return NAN;
  const double power = std::pow(10, std::floor(std::log10(step)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (std::fabs(step / power - m) < 1e-6 * m) return m * power;
  }
  return NAN;
}

// The ticks of one axis against the finite data it shows (lo and hi; none when lo > hi).
// along: the page extent of the axis, first and last page position.
void expect_axis(const std::vector<Tick>& ticks, double page_first, double page_last, double lo,
                 double hi, const char* axis) {
  SCOPED_TRACE(axis);
  ASSERT_GE(ticks.size(), 3U) << "an axis needs at least three ticks to be read";
  EXPECT_LE(ticks.size(), 12U);
  for (const Tick& tick : ticks) {
    ASSERT_TRUE(std::isfinite(tick.value)) << "the label \"" << tick.label << "\" is no number";
    EXPECT_GE((tick.page - page_first) * (page_last - page_first), -page_tolerance)
        << tick.label << " lies before the axis";
    EXPECT_GE((page_last - tick.page) * (page_last - page_first), -page_tolerance)
        << tick.label << " lies beyond the axis";
  }
  std::vector<std::string> labels;
  for (const Tick& tick : ticks)
    labels.push_back(tick.label);
  expect_one_notation(labels);
  const double step = round_step(ticks[1].value - ticks[0].value);
  ASSERT_FALSE(std::isnan(step)) << "the step from " << ticks[0].label << " to " << ticks[1].label
                                 << " is not 1, 2 or 5 times a power of ten";
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    const Tick& tick = ticks[k];
    if (k > 0) {
      EXPECT_GT(tick.value, ticks[k - 1].value)
          << "labels " << ticks[k - 1].label << " then " << tick.label;
      // Evenly spaced in value (to the rounding of the decimal labels) and on the page.
      EXPECT_NEAR(tick.value - ticks[k - 1].value, step, 1e-6 * step) << tick.label;
    }
    // A multiple of the step, and at the page position its label gives.
    EXPECT_NEAR(tick.value / step, std::round(tick.value / step), 1e-6) << tick.label;
    EXPECT_NEAR(tick.page, Panel::page_of(ticks, tick.value), page_tolerance) << tick.label;
  }
  EXPECT_TRUE(near(ticks.front().page, page_first) && near(ticks.back().page, page_last))
      << "the ticks span the axis from end to end";
  if (lo > hi) return;  // no finite data on this axis
  // The ticks enclose the data (to the rounding of the tick arithmetic, a millionth of a step)
  // and waste no step at either end, unless the data is a single value: one value, or values
  // within a millionth of their size (a few units in the last place of the 32-bit data), which
  // are drawn as one with a margin of a tenth of its size.
  EXPECT_LE(ticks.front().value, lo + 1e-6 * step) << "data from " << lo;
  EXPECT_GE(ticks.back().value, hi - 1e-6 * step) << "data up to " << hi;
  if (hi - lo > 1e-6 * std::max(std::fabs(lo), std::fabs(hi))) {
    EXPECT_GT(ticks.front().value, lo - step) << "data from " << lo;
    EXPECT_LT(ticks.back().value, hi + step) << "data up to " << hi;
  }
}

struct DataPoint {
  double x, y;
};

// A polyline drawn on the panel against the data it should show, vertex by vertex.
void expect_curve(const Picture& pic, const Panel& panel, const std::string& id,
                  const std::vector<DataPoint>& expected) {
  SCOPED_TRACE(id);
  const Element* curve = pic.by_id(id);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->name, "polyline");
  const auto xy = points_of(curve->at("points"));
  ASSERT_EQ(xy.size(), expected.size());
  for (std::size_t k = 0; k < xy.size(); ++k) {
    const auto [x, y] = xy[k];
    EXPECT_TRUE(x >= panel.left - page_tolerance && x <= panel.right() + page_tolerance &&
                y >= panel.top - page_tolerance && y <= panel.bottom() + page_tolerance)
        << "vertex " << k << " at " << x << "," << y << " outside its frame";
    EXPECT_NEAR(x, panel.page_x(expected[k].x), page_tolerance)
        << "vertex " << k << " shows x = " << expected[k].x;
    EXPECT_NEAR(y, panel.page_y(expected[k].y), page_tolerance)
        << "vertex " << k << " shows y = " << expected[k].y;
  }
}

// The loop the work integrates along, modelled here: runs of consecutive finite states (a state
// left out leaves a gap); over each, the knot slopes of the not-a-knot splines of v and of p over
// the state index (the library's, held to tests/reference by the spline tests), and between
// states k and k + 1 the cubic of their values and slopes in t = s - k.
struct ModelRun {
  std::vector<DataPoint> states;
  std::vector<float> dv, dp;
  // The point at s = k + t.
  DataPoint at(std::size_t k, double t) const {
    const auto cubic = [t](double f0, double m0, double f1, double m1) {
      const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
      const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
      return h00 * f0 + h10 * m0 + h01 * f1 + h11 * m1;
    };
    const DataPoint a = states[k], b = states[k + 1];
    return {cubic(a.x, dv[k], b.x, dv[k + 1]), cubic(a.y, dp[k], b.y, dp[k + 1])};
  }
  bool curved(std::size_t k) const {
    return std::isfinite(dv[k]) && std::isfinite(dv[k + 1]) && std::isfinite(dp[k]) &&
           std::isfinite(dp[k + 1]);
  }
};

std::vector<ModelRun> model_runs(const std::vector<float>& v, const std::vector<float>& p) {
  std::vector<ModelRun> runs;
  for (std::size_t k = 0; k < v.size();) {
    if (!std::isfinite(v[k]) || !std::isfinite(p[k])) {
      ++k;
      continue;
    }
    std::vector<float> rv, rp, index;
    for (; k < v.size() && std::isfinite(v[k]) && std::isfinite(p[k]); ++k) {
      index.push_back(static_cast<float>(rv.size()));
      rv.push_back(v[k]);
      rp.push_back(p[k]);
    }
    ModelRun run{{},
                 stirling::splines::spline_derivative(index, rv),
                 stirling::splines::spline_derivative(index, rp)};
    for (std::size_t j = 0; j < rv.size(); ++j)
      run.states.push_back({rv[j], rp[j]});
    runs.push_back(std::move(run));
  }
  return runs;
}

// Adds to the axes the curves' reach between the states, sampled 2000 times a stretch.
void add_reach(const std::vector<ModelRun>& runs, std::vector<double>& xs,
               std::vector<double>& ys) {
  for (const ModelRun& run : runs) {
    for (std::size_t k = 0; k + 1 < run.states.size(); ++k) {
      if (!run.curved(k)) continue;
      for (int i = 1; i < 2000; ++i) {
        const DataPoint q = run.at(k, i / 2000.0);
        xs.push_back(q.x);
        ys.push_back(q.y);
      }
    }
  }
}

// The loop drawn on the panel against the model: one polyline a run ("pv-loop", then
// "pv-loop-2", ...), each passing through its states in order at vertices of its own, and between
// them within a tenth of a unit of the curve (to the hundredths the vertices are printed to), at
// every one of 64 places a stretch.
void expect_loop(const Picture& pic, const Panel& panel, const std::string& id,
                 const std::vector<ModelRun>& runs) {
  SCOPED_TRACE(id);
  if (runs.empty()) {  // no finite state: the legend's loop is there, empty
    const Element* curve = pic.by_id(id);
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(points_of(curve->at("points")).empty());
    return;
  }
  for (std::size_t r = 0; r <= runs.size(); ++r) {
    const std::string name = r == 0 ? id : id + "-" + std::to_string(r + 1);
    const Element* curve = pic.by_id(name);
    if (r == runs.size()) {
      EXPECT_EQ(curve, nullptr) << name << " beyond the runs of finite states";
      break;
    }
    ASSERT_NE(curve, nullptr) << name;
    ASSERT_EQ(curve->name, "polyline");
    const auto xy = points_of(curve->at("points"));
    const ModelRun& run = runs[r];
    // Each state at a vertex, in order: the earliest places that allow it and the latest. They
    // differ only where the curve comes back to a state (a cycle that stands still there): the
    // stretch between two states then lies within the earliest place of the one and the latest
    // of the other.
    const auto at_state = [&](std::size_t k, const DataPoint& q) {
      return near(xy[k].first, panel.page_x(q.x), page_tolerance) &&
             near(xy[k].second, panel.page_y(q.y), page_tolerance);
    };
    const std::size_t n = run.states.size();
    std::vector<std::size_t> earliest(n), latest(n);
    for (std::size_t j = 0, from = 0; j < n; ++j) {
      std::size_t k = from;
      while (k < xy.size() && !at_state(k, run.states[j]))
        ++k;
      ASSERT_LT(k, xy.size()) << "state " << j << " is no vertex, in order";
      earliest[j] = k;
      from = k + 1;
    }
    for (std::size_t j = n, to = xy.size(); j-- > 0;) {
      std::size_t k = to;
      while (k > 0 && !at_state(k - 1, run.states[j]))
        --k;
      ASSERT_GT(k, 0U) << "state " << j << " is no vertex, in order";
      latest[j] = k - 1;
      to = k - 1;
    }
    // It begins at its first state and ends at its last.
    EXPECT_EQ(earliest.front(), 0U);
    EXPECT_EQ(latest.back(), xy.size() - 1);
    for (const auto& [x, y] : xy) {
      EXPECT_TRUE(x >= panel.left - page_tolerance && x <= panel.right() + page_tolerance &&
                  y >= panel.top - page_tolerance && y <= panel.bottom() + page_tolerance)
          << "vertex at " << x << "," << y << " outside its frame";
    }
    for (std::size_t k = 0; k + 1 < run.states.size(); ++k) {
      if (!run.curved(k)) continue;
      double worst = 0;
      for (int i = 1; i < 64; ++i) {
        const DataPoint q = run.at(k, i / 64.0);
        const double x = panel.page_x(q.x), y = panel.page_y(q.y);
        double nearest = INFINITY;
        for (std::size_t j = earliest[k]; j < latest[k + 1]; ++j) {
          const double ax = xy[j].first, ay = xy[j].second;
          const double bx = xy[j + 1].first - ax, by = xy[j + 1].second - ay;
          const double length2 = bx * bx + by * by;
          const double u =
              length2 == 0 ? 0 : std::clamp(((x - ax) * bx + (y - ay) * by) / length2, 0.0, 1.0);
          nearest = std::min(nearest, std::hypot(ax + u * bx - x, ay + u * by - y));
        }
        worst = std::max(worst, nearest);
      }
      EXPECT_LE(worst, 0.1 + page_tolerance) << "stretch " << k << " departs from its curve";
    }
  }
}

// Each arrowhead has its tip halfway along a segment of the loop and points from the segment's
// first state towards its second.
void expect_arrowheads(const Picture& pic) {
  std::vector<std::vector<std::pair<double, double>>> runs;
  for (std::size_t r = 1;; ++r) {
    const Element* e = pic.by_id(r == 1 ? "pv-loop" : "pv-loop-" + std::to_string(r));
    if (e == nullptr) break;
    runs.push_back(points_of(e->at("points")));
  }
  std::size_t arrows = 0;
  for (const Element& e : pic.elements) {
    if (e.name != "polygon") continue;
    ++arrows;
    const auto corners = points_of(e.at("points"));
    ASSERT_EQ(corners.size(), 3U);
    const auto [tip_x, tip_y] = corners[0];
    SCOPED_TRACE(testing::Message() << "arrowhead at " << tip_x << "," << tip_y);
    // From the middle of its base to its tip; the head is 13 units long, its corners printed to
    // hundredths, so its direction is good to a thousandth of a radian.
    const double ax = tip_x - (corners[1].first + corners[2].first) / 2;
    const double ay = tip_y - (corners[1].second + corners[2].second) / 2;
    bool along = false;
    for (const auto& loop : runs) {
      for (std::size_t k = 1; k < loop.size() && !along; ++k) {
        // Its tip is a vertex of the curve, and it points the way the curve runs there.
        if (!near(loop[k].first, tip_x, 0.011) || !near(loop[k].second, tip_y, 0.011)) continue;
        // From a vertex before it: the nearest a unit or more away, or one nearer (the first
        // state of its stretch, when all of the stretch before it is nearer).
        for (std::size_t j = k; j-- > 0 && !along;) {
          const double sx = loop[k].first - loop[j].first;
          const double sy = loop[k].second - loop[j].second;
          const double length = std::hypot(sx, sy);
          if (length != 0) {
            // The chord's own direction, from vertices printed to hundredths, is good to within
            // about 0.014 / length radians: the cosine bound widens for a short one.
            const double cosine = (ax * sx + ay * sy) / (std::hypot(ax, ay) * length);
            const double slack = std::min(1.0, 0.002 + 0.02 / length);
            along = cosine > std::cos(std::asin(slack)) - 1e-4;
          }
          if (length >= 1 + page_tolerance) break;  // a unit away as printed, or nearly
        }
      }
    }
    EXPECT_TRUE(along) << "the tip is on no vertex of the loop it points along";
    EXPECT_TRUE(tip_x >= pic.pv.left && tip_x <= pic.pv.right() && tip_y >= pic.pv.top &&
                tip_y <= pic.pv.bottom());
  }
  // A loop that moves at all shows which way it runs.
  bool moves = false;
  for (const auto& loop : runs)
    for (std::size_t k = 0; k + 1 < loop.size(); ++k)
      moves = moves || std::hypot(loop[k + 1].first - loop[k].first,
                                  loop[k + 1].second - loop[k].second) > 1;
  if (moves) {
    EXPECT_GE(arrows, 1U) << "a moving loop without an arrowhead";
  }
}

// The extent of a text on the page, reckoned from the advances of DejaVu Sans, the face a
// Debian system draws sans-serif with: digits 0.636 of the size, 'e' 0.615, '+' 0.838, '-'
// 0.361, '.' and ' ' 0.318; any other letter at most 0.7 but the widest (M, W, m, w: about 0.99)
// and a character beyond ASCII 1; bold about a tenth wider. From its baseline it rises 0.8 of
// its size and descends 0.25; a quarter turn against the clock swaps the two directions.
struct Extent {
  double x0, x1, y0, y1;
};
Extent extent_of(const Element& e) {
  const double size = e.number("font-size"), x = e.number("x"), y = e.number("y");
  double em = 0;
  for (const char ch : e.text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of UTF-8
    em += std::isdigit(c)                                                            ? 0.636
          : c == 'e'                                                                 ? 0.615
          : c == '+'                                                                 ? 0.838
          : c == '-'                                                                 ? 0.361
          : c == '.' || c == ' '                                                     ? 0.318
          : c >= 0x80 || std::string_view("MWmw").find(ch) != std::string_view::npos ? 1.0
                                                                                     : 0.7;
  }
  const double length = em * size * (e.at("font-weight") == "bold" ? 1.1 : 1.0);
  const std::string anchor = e.at("text-anchor");
  const double before = anchor == "end" ? length : anchor == "middle" ? length / 2 : 0;
  if (e.at("transform").empty())
    return {x - before, x - before + length, y - 0.8 * size, y + 0.25 * size};
  EXPECT_EQ(e.at("transform"), "rotate(-90.00 " + e.at("x") + " " + e.at("y") + ")");
  // Read upwards about (x, y): along the page upwards, its letters rising to the left of x.
  return {x - 0.8 * size, x + 0.25 * size, y - (length - before), y + before};
}

bool overlap(const Extent& a, const Extent& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool inside(const Extent& a, const Panel& f) {
  return a.x0 >= f.left && a.x1 <= f.right() && a.y0 >= f.top && a.y1 <= f.bottom();
}

// The label of state 1, or null.
const Element* state_1_label(const Picture& pic) {
  for (const Element& e : pic.elements) {
    if (e.name == "text" && e.text == "state 1" && e.at("id").empty()) return &e;
  }
  return nullptr;
}

// The legend box hides what lies under it: it stands in the corner of the p-v frame, at the
// insets it has, where it covers the fewest vertices of the two loops. Among corners that cover
// as few, it takes the first of the upper right, the upper left, the lower right and the lower
// left that leaves the label of state 1 room beside its state: so an earlier corner that covers
// no more is passed over only where that label, as drawn, would lie under it. Returns its extent.
Extent expect_legend_placed(const Picture& pic,
                            const std::vector<std::pair<double, double>>& states,
                            bool& covers_a_state) {
  const Element* box = nullptr;
  for (const Element& e : pic.elements) {
    if (e.name == "rect" && e.at("stroke") == "#bbb") box = &e;
  }
  if (box == nullptr) {
    ADD_FAILURE() << "no legend";
    return {};
  }
  const double x = box->number("x"), y = box->number("y"), w = box->number("width"),
               h = box->number("height");
  const Panel& f = pic.pv;
  const Extent legend{x, x + w, y, y + h};
  EXPECT_TRUE(inside(legend, f)) << "the legend leaves its frame";
  const double inset_x = std::min(x - f.left, f.right() - x - w);
  const double inset_y = std::min(y - f.top, f.bottom() - y - h);
  // The vertices under a box at (cx, cy), counting those on its edge (to the printing of the
  // coordinates) only when `edges` is set.
  const auto covered = [&](double cx, double cy, bool edges) {
    const double margin = edges ? page_tolerance : -page_tolerance;
    return std::count_if(states.begin(), states.end(), [&](const auto& q) {
      return q.first >= cx - margin && q.first <= cx + w + margin && q.second >= cy - margin &&
             q.second <= cy + h + margin;
    });
  };
  const double left = f.left + inset_x, right = f.right() - inset_x - w;
  const double top = f.top + inset_y, bottom = f.bottom() - inset_y - h;
  const std::pair<double, double> corners[] = {
      {right, top}, {left, top}, {right, bottom}, {left, bottom}};
  for (const auto& [cx, cy] : corners) {
    EXPECT_LE(covered(x, y, false), covered(cx, cy, true))
        << "the corner at " << cx << "," << cy << " hides fewer states";
  }
  const Element* label = state_1_label(pic);
  const bool counted = covered(x, y, false) == covered(x, y, true);
  for (const auto& [cx, cy] : corners) {
    if (near(cx, x) && near(cy, y)) break;  // the corners after the legend's own
    // An earlier corner that covers no more states (counted without doubt, no vertex on an
    // edge) stands where the label of state 1 lies.
    if (!counted || covered(cx, cy, false) != covered(cx, cy, true) ||
        covered(cx, cy, false) > covered(x, y, false)) {
      continue;
    }
    EXPECT_TRUE(label != nullptr && overlap(extent_of(*label), {cx, cx + w, cy, cy + h}))
        << "the corner at " << cx << "," << cy << " comes first and hides no more states";
  }
  covers_a_state = covered(x, y, false) > 0;
  return legend;
}

// Whether anything drawn on the p-v panel lies under the extent: a stretch of a loop (any of
// its runs), a dot or ring, an arrowhead (by the box around its corners).
bool covers_drawn(const Picture& pic, const Extent& b,
                  std::initializer_list<std::string_view> loops = {"pv-loop", "best-loop"}) {
  const auto crossed = [&](std::pair<double, double> p, std::pair<double, double> q) {
    // The segment clipped to each side of the extent in turn: something is left if it crosses.
    double t0 = 0, t1 = 1;
    const double dx = q.first - p.first, dy = q.second - p.second;
    const std::pair<double, double> sides[] = {
        {-dx, p.first - b.x0}, {dx, b.x1 - p.first}, {-dy, p.second - b.y0}, {dy, b.y1 - p.second}};
    for (const auto& [along, room] : sides) {
      if (along == 0) {
        if (room < 0) return false;
        continue;
      }
      const double t = room / along;
      if (along < 0) t0 = std::max(t0, t);
      if (along > 0) t1 = std::min(t1, t);
      if (t0 > t1) return false;
    }
    return true;
  };
  for (const Element& e : pic.elements) {
    const std::string id = e.name == "polyline" ? e.at("id") : "";
    if (std::any_of(loops.begin(), loops.end(),
                    [&](std::string_view loop) { return id.starts_with(loop); })) {
      const auto xy = points_of(e.at("points"));
      for (std::size_t k = 0; k + 1 < xy.size(); ++k)
        if (crossed(xy[k], xy[k + 1])) return true;
    } else if (e.name == "circle") {
      const double cx = e.number("cx"), cy = e.number("cy");
      const double r = e.number("r") + e.number("stroke-width") / 2;
      if (cx >= pic.pv.left && cx <= pic.pv.right() && overlap(b, {cx - r, cx + r, cy - r, cy + r}))
        return true;
    } else if (e.name == "polygon") {
      const auto corners = points_of(e.at("points"));
      Extent box{INFINITY, -INFINITY, INFINITY, -INFINITY};
      for (const auto& [x, y] : corners)
        box = {std::min(box.x0, x), std::max(box.x1, x), std::min(box.y0, y), std::max(box.y1, y)};
      if (overlap(b, box)) return true;
    }
  }
  return false;
}

// Whether a text's extent keeps clear of a circle's square, its stroke included, and stands
// within `reach` of its centre (the distance from the centre to the nearest point of the text).
void expect_beside(const Element& text, const Element& circle, double reach) {
  const Extent a = extent_of(text);
  const double cx = circle.number("cx"), cy = circle.number("cy");
  const double r = circle.number("r") + circle.number("stroke-width") / 2;
  EXPECT_FALSE(overlap(a, {cx - r, cx + r, cy - r, cy + r}))
      << "\"" << text.text << "\" covers the circle at " << cx << "," << cy;
  const double dx = std::max({a.x0 - cx, 0.0, cx - a.x1}),
               dy = std::max({a.y0 - cy, 0.0, cy - a.y1});
  EXPECT_LE(std::hypot(dx, dy), reach)
      << "\"" << text.text << "\" stands away from the circle at " << cx << "," << cy;
}

// Every text stays on the page and clear of every other text; the label of the best shift
// stays inside its frame, beside the ring of the best shift; that of state 1 inside its frame,
// beside the ring of state 1 and clear of the legend, unless the legend cannot help covering
// states.
void expect_texts_placed(const Picture& pic, const std::vector<std::pair<double, double>>& states) {
  bool crowded = false;
  const Extent legend = expect_legend_placed(pic, states, crowded);
  std::vector<const Element*> texts;
  for (const Element& e : pic.elements) {
    if (e.name == "text") texts.push_back(&e);
  }
  for (const Element* e : texts) {
    const Extent a = extent_of(*e);
    EXPECT_TRUE(a.x0 >= 0 && a.x1 <= pic.width && a.y0 >= 0 && a.y1 <= pic.height)
        << "\"" << e->text << "\" spans " << a.x0 << ".." << a.x1 << " by " << a.y0 << ".." << a.y1;
  }
  if (const Element* label = state_1_label(pic)) {
    const Extent a = extent_of(*label);
    EXPECT_TRUE(inside(a, pic.pv)) << "the label of state 1 leaves its frame";
    EXPECT_TRUE(crowded || !overlap(a, legend)) << "the label of state 1 lies under the legend";
    // Clear of everything drawn where it can be, at up to 64 by 48 units from its state; else
    // beside it as the legend alone allows.
    for (const Element& e : pic.elements) {
      if (e.name == "circle" && e.at("fill") == "white" && e.at("id").empty()) {
        expect_beside(*label, e, 80);
      }
    }
    // It keeps to the upper right of its state where there is room: it stands to the left only
    // where its mirror image to the right would leave the frame, run under the legend or cover
    // something drawn, and below only where its mirror image above would. The mirror images are
    // made larger than the label by what a layout may reserve beyond the face's advances (a whole
    // size a character) and by the offsets above and below, which differ by a descent.
    const auto roomy = [&](const Extent& b) {
      return inside(b, pic.pv) && !overlap(b, legend) && !covers_drawn(pic, b);
    };
    const Element* as_read = pic.by_id("pv-loop");
    const auto loop = as_read ? points_of(as_read->at("points")) : decltype(points_of("")){};
    ASSERT_FALSE(loop.empty()) << "a label of state 1 without a state 1";
    const double sx = loop.front().first, sy = loop.front().second;
    const double size = label->number("font-size");
    const double reserve = size * static_cast<double>(label->text.size()) - (a.x1 - a.x0);
    if (a.x1 <= sx) {
      EXPECT_FALSE(roomy({2 * sx - a.x1, 2 * sx - a.x0 + reserve, a.y0, a.y1}))
          << "the label of state 1 stands to its left with room to its right";
    }
    if (a.y0 >= sy) {
      const Extent right_way{a.x0 - reserve, a.x1 + reserve, 2 * sy - a.y1 - 0.3 * size,
                             2 * sy - a.y0 + 0.3 * size};
      EXPECT_FALSE(roomy(right_way)) << "the label of state 1 stands below it with room above";
    }
  }
  const auto in_legend = [](const Element* e) {
    return e->text == "as read" || e->text.starts_with("shifted by") || e->text == "heat taken in";
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      const Element *a = texts[i], *b = texts[j];
      if (crowded &&
          ((a->text == "state 1" && in_legend(b)) || (b->text == "state 1" && in_legend(a)))) {
        continue;
      }
      EXPECT_FALSE(overlap(extent_of(*a), extent_of(*b)))
          << "\"" << a->text << "\" runs into \"" << b->text << "\"";
    }
  }
  if (const Element* best = pic.by_id("best-label")) {
    const Extent a = extent_of(*best);
    EXPECT_TRUE(inside(a, pic.scan)) << "the label of the best shift leaves its frame: " << a.x0
                                     << ".." << a.x1 << " by " << a.y0 << ".." << a.y1;
    if (const Element* ring = pic.by_id("best-shift")) expect_beside(*best, *ring, 20);
  }
}

// The text element whose text is s, or null.
const Element* text_element(const Picture& pic, const std::string& s) {
  for (const Element& e : pic.elements) {
    if (e.name == "text" && e.text == s) return &e;
  }
  return nullptr;
}

// Titles and axis labels centred on what they name: the title and the line under it on the
// page, each panel's title over its frame, each axis label along its axis; a panel title above
// its frame and an axis label of the bottom beneath the frame's tick labels.
void expect_centred(const Picture& pic) {
  const auto centred_at = [](const Element* e, double x, const char* what) {
    ASSERT_NE(e, nullptr) << what;
    EXPECT_EQ(e->at("text-anchor"), "middle") << what;
    EXPECT_NEAR(e->number("x"), x, page_tolerance) << what << " is off centre";
  };
  for (const char* id : {"title", "left-out"}) {
    if (pic.by_id(id) != nullptr) centred_at(pic.by_id(id), pic.width / 2, id);
  }
  const struct {
    const Panel& panel;
    const char *title, *x_label, *y_label;
  } panels[] = {
      {pic.pv, "The cycle in the p\u2013v plane", "specific volume v (m\u00b3/kg)",
       "pressure p (kPa)"},
      {pic.scan, "Work against phase shift", "shift n (states)", "work W (kJ/kg)"},
      {pic.ts, "The cycle in the T\u2013s plane",
       "specific entropy s \u2212 s\u2081 (kJ/(kg\u00b7K))", "temperature T (K)"},
  };
  for (const auto& p : panels) {
    SCOPED_TRACE(p.title);
    const Element* title = text_element(pic, p.title);
    centred_at(title, p.panel.left + p.panel.width / 2, "the panel's title");
    const Extent t = extent_of(*title);
    EXPECT_TRUE(t.y1 <= p.panel.top && t.y1 > p.panel.top - 20) << "the title stands off its frame";
    const Element* x_label = text_element(pic, p.x_label);
    centred_at(x_label, p.panel.left + p.panel.width / 2, p.x_label);
    const Extent x = extent_of(*x_label);
    for (const Tick& tick : p.panel.x) {
      EXPECT_GT(x.y0, p.panel.bottom() + 5 + 0.8 * 12) << "beneath the tick " << tick.label;
    }
    const Element* y_label = text_element(pic, p.y_label);
    ASSERT_NE(y_label, nullptr) << p.y_label;
    EXPECT_EQ(y_label->at("text-anchor"), "middle");
    EXPECT_NEAR(y_label->number("y"), p.panel.top + p.panel.height / 2, page_tolerance)
        << p.y_label << " is off centre";
    EXPECT_LT(extent_of(*y_label).x1, p.panel.left) << p.y_label;
  }
}

// Everything drawn can be seen: every stroke has a width, every text a size that reads (10
// units, a small print at the picture's size); the three panels are alike in size, the p-v and
// the scan panel side by side, their tops level, and the T-s panel under the p-v one; and every
// tick of any axis has its grid line across the frame.
void expect_visible(const Picture& pic) {
  for (const Element& e : pic.elements) {
    if (!e.at("stroke").empty() && e.at("stroke") != "none") {
      EXPECT_GT(e.number("stroke-width"), 0)
          << "an invisible <" << e.name << "> of stroke " << e.at("stroke");
    }
    if (e.name == "text") {
      EXPECT_GE(e.number("font-size"), 10) << e.text;
    }
  }
  EXPECT_EQ(pic.pv.width, pic.scan.width);
  EXPECT_EQ(pic.pv.height, pic.scan.height);
  EXPECT_EQ(pic.pv.top, pic.scan.top) << "the panels' tops are not level";
  EXPECT_LT(pic.pv.right(), pic.scan.left);
  EXPECT_EQ(pic.ts.width, pic.pv.width);
  EXPECT_EQ(pic.ts.height, pic.pv.height);
  EXPECT_EQ(pic.ts.left, pic.pv.left) << "the T-s panel stands under the p-v panel";
  // Room between them for the p-v panel's tick labels, its axis label and the T-s title.
  EXPECT_GT(pic.ts.top, pic.pv.bottom() + 60);
  for (const Panel* panel : {&pic.pv, &pic.scan, &pic.ts}) {
    const Panel& f = *panel;
    const auto grid_line = [&](bool vertical, double at) {
      return std::any_of(pic.elements.begin(), pic.elements.end(), [&](const Element& e) {
        if (e.name != "line") return false;
        const double x1 = e.number("x1"), y1 = e.number("y1"), x2 = e.number("x2"),
                     y2 = e.number("y2");
        return vertical ? x1 == at && x2 == at && near(std::min(y1, y2), f.top) &&
                              near(std::max(y1, y2), f.bottom())
                        : y1 == at && y2 == at && near(std::min(x1, x2), f.left) &&
                              near(std::max(x1, x2), f.right());
      });
    };
    for (const Tick& tick : f.x) {
      EXPECT_TRUE(grid_line(true, tick.page)) << "no grid line at " << tick.label;
    }
    for (const Tick& tick : f.y) {
      EXPECT_TRUE(grid_line(false, tick.page)) << "no grid line at " << tick.label;
    }
  }
}

// Every state marked by a dot of its loop's colour, state 1 ringed over it, every shift of the
// scan by a dot of its curve's colour and the best one ringed; the legend's entries each a
// sample of the line it names, beside its label, inside the legend's box; and the dotted zero
// line of the scan where the work axis runs from below zero to above it.
void expect_marks(const Picture& pic) {
  const auto dots = [&](const std::string& id, double& radius) {
    const Element* curve = pic.by_id(id);
    std::vector<std::pair<double, double>> at;
    radius = 0;
    if (curve == nullptr) return at;
    for (const Element& e : pic.elements) {
      if (e.name == "circle" && e.at("fill") == curve->at("stroke") && e.at("id").empty()) {
        at.emplace_back(e.number("cx"), e.number("cy"));
        radius = std::max(radius, e.number("r"));
      }
    }
    std::sort(at.begin(), at.end());
    auto vertices = points_of(curve->at("points"));
    // Of the p-v loop, its runs after a gap too.
    for (std::size_t r = 2; id == std::string("pv-loop"); ++r) {
      const Element* more = pic.by_id("pv-loop-" + std::to_string(r));
      if (more == nullptr) break;
      const auto xy = points_of(more->at("points"));
      vertices.insert(vertices.end(), xy.begin(), xy.end());
    }
    std::sort(vertices.begin(), vertices.end());
    // Every dot stands at a vertex; of a curve between its dots (the loop), the dots are some.
    EXPECT_TRUE(std::includes(vertices.begin(), vertices.end(), at.begin(), at.end()))
        << "the dots of " << id << " are not at its vertices";
    if (id != std::string("pv-loop")) {
      EXPECT_EQ(at, vertices) << "the dots of " << id << " are not its vertices";
    }
    return at;
  };
  double state_dot = 0, shift_dot = 0;
  dots("pv-loop", state_dot);
  dots("work-curve", shift_dot);

  std::vector<const Element*> rings;
  for (const Element& e : pic.elements) {
    if (e.name == "circle" && e.at("fill") == "white" && e.at("id").empty()) rings.push_back(&e);
  }
  const Element* loop = pic.by_id("pv-loop");
  const auto vertices = loop ? points_of(loop->at("points")) : decltype(points_of("")){};
  if (vertices.empty()) {
    EXPECT_TRUE(rings.empty());
  } else {
    ASSERT_EQ(rings.size(), 1U) << "state 1 is ringed once";
    EXPECT_EQ(rings[0]->number("cx"), vertices.front().first);
    EXPECT_EQ(rings[0]->number("cy"), vertices.front().second);
    EXPECT_GT(rings[0]->number("r"), state_dot) << "the ring hides in its dot";
    EXPECT_GT(rings[0] - pic.elements.data(), loop - pic.elements.data()) << "drawn under the loop";
  }
  if (const Element* best = pic.by_id("best-shift")) {
    EXPECT_EQ(best->at("fill"), "none");
    EXPECT_GT(best->number("r"), shift_dot + best->number("stroke-width") / 2)
        << "the ring of the best shift hides in its dot";
  }

  // The legend's entries.
  const Element* box = nullptr;
  for (const Element& e : pic.elements) {
    if (e.name == "rect" && e.at("stroke") == "#bbb") box = &e;
  }
  if (box != nullptr) {
    const Extent legend{box->number("x"), box->number("x") + box->number("width"), box->number("y"),
                        box->number("y") + box->number("height")};
    const auto within = [&](const Extent& a) {
      return a.x0 >= legend.x0 && a.x1 <= legend.x1 && a.y0 >= legend.y0 && a.y1 <= legend.y1;
    };
    for (const Element& text : pic.elements) {
      if (text.name != "text" || (text.text != "as read" && !text.text.starts_with("shifted by") &&
                                  text.text != "heat taken in"))
        continue;
      SCOPED_TRACE(text.text);
      const Extent a = extent_of(text);
      EXPECT_TRUE(within(a)) << "the label leaves the legend";
      const Element* curve = pic.by_id(text.text == "as read"         ? "pv-loop"
                                       : text.text == "heat taken in" ? "pv-heat-in-1"
                                                                      : "best-loop");
      ASSERT_NE(curve, nullptr);
      const Element* sample = nullptr;
      for (const Element& e : pic.elements) {
        if (e.name == "line" && e.number("y1") == e.number("y2") && e.number("y1") > a.y0 &&
            e.number("y1") < a.y1 &&
            within({e.number("x1"), e.number("x2"), e.number("y1"), e.number("y2")})) {
          sample = &e;
        }
      }
      ASSERT_NE(sample, nullptr) << "no sample line level with the label";
      EXPECT_LT(sample->number("x2"), a.x0) << "the sample runs into its label";
      for (const char* key : {"stroke", "stroke-width", "stroke-dasharray"}) {
        EXPECT_EQ(sample->at(key), curve->at(key)) << key;
      }
    }
  }

  // The zero line of the scan.
  const Element* zero = nullptr;
  for (const Element& e : pic.elements) {
    if (e.name == "line" && e.at("stroke-dasharray") == "2 3") zero = &e;
  }
  const bool crosses = pic.scan.y.front().value < 0 && pic.scan.y.back().value > 0;
  EXPECT_EQ(zero != nullptr, crosses) << "a zero line where the work axis crosses zero, only there";
  if (zero != nullptr) {
    EXPECT_NEAR(zero->number("y1"), pic.scan.page_y(0), page_tolerance);
    EXPECT_NEAR(zero->number("y2"), pic.scan.page_y(0), page_tolerance);
    EXPECT_NEAR(zero->number("x1"), pic.scan.left, page_tolerance);
    EXPECT_NEAR(zero->number("x2"), pic.scan.right(), page_tolerance);
  }
}

// The data an axis shows: its finite values, least and greatest (lo > hi when there are none).
struct AxisData {
  std::vector<double> values;
  double lo() const { return values.empty() ? 1 : *std::min_element(values.begin(), values.end()); }
  double hi() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

bool finite(float a, float b) {
  return std::isfinite(a) && std::isfinite(b);
}

// The entropy of a state relative to state 1 for air, kJ/(kg K), from its formula
// s = c_v ln(t/t1) - R ln(rho/rho1) with c_v = R/(gamma - 1), gamma = 1.4, in double and rounded
// once.
float entropy(float t, float rho, float t1, float rho1) {
  const double r = stirling::equation_of_state::gas_constant;
  const double cv = static_cast<float>(r / (1.4 - 1));
  return static_cast<float>(cv * std::log(double{t} / t1) - r * std::log(double{rho} / rho1));
}

// The entropies of the states relative to state 1, as the T-s panel shows them.
std::vector<float> entropies(const Study& s) {
  std::vector<float> sv(s.t.size());
  for (std::size_t k = 0; k < s.t.size(); ++k)
    sv[k] = entropy(s.t[k], s.rho[k], s.t[0], s.rho[0]);
  return sv;
}

// The T-s panel: the finite states (s, T) as a loop drawn as the p-v loop is, the curve of the
// splines of s and T over the state index (a gap where a state is left out); every state marked
// by a dot of the loop's colour, state 1 ringed and labelled beside its ring inside the frame.
void expect_ts_panel(const Picture& pic, const Study& s) {
  SCOPED_TRACE("the T-s panel");
  AxisData s_axis, t_axis;
  const std::vector<float> sv = entropies(s);
  std::vector<DataPoint> states;
  for (std::size_t k = 0; k < s.t.size(); ++k) {
    if (!finite(sv[k], s.t[k])) continue;
    states.push_back({sv[k], s.t[k]});
    s_axis.values.push_back(sv[k]);
    t_axis.values.push_back(s.t[k]);
  }
  const std::vector<ModelRun> runs = model_runs(sv, s.t);
  add_reach(runs, s_axis.values, t_axis.values);
  expect_axis(pic.ts.x, pic.ts.left, pic.ts.right(), s_axis.lo(), s_axis.hi(), "s axis");
  expect_axis(pic.ts.y, pic.ts.bottom(), pic.ts.top, t_axis.lo(), t_axis.hi(), "T axis");
  if (testing::Test::HasFatalFailure()) return;
  expect_loop(pic, pic.ts, "ts-loop", runs);
  const Element* curve = pic.by_id("ts-loop");
  ASSERT_NE(curve, nullptr);
  double dot_radius = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const Element* dot = pic.by_id("ts-state-" + std::to_string(k + 1));
    ASSERT_NE(dot, nullptr) << "no dot at state " << k + 1;
    EXPECT_EQ(dot->at("fill"), curve->at("stroke"));
    EXPECT_NEAR(dot->number("cx"), pic.ts.page_x(states[k].x), page_tolerance);
    EXPECT_NEAR(dot->number("cy"), pic.ts.page_y(states[k].y), page_tolerance);
    dot_radius = dot->number("r");
  }
  EXPECT_EQ(pic.by_id("ts-state-" + std::to_string(states.size() + 1)), nullptr);
  const Element* ring = pic.by_id("ts-start");
  const Element* label = pic.by_id("ts-state-1-label");
  if (states.empty()) {
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(label, nullptr);
    return;
  }
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->at("fill"), "white");
  EXPECT_NEAR(ring->number("cx"), pic.ts.page_x(states.front().x), page_tolerance);
  EXPECT_NEAR(ring->number("cy"), pic.ts.page_y(states.front().y), page_tolerance);
  EXPECT_GT(ring->number("r"), dot_radius) << "the ring hides in its dot";
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "state 1");
  const Extent a = extent_of(*label);
  EXPECT_TRUE(inside(a, pic.ts)) << "the label of state 1 leaves its frame";
  // Beside its ring, or farther (up to 64 by 48 units) only to keep clear of what is drawn.
  expect_beside(*label, *ring, 80);
  const double cx = ring->number("cx"), cy = ring->number("cy");
  const double dx = std::max({a.x0 - cx, 0.0, cx - a.x1}),
               dy = std::max({a.y0 - cy, 0.0, cy - a.y1});
  if (std::hypot(dx, dy) > 12) {
    EXPECT_FALSE(covers_drawn(pic, a, {"ts-loop"})) << "moved away, yet over what is drawn";
  }
}

// The distance from the point q to the segment from a to b, on the page.
double distance_to_segment(std::pair<double, double> q, std::pair<double, double> a,
                           std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double length2 = dx * dx + dy * dy;
  const double u =
      length2 == 0
          ? 0
          : std::clamp(((q.first - a.first) * dx + (q.second - a.second) * dy) / length2, 0.0, 1.0);
  return std::hypot(q.first - (a.first + u * dx), q.second - (a.second + u * dy));
}

// The bands of heat taken in under both loops: each runs along its loop (within the tenth of a
// unit the loop keeps to its curve), in one style, under it; the two loops have as many; and
// where every state is finite, a state inside a band (a vertex of it that is no end of it) is
// one where the heat integrand c_v dT/di + p dv/di is not below zero, and a state outside every
// band one where it is not above zero, to a millionth of its largest size. The integrand is
// formed here from its formula, with the slopes of the splines of T and v over the state index.
void expect_heat_bands(const Picture& pic, const Study& s) {
  const std::size_t n = s.t.size();
  std::vector<float> index(n), v(n), p(n);
  bool all_finite = true;
  for (std::size_t k = 0; k < n; ++k) {
    index[k] = static_cast<float>(k);
    v[k] = volume(s.rho[k]);
    p[k] = pressure(s.t[k], s.rho[k]);
    all_finite = all_finite && finite(v[k], p[k]) && std::isfinite(s.t[k]);
  }
  std::vector<double> h(n);
  double largest = 0;
  if (all_finite) {
    const std::vector<float> tp = stirling::splines::spline_derivative(index, s.t);
    const std::vector<float> vp = stirling::splines::spline_derivative(index, v);
    const double cv = static_cast<float>(stirling::equation_of_state::gas_constant / (1.4 - 1));
    for (std::size_t k = 0; k < n; ++k) {
      h[k] = cv * tp[k] + static_cast<float>(double{p[k]} * vp[k]);
      largest = std::max(largest, std::fabs(h[k]));
    }
  }
  const std::vector<float> sv = entropies(s);
  std::size_t bands_of_pv = 0;
  for (const char* loop_id : {"pv-loop", "ts-loop"}) {
    SCOPED_TRACE(loop_id);
    const bool pv = loop_id == std::string("pv-loop");
    const Panel& panel = pv ? pic.pv : pic.ts;
    const Element* loop = pic.by_id(loop_id);
    if (loop == nullptr) continue;
    // The vertices of every run of the loop, and those of its first.
    std::vector<std::vector<std::pair<double, double>>> runs;
    for (std::size_t r = 1;; ++r) {
      std::string id = loop_id;
      if (r > 1) id.append("-").append(std::to_string(r));
      const Element* e = pic.by_id(id);
      if (e == nullptr) break;
      runs.push_back(points_of(e->at("points")));
    }
    const auto& vertices = runs.front();
    // The states where every one is finite (the loop one run), each at a vertex in order: at
    // the earliest places that allow it or the latest, or between (where the curve passes a
    // state twice, as where it turns back, either may be the state's own).
    const bool judged = all_finite && runs.size() == 1 && std::isfinite(sv[0]);
    std::vector<std::pair<double, double>> state_place(judged ? n : 0);
    for (std::size_t k = 0; k < state_place.size(); ++k)
      state_place[k] = pv ? std::pair{panel.page_x(v[k]), panel.page_y(p[k])}
                          : std::pair{panel.page_x(sv[k]), panel.page_y(s.t[k])};
    const auto at_state = [&](std::size_t j, std::size_t k) {
      return near(vertices[j].first, state_place[k].first) &&
             near(vertices[j].second, state_place[k].second);
    };
    std::vector<std::size_t> earliest(state_place.size()), latest(state_place.size());
    for (std::size_t k = 0, from = 0; k < state_place.size(); ++k) {
      std::size_t j = from;
      while (j < vertices.size() && !at_state(j, k))
        ++j;
      ASSERT_LT(j, vertices.size()) << "state " << k + 1 << " is no vertex, in order";
      earliest[k] = j;
      from = j + 1;
    }
    for (std::size_t k = state_place.size(), to = vertices.size(); k-- > 0;) {
      std::size_t j = to;
      while (j > 0 && !at_state(j - 1, k))
        --j;
      ASSERT_GT(j, 0U) << "state " << k + 1 << " is no vertex, in order";
      latest[k] = j - 1;
      to = j - 1;
    }
    // 1 for a state inside a band, -1 for one at a band's end (a root at a state), 0 else.
    std::vector<int> inside_band(state_place.size(), 0);
    const std::string prefix = pv ? "pv-heat-in-" : "ts-heat-in-";
    std::size_t bands = 0;
    for (const Element* band; (band = pic.by_id(prefix + std::to_string(bands + 1))) != nullptr;) {
      ++bands;
      ASSERT_EQ(band->name, "polyline");
      EXPECT_GT(band->number("stroke-width"), loop->number("stroke-width")) << "a band is wider";
      EXPECT_NE(band->at("stroke"), loop->at("stroke"));
      EXPECT_LT(band - pic.elements.data(), loop - pic.elements.data()) << "drawn under the loop";
      const auto xy = points_of(band->at("points"));
      ASSERT_GE(xy.size(), 2U);
      for (std::size_t j = 0; j < xy.size(); ++j) {
        double nearest = INFINITY;
        for (const auto& run : runs)
          for (std::size_t k = 0; k + 1 < run.size(); ++k)
            nearest = std::min(nearest, distance_to_segment(xy[j], run[k], run[k + 1]));
        EXPECT_LE(nearest, 0.1 + page_tolerance)
            << "a band's vertex off its loop: " << xy[j].first << "," << xy[j].second;
        if (j != 0 && j + 1 != xy.size()) continue;
        for (std::size_t k = 0; k < state_place.size(); ++k) {
          if (near(xy[j].first, state_place[k].first) &&
              near(xy[j].second, state_place[k].second)) {
            inside_band[k] = -1;
          }
        }
      }
      // The states inside: those whose vertices lie in the run of the loop's vertices that the
      // band's inner vertices are, where the loop holds one such run (a curve that comes back to
      // a place may hold several).
      const std::size_t m = xy.size() - 2;
      std::vector<std::size_t> found;
      for (std::size_t k = 0; m > 0 && k + m <= vertices.size(); ++k) {
        bool same = true;
        for (std::size_t j = 0; j < m && same; ++j)
          same = near(xy[j + 1].first, vertices[k + j].first) &&
                 near(xy[j + 1].second, vertices[k + j].second);
        if (same) found.push_back(k);
      }
      // A state whose places all lie among them is inside; one with only some there is not
      // judged.
      if (found.size() == 1) {
        for (std::size_t k = 0; k < state_place.size(); ++k) {
          const bool first_in = earliest[k] >= found[0] && earliest[k] < found[0] + m;
          const bool last_in = latest[k] >= found[0] && latest[k] < found[0] + m;
          const bool straddles = earliest[k] < found[0] && latest[k] >= found[0] + m;
          if (first_in && last_in) {
            if (inside_band[k] == 0) inside_band[k] = 1;
          } else if (first_in || last_in || straddles) {
            inside_band[k] = -1;
          }
        }
      }
      // A band whose inner states cannot be told leaves its loop's states unjudged.
      if (found.size() > 1) std::fill(inside_band.begin(), inside_band.end(), -1);
    }
    if (pv) {
      bands_of_pv = bands;
    } else {
      EXPECT_EQ(bands, bands_of_pv) << "the two loops show the same stretches";
    }
    for (std::size_t k = 0; k < inside_band.size(); ++k) {
      if (inside_band[k] == 1) {
        EXPECT_GE(h[k], -1e-6 * largest) << "heat goes out at state " << k + 1;
      }
      if (inside_band[k] == 0) {
        EXPECT_LE(h[k], 1e-6 * largest) << "heat goes in at state " << k + 1;
      }
    }
  }
}

// Every property of the picture in dir, drawn from the table there whose study is s.
void expect_geometry(const fs::path& svg_file, const Study& s) {
  const std::string svg = read_file(svg_file);
  if (testing_support::tool_found(XMLLINT)) {
    const std::string command =
        std::string("'") + XMLLINT + "' --noout '" + svg_file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xmllint refuses the picture";
  }
  const Picture pic = read_picture(svg);
  if (testing::Test::HasFatalFailure() || pic.elements.empty()) return;
  expect_finite_numbers(pic);

  const std::size_t nrow = s.t.size();
  std::vector<float> v(nrow), p(nrow);
  for (std::size_t k = 0; k < nrow; ++k) {
    v[k] = volume(s.rho[k]);
    p[k] = pressure(s.t[k], s.rho[k]);
  }
  // The best shift: the largest finite work of the report; of equals the nearest to 0, and of two
  // as near the first.
  std::optional<Study::Shift> best;
  std::size_t shifts_out = 0;
  AxisData w_axis;
  for (const Study::Shift& shift : s.scan) {
    if (std::isfinite(shift.w)) w_axis.values.push_back(shift.w);
    if (!std::isfinite(shift.w)) ++shifts_out;
    if (std::isfinite(shift.w) && (!best || shift.w > best->w ||
                                   (shift.w == best->w && std::abs(shift.n) < std::abs(best->n))))
      best = shift;
  }
  std::vector<float> p_best(nrow);
  if (best) {
    const std::vector<float> t_best = shifted(s.t, best->n);
    for (std::size_t k = 0; k < nrow; ++k)
      p_best[k] = pressure(t_best[k], s.rho[k]);
  }

  // The p-v panel: the finite states as read and, dashed, the best shift's cycle.
  AxisData v_axis, p_axis;
  std::vector<DataPoint> as_read, shifted_loop;
  std::size_t states_out = 0;
  for (std::size_t k = 0; k < nrow; ++k) {
    if (!finite(v[k], p[k])) {
      ++states_out;
      continue;
    }
    as_read.push_back({v[k], p[k]});
    v_axis.values.push_back(v[k]);
    p_axis.values.push_back(p[k]);
    if (best && std::isfinite(p_best[k])) {
      shifted_loop.push_back({v[k], p_best[k]});
      p_axis.values.push_back(p_best[k]);
    }
  }
  const std::vector<ModelRun> runs = model_runs(v, p);
  const std::vector<ModelRun> best_runs = best ? model_runs(v, p_best) : std::vector<ModelRun>{};
  add_reach(runs, v_axis.values, p_axis.values);
  add_reach(best_runs, v_axis.values, p_axis.values);
  {
    SCOPED_TRACE("the p-v panel");
    expect_axis(pic.pv.x, pic.pv.left, pic.pv.right(), v_axis.lo(), v_axis.hi(), "v axis");
    expect_axis(pic.pv.y, pic.pv.bottom(), pic.pv.top, p_axis.lo(), p_axis.hi(), "p axis");
    if (testing::Test::HasFatalFailure()) return;
    expect_loop(pic, pic.pv, "pv-loop", runs);
    if (best) {
      expect_loop(pic, pic.pv, "best-loop", best_runs);
    } else {
      EXPECT_EQ(pic.by_id("best-loop"), nullptr);
    }
    if (pic.by_id("pv-loop") != nullptr) expect_arrowheads(pic);
  }

  // The scan panel: the finite figures of the report, the best one marked.
  {
    SCOPED_TRACE("the scan panel");
    std::vector<DataPoint> curve;
    AxisData n_axis;
    for (const Study::Shift& shift : s.scan) {
      n_axis.values.push_back(shift.n);
      if (std::isfinite(shift.w)) curve.push_back({double(shift.n), shift.w});
    }
    expect_axis(pic.scan.x, pic.scan.left, pic.scan.right(), n_axis.lo(), n_axis.hi(), "n axis");
    expect_axis(pic.scan.y, pic.scan.bottom(), pic.scan.top, w_axis.lo(), w_axis.hi(), "W axis");
    if (testing::Test::HasFatalFailure()) return;
    for (const Tick& tick : pic.scan.x) {
      EXPECT_EQ(tick.value, std::round(tick.value)) << "a shift is a whole number of states";
    }
    expect_curve(pic, pic.scan, "work-curve", curve);
    const Element* marker = pic.by_id("best-shift");
    const Element* label = pic.by_id("best-label");
    if (best) {
      ASSERT_NE(marker, nullptr);
      EXPECT_NEAR(marker->number("cx"), pic.scan.page_x(best->n), page_tolerance);
      EXPECT_NEAR(marker->number("cy"), pic.scan.page_y(best->w), page_tolerance);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text, "n = " + std::to_string(best->n) + ": " + best->figure + " kJ/kg");
    } else {
      EXPECT_EQ(marker, nullptr);
      EXPECT_EQ(label, nullptr);
    }
  }

  expect_ts_panel(pic, s);
  expect_heat_bands(pic, s);

  // The legend names the dashed loop's shift.
  std::vector<std::string> legend;
  for (const Element& e : pic.elements) {
    if (e.name == "text" && (e.text == "as read" || e.text.starts_with("shifted by"))) {
      legend.push_back(e.text);
    }
  }
  std::vector<std::string> expected_legend{"as read"};
  if (best) expected_legend.push_back("shifted by n = " + std::to_string(best->n));
  EXPECT_EQ(legend, expected_legend);

  const Element* title = pic.by_id("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text, "Work of the cycle as read: " + s.work + " kJ/kg");
  const Element* left_out = pic.by_id("left-out");
  if (states_out + shifts_out == 0) {
    EXPECT_EQ(left_out, nullptr);
  } else {
    ASSERT_NE(left_out, nullptr);
    EXPECT_EQ(left_out->text, "Left out as not finite: " + std::to_string(states_out) + " of " +
                                  std::to_string(nrow) + " states, " + std::to_string(shifts_out) +
                                  " of " + std::to_string(s.scan.size()) + " shifts");
  }
  // The states of both loops, which the legend keeps in sight where it can.
  std::vector<std::pair<double, double>> states;
  for (const std::vector<DataPoint>* loop : {&as_read, &shifted_loop}) {
    for (const DataPoint& q : *loop)
      states.emplace_back(pic.pv.page_x(q.x), pic.pv.page_y(q.y));
  }
  expect_texts_placed(pic, states);
  expect_centred(pic);
  expect_marks(pic);
  expect_visible(pic);
}

// Both programs on the table; the picture's properties against the report's figures.
void expect_geometry_of(const std::string& table) {
  const testing_support::TempDir dir;
  testing_support::write_file(dir.path() / "stirling.dat", table);
  const testing_support::Outcome plot = testing_support::run_in(dir.path(), STIRLING_PLOT_EXE);
  ASSERT_EQ(plot.status, 0) << plot.err;
  const testing_support::Outcome report = testing_support::run_in(dir.path(), STIRLING_EXE);
  ASSERT_EQ(report.status, 0) << report.err;
  Study s;
  read_states(table, s);
  read_report(report.out, s);
  ASSERT_EQ(s.scan.size(), 11U) << report.out;
  ASSERT_FALSE(s.work.empty()) << report.out;
  expect_geometry(dir.path() / "stirling.svg", s);
}

// The label of state 1 covers no arrowhead, marker or curve where there is room for it: on the
// example, whose loop runs past state 1 on both sides, and on the cycle of the manual page.
TEST(PlotGeometry, TheLabelOfState1CoversNothingDrawn) {
  for (const std::string& table : {read_file(fs::path(EXAMPLES_DIR) / "stirling.dat"),
                                   std::string("600 10\n800 8\n700 6\n500 7\n600 10\n"),
                                   std::string("300 1\n400 2\n700 3\n500 2\n300 1\n")}) {
    SCOPED_TRACE(table.substr(0, 40));
    const testing_support::TempDir dir;
    testing_support::write_file(dir.path() / "stirling.dat", table);
    ASSERT_EQ(testing_support::run_in(dir.path(), STIRLING_PLOT_EXE).status, 0);
    const Picture pic = read_picture(read_file(dir.path() / "stirling.svg"));
    const Element* label = state_1_label(pic);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(covers_drawn(pic, extent_of(*label)));
  }
}

TEST(PlotGeometry, OfTheExampleAndEveryGoldenTable) {
  std::vector<fs::path> tables{fs::path(EXAMPLES_DIR) / "stirling.dat"};
  for (const auto& entry : fs::directory_iterator(GOLDEN_DIR)) {
    if (entry.path().extension() == ".dat") tables.push_back(entry.path());
  }
  std::sort(tables.begin() + 1, tables.end());
  ASSERT_GE(tables.size(), 6U) << GOLDEN_DIR;
  for (const fs::path& table : tables) {
    SCOPED_TRACE(table.filename().string());
    expect_geometry_of(read_file(table));
  }
}

// Cycles laid out by hand to crowd the labels: states at the corners of the frame, where the
// label of state 1 has room on one side only and the legend may take that side.
TEST(PlotGeometry, OfCyclesThatCrowdTheLabels) {
  const struct {
    const char* what;
    const char* table;
  } cases[] = {
      // (v, p) = (1, 10), (0.5, 1), (1, 1): state 1 at the upper right, no state in either
      // upper corner's box; its label fits only to the lower left.
      {"state 1 at the upper right", "34.965035 1\n1.748252 2\n3.496503 1\n34.965035 1\n"},
      // (v, p) = (0.263, 9.999), (1, 1), (0.1, 1), the best shift's loop the same: state 1 at the
      // top, a quarter of the way across, the legend at the upper right; its label goes beneath
      // it, to the right.
      {"state 1 at the top",
       "9.20040504 3.79999992\n3.4965035 1\n0.34965035 10\n"
       "9.20040504 3.79999992\n"},
      // (v, p) = (0.1, 1), (0.8, 9.5), (1, 1), the best shift's loop the same: state 2 under
      // the upper right corner's box, state 1 far from it; the legend goes to the upper left.
      {"a state under the upper right corner",
       "0.34965035 10\n26.5734266 1.25\n3.4965035 1\n"
       "0.34965035 10\n"},
      // (v, p) = (0.921, 5), (1, 1), (0.1, 10), the best shift's loop the same: state 1 at
      // 30 units from the frame's right edge, halfway up; its label goes to the left of it.
      {"state 1 near the right edge",
       "16.1023182 1.08571432\n3.4965035 1\n3.4965035 10\n"
       "16.1023182 1.08571432\n"},
      // Four distinct states whose scan changes sign, at a thousandth of the temperatures:
      // works below 1, so the zero line stands on an axis that ends below 1.
      {"a scan across zero below 1", "0.3 1\n0.4 2\n0.7 3\n0.5 2\n0.3 1\n"},
      // Twelve distinct states, one hot and one dense three states apart: only the shift that
      // brings the one's temperature to the other's density overflows, so the line under the
      // title counts one shift and no state.
      {"one shift left out",
       "300 1\n1e20 1\n300 1.1\n300 1.2\n300 2e19\n300 1.3\n300 1.4\n300 1.5\n300 1.6\n"
       "300 1.7\n300 1.8\n300 1.9\n300 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_geometry_of(c.table);
  }
}

// The seed of a generated run: fixed, or STIRLING_TEST_SEED (every failure prints it).
unsigned test_seed() {
  return testing_support::run_seed();
}

// The ticks of generated ranges, of every magnitude a float can hold and widths from just over a
// millionth of their size (below it a range is drawn as a single value) to many times it, some
// across zero: each label reads back as its tick, so that no two ticks read alike.
TEST(PlotGeometry, TickLabelsReadBackAsTheirTicks) {
  const unsigned seed = test_seed();
  SCOPED_TRACE(testing::Message() << "STIRLING_TEST_SEED=" << seed);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 20000; ++k) {
    const double centre = (unit(gen) < 0.5 ? -1 : 1) * std::pow(10, -40 + 80 * unit(gen));
    const double width = std::fabs(centre) * std::pow(10, -5.9 + 7 * unit(gen));
    const double lo = centre - width * unit(gen), hi = lo + width;
    const svg_plot::Ticks ticks = svg_plot::round_ticks(lo, hi);
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << lo << " to " << hi);
    ASSERT_FALSE(std::isnan(round_step(ticks.step))) << ticks.step;
    std::vector<std::string> labels;
    for (const double v : ticks.values) {
      labels.push_back(svg_plot::tick_label(v, ticks));
      ASSERT_NEAR(parse_number(labels.back()), v, 1e-6 * ticks.step) << labels.back();
    }
    expect_one_notation(labels);
    if (testing::Test::HasFailure()) return;
  }
}

// ---- Generated cycles --------------------------------------------------------------------------

// A float as text that reads back to the same float.
std::string text_of(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", double{x});
  return buffer;
}

std::string table_of(const std::vector<float>& t, const std::vector<float>& rho) {
  std::string table;
  for (std::size_t k = 0; k < t.size(); ++k)
    table += text_of(t[k]) + " " + text_of(rho[k]) + "\n";
  return table;
}

// A generated cycle of a given kind: nrow rows, the last repeating the first unless it is open.
struct Cycle {
  std::vector<float> t, rho;
};

enum class Kind {
  smooth,             // an ellipse-like loop of random size, phase and magnitude
  noisy,              // random states, any order
  constant_pressure,  // t = c / rho
  constant_volume,    // one density
  one_state,          // a single state repeated
  zero_density,       // a smooth loop with zero densities: states and every shift left out
  not_a_number,       // a smooth loop with a NaN or an infinity among its values
  backwards,          // a smooth loop run the other way: negative work
  ties,               // four distinct states, so the scan repeats every four shifts
  quantized,          // values on a coarse grid, with repeated neighbours
  open,               // a smooth path whose last row is not its first
  count
};
constexpr const char* kind_names[] = {"smooth",          "noisy",     "constant pressure",
                                      "constant volume", "one state", "zero density",
                                      "NaN or infinite", "backwards", "ties",
                                      "quantized",       "open"};

Cycle generate(Kind kind, std::mt19937& gen) {
  std::uniform_real_distribution<double> unit(0, 1);
  const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * unit(gen); };
  const auto integer = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(gen);
  };
  // The magnitudes: mostly those of a gas, sometimes huge or tiny ones (their product kept
  // within the range of floats, or not, at random).
  const bool odd_scale = integer(0, 2) == 0;
  const double t_scale = odd_scale ? std::pow(10.0, integer(-30, 30)) : 1;
  const double rho_scale = odd_scale ? std::pow(10.0, integer(-30, 30)) : 1;
  const int distinct = kind == Kind::ties ? 4 : integer(3, 99);
  const double t0 = uniform(300, 700) * t_scale, t1 = uniform(0.05, 0.5) * t0;
  const double r0 = uniform(1, 10) * rho_scale, r1 = uniform(0.05, 0.6) * r0;
  const double phase = uniform(0, 2 * std::numbers::pi);
  Cycle c;
  for (int k = 0; k < distinct; ++k) {
    const double theta = 2 * std::numbers::pi * k / distinct;
    double t = t0 + t1 * std::cos(theta + phase), rho = r0 + r1 * std::sin(theta);
    switch (kind) {
      case Kind::noisy:
        t = uniform(0.2, 2) * t0;
        rho = uniform(0.2, 2) * r0;
        break;
      case Kind::constant_pressure:
        t = t0 * r0 / rho;
        break;
      case Kind::constant_volume:
        rho = r0;
        break;
      case Kind::one_state:
        t = t0;
        rho = r0;
        break;
      case Kind::backwards:
        rho = r0 - r1 * std::sin(theta);
        break;
      case Kind::quantized:
        t = std::round(t / (t1 / 2)) * (t1 / 2);
        rho = std::round(rho / (r1 / 2)) * (r1 / 2);
        break;
      default:
        break;
    }
    c.t.push_back(static_cast<float>(t));
    c.rho.push_back(static_cast<float>(rho));
  }
  const auto somewhere = [&] { return static_cast<std::size_t>(integer(0, distinct - 1)); };
  // Any kind may lose a state to a zero density, and with it every figure of the scan: the
  // picture then shows the states as read alone.
  // A constant one is lost so half the time: its ticks then show that constant alone.
  const bool constant =
      kind == Kind::constant_pressure || kind == Kind::constant_volume || kind == Kind::one_state;
  if (kind == Kind::zero_density || integer(0, constant ? 1 : 4) == 0) {
    for (int m = integer(1, 3); m > 0; --m)
      c.rho[somewhere()] = integer(0, 1) ? 0.0F : -0.0F;
  }
  if (kind == Kind::not_a_number) {
    for (int m = integer(1, 3); m > 0; --m) {
      const float special[] = {NAN, INFINITY, -INFINITY};
      (integer(0, 1) ? c.t : c.rho)[somewhere()] = special[integer(0, 2)];
    }
  }
  c.t.push_back(c.t[0]);
  c.rho.push_back(c.rho[0]);
  if (kind == Kind::open) {
    c.t.back() = static_cast<float>(c.t.back() * 1.1);
    c.rho.back() = static_cast<float>(c.rho.back() * 0.9);
  }
  return c;
}

// Many cycles of every kind (88 a run; a sanitized build runs 33), the seed printed on failure.
TEST(PlotGeometry, OfGeneratedCyclesDegenerateOnesIncluded) {
  const unsigned seed = test_seed();
  std::mt19937 gen(seed);
  // Each cycle runs both programs, whose start the sanitizers slow some tenfold.
  constexpr int per_kind = testing_support::sanitized_build ? 3 : 8;
  for (int round = 0; round < per_kind; ++round) {
    for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
      const Kind kind = static_cast<Kind>(k);
      const Cycle c = generate(kind, gen);
      const std::string table = table_of(c.t, c.rho);
      SCOPED_TRACE(testing::Message() << "STIRLING_TEST_SEED=" << seed << ", round " << round
                                      << ", " << kind_names[k] << " cycle:\n"
                                      << table);
      expect_geometry_of(table);
      if (testing::Test::HasFailure()) return;  // one table's failures at a time
    }
  }
}

}  // namespace

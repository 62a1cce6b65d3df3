// Draws the study of the cycle in a table (stirling.dat unless one is named) beside it as
// <stem>.svg: the cycle in the p-v plane with
// the loop of the most productive phase shift dashed over it, the work against the shift, and
// the cycle in the T-s plane beside the figures of its heat.
// It reads, refuses and computes exactly as the report does, with the same functions.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/thermodynamics.hpp>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "free_format.hpp"
#include "platform/platform.hpp"
#include "spline_curve.hpp"
#include "svg_plot.hpp"

namespace {

using spline_curve::Run;
using svg_plot::Anchor;
using svg_plot::Frame;
using svg_plot::Point;
using svg_plot::Range;
using svg_plot::Style;
using svg_plot::TextStyle;

constexpr const char* default_picture = "stirling.svg";

// The looks of the picture, each named once: a curve, its markers and the legend entry that
// names it draw with the same style. Constants, so that nothing runs before main.
constexpr const char* as_read_colour = "#1f77b4";
constexpr const char* best_colour = "#d62728";
constexpr const char* work_colour = "#2ca02c";
constexpr Style as_read_line{.stroke = as_read_colour, .width = 1.8};
constexpr Style as_read_marker{.stroke = as_read_colour, .width = 1, .fill = as_read_colour};
constexpr Style start_marker{.stroke = as_read_colour, .width = 1.5, .fill = "white"};
constexpr const char* direction_colour = "#0b3c66";
constexpr Style best_line{.stroke = best_colour, .width = 1.6, .dash = "6 4"};
constexpr Style best_marker{.stroke = best_colour, .width = 2};
// Where the gas takes heat, a band of the colour of heat runs under the loop, wider than it: the
// stretches where heat goes in stand apart from those where it goes out, and the loop, its
// states and its arrowheads stay in sight over it.
constexpr const char* heat_in_colour = "#ff7f0e";
constexpr Style heat_in_line{.stroke = heat_in_colour, .width = 6};
constexpr Style work_line{.stroke = work_colour, .width = 1.8};
constexpr Style work_marker{.stroke = work_colour, .width = 1, .fill = work_colour};
constexpr Style zero_line{.stroke = "#888", .dash = "2 3"};
constexpr Style legend_box{.stroke = "#bbb", .width = 0.8, .fill = "white"};

constexpr TextStyle title{.size = 18, .anchor = Anchor::middle, .bold = true};
constexpr TextStyle subtitle{.size = 13, .anchor = Anchor::middle};
constexpr TextStyle panel_title{.size = 14, .anchor = Anchor::middle, .bold = true};
constexpr TextStyle note{.size = 11};
constexpr TextStyle heat_line{.size = 12};
constexpr TextStyle best_label{.size = 12, .bold = true};

// A figure as the report writes it, without the blanks of its field.
std::string figure(float x) {
  return free_format::real_text(x);
}

using cycle::ShiftWork;

// What the picture shows, computed with the functions of the report.
struct PlotData {
  std::vector<float> p, v;  // the cycle as read, kPa and m^3/kg
  float work = 0;
  std::vector<ShiftWork> scan;
  std::optional<ShiftWork> best;  // the largest finite work of the scan
  std::vector<float> p_best;      // the pressures of the best shift's cycle
  std::vector<float> t;           // the temperatures as read, K
  // The cycle's thermodynamics: the entropy of every state and the stretches of the path
  // where heat goes in.
  stirling::thermodynamics::CycleFigures<float> heat;
};

PlotData plot_data(std::span<const float> t, std::span<const float> rho,
                   const cycle::Figures& figures) {
  PlotData d;
  const auto r = static_cast<float>(figures.gas.r);
  d.p = stirling::equation_of_state::pressure(t, rho, r);
  d.v = cycle::specific_volume(rho);
  d.work = figures.work;
  d.scan = figures.scan;
  // Among shifts of the same largest work (every L states give the same cycle), the one nearest
  // to 0, and of two as near the first of the scan: n = 0 itself when it ties.
  for (const ShiftWork& shift : d.scan) {
    if (std::isfinite(shift.w) &&
        (!d.best || shift.w > d.best->w ||
         (shift.w == d.best->w && std::abs(shift.n) < std::abs(d.best->n)))) {
      d.best = shift;
    }
  }
  if (d.best) {
    d.p_best = stirling::equation_of_state::pressure(cycle::rotated(t, d.best->n), rho, r);
  }
  d.t.assign(t.begin(), t.end());
  d.heat = stirling::thermodynamics::cycle_figures(t, rho, figures.gas);
  return d;
}

bool finite(float x, float y) {
  return std::isfinite(x) && std::isfinite(y);
}

// A panel of 380 by 340 with its title above it.
constexpr double panel_width = 380, panel_height = 340;

Frame panel(svg_plot::Page& page, double left, double top, const svg_plot::Ticks& x,
            const svg_plot::Ticks& y, const char* heading) {
  page.text({left + panel_width / 2, top - 12}, heading, panel_title);
  return Frame{
      .left = left, .top = top, .width = panel_width, .height = panel_height, .x = x, .y = y};
}

struct LegendEntry {
  const Style& line;
  std::string label;
};

// A rectangle of the page: its upper left corner and its size.
struct Box {
  double x, y, width, height;
  bool overlaps(const Box& b) const {
    return x < b.x + b.width && b.x < x + width && y < b.y + b.height && b.y < y + height;
  }
  bool holds(Point q) const {
    return q.x >= x && q.x <= x + width && q.y >= y && q.y <= y + height;
  }
  // Whether the segment from a to b passes through the box: clipped to each of its four sides
  // in turn (Liang and Barsky), something of it is left.
  bool crossed_by(Point a, Point b) const {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    for (const auto& [p, q] : {std::pair{-dx, a.x - x}, std::pair{dx, x + width - a.x},
                               std::pair{-dy, a.y - y}, std::pair{dy, y + height - a.y}}) {
      if (p == 0) {
        if (q < 0) return false;
        continue;
      }
      const double r = q / p;
      if (p < 0) {
        t0 = std::max(t0, r);
      } else {
        t1 = std::min(t1, r);
      }
      if (t0 > t1) return false;
    }
    return true;
  }
};

// What a label must not cover: the boxes of markers and arrowheads, and the curves.
struct Drawn {
  std::vector<Box> boxes;
  std::vector<std::vector<Point>> curves;
  bool covered_by(const Box& label) const {
    for (const Box& b : boxes)
      if (b.overlaps(label)) return true;
    for (const std::vector<Point>& curve : curves) {
      for (std::size_t k = 0; k + 1 < curve.size(); ++k)
        if (label.crossed_by(curve[k], curve[k + 1])) return true;
      if (curve.size() == 1 && label.holds(curve.front())) return true;
    }
    return false;
  }
};

// The place of the label of a state: to the upper right of it, or else the lower right, the
// upper left or the lower left, the first that stays inside the frame and clear of the box
// given (none: the frame alone); nothing when none does.
struct LabelPlace {
  Point at;
  Anchor anchor;
};

// With what is drawn given, the label is moved away from its state in steps of 4 by 3 units of
// the page, up to 64 by 48, the nearer offsets first and each in the order above, and the first
// place that also covers nothing drawn is taken.
std::optional<LabelPlace> state_label_place(const Frame& frame, Point state, double width,
                                            const Box* clear_of, const Drawn* drawn = nullptr) {
  const double rise = 0.8 * note.size, descent = 0.25 * note.size;
  std::vector<std::pair<double, double>> offsets = {{8, 6}};
  if (drawn != nullptr) {
    for (int i = 2; i <= 16; ++i)
      for (int j = 2; j <= 16; ++j)
        if (i != 2 || j != 2) offsets.emplace_back(4.0 * i, 3.0 * j);
    std::stable_sort(offsets.begin() + 1, offsets.end(), [](const auto& a, const auto& b) {
      return std::hypot(a.first, a.second) < std::hypot(b.first, b.second);
    });
  }
  for (const auto& [dx, dy] : offsets) {
    for (const auto& [right, above] : {std::pair{true, true}, std::pair{true, false},
                                       std::pair{false, true}, std::pair{false, false}}) {
      const Point q{right ? state.x + dx : state.x - dx,
                    above ? state.y - dy : state.y + dy + rise};
      const Box box{right ? q.x : q.x - width, q.y - rise, width, rise + descent};
      if (box.x >= frame.left && box.x + box.width <= frame.left + frame.width &&
          box.y >= frame.top && box.y + box.height <= frame.top + frame.height &&
          (clear_of == nullptr || !box.overlaps(*clear_of)) &&
          (drawn == nullptr || !drawn->covered_by(box))) {
        return LabelPlace{q, right ? Anchor::start : Anchor::end};
      }
    }
  }
  return std::nullopt;
}

// A legend in a corner of the frame, a sample of each entry's line and its label: the corner
// whose box covers the fewest of the points given (the upper right, then the upper left, the
// lower right and the lower left among equals), since the box hides what lies under it; among
// equals, one that leaves room for the label of the first state (`first`, of the given width)
// beside it before one that does not. Returns the box.
Box legend(svg_plot::Page& page, const Frame& frame, std::span<const Point> avoid,
           const std::optional<Point>& first, double first_width,
           std::span<const LegendEntry> entries) {
  constexpr double width = 162, inset = 8;
  const double height = 4 + 20 * static_cast<double>(entries.size());
  const double right = frame.left + frame.width - inset - width, left = frame.left + inset;
  const double top = frame.top + inset, bottom = frame.top + frame.height - inset - height;
  const Point corners[] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
  Point best = corners[0];
  std::size_t fewest = avoid.size() + 1;
  bool best_leaves_room = false;
  for (const Point& c : corners) {
    const std::size_t covered =
        static_cast<std::size_t>(std::count_if(avoid.begin(), avoid.end(), [&](const Point& q) {
          return q.x >= c.x && q.x <= c.x + width && q.y >= c.y && q.y <= c.y + height;
        }));
    const Box box{c.x, c.y, width, height};
    const bool leaves_room =
        !first || state_label_place(frame, *first, first_width, &box).has_value();
    if (covered < fewest || (covered == fewest && leaves_room && !best_leaves_room)) {
      fewest = covered;
      best = c;
      best_leaves_room = leaves_room;
    }
  }
  const double lx = best.x, ly = best.y;
  page.rectangle({lx, ly}, width, height, legend_box);
  double y = ly + 14;
  for (const LegendEntry& entry : entries) {
    page.line({lx + 8, y}, {lx + 36, y}, entry.line);
    page.text({lx + 42, y + 4}, entry.label, note);
    y += 20;
  }
  return {lx, ly, width, height};
}

// The runs of a loop as drawn, each a polyline of its own: id for the first, id-2 and on after a
// gap; each added to what a label must not cover.
void draw_runs(svg_plot::Page& page, const std::vector<Run>& runs, const Style& style,
               const std::string& id, Drawn& drawn) {
  // No finite state: the legend still names the loop, which is empty.
  if (runs.empty()) page.polyline({}, style, id);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::string name = id;
    if (r > 0) name.append("-").append(std::to_string(r + 1));
    page.polyline(runs[r].points, style, name);
    drawn.curves.push_back(runs[r].points);
  }
}

// The places of the states of a loop as drawn, in order.
std::vector<Point> states_of(const std::vector<Run>& runs) {
  std::vector<Point> states;
  for (const Run& run : runs)
    for (const std::size_t at : run.state_at)
      states.push_back(run.points[at]);
  return states;
}

// The bands of heat taken in under the curve of the pieces, one polyline a stretch and each run
// of it (a state left out leaves a gap in the band as in the curve), with the ids prefix1,
// prefix2, ...; whether any was drawn.
bool heat_in_bands(svg_plot::Page& page, const Frame& frame, const PlotData& d,
                   const std::vector<spline_curve::Piece>& pieces, const std::string& prefix) {
  int drawn = 0;
  for (const stirling::thermodynamics::HeatStretch& stretch : d.heat.stretches) {
    if (!stretch.heat_in) continue;
    for (const std::vector<Point>& band :
         spline_curve::stretch(frame, pieces, stretch.from, stretch.to)) {
      if (band.size() < 2) continue;
      page.polyline(band, heat_in_line, prefix + std::to_string(++drawn));
    }
  }
  return drawn > 0;
}

// The dot of every state (ids id_prefix + "state-k", none for an empty prefix), each added to
// what a label must not cover.
void draw_dots(svg_plot::Page& page, std::span<const Point> states, const std::string& id_prefix,
               Drawn& drawn) {
  for (std::size_t k = 0; k < states.size(); ++k) {
    page.circle(states[k], 2.6, as_read_marker,
                id_prefix.empty() ? "" : id_prefix + "state-" + std::to_string(k + 1));
    drawn.boxes.push_back({states[k].x - 3.1, states[k].y - 3.1, 6.2, 6.2});
  }
}

// The ring around state 1, added to what a label must not cover.
void draw_ring(svg_plot::Page& page, Point first, const std::string& id, Drawn& drawn) {
  page.circle(first, 5, start_marker, id);
  drawn.boxes.push_back({first.x - 5.75, first.y - 5.75, 11.5, 11.5});
}

// The label of state 1 beside it, clear of the legend (if any) and of every arrowhead, marker
// and curve; where nothing is clear of all, clear of the legend; where the legend leaves no room
// (it stands over states wherever it goes), inside the frame over the legend's box.
void state_1_label(svg_plot::Page& page, const Frame& frame, Point first, const Box* legend_at,
                   const Drawn& drawn, const std::string& id) {
  const double width = svg_plot::text_width_bound("state 1", note.size);
  std::optional<LabelPlace> place = state_label_place(frame, first, width, legend_at, &drawn);
  if (!place) place = state_label_place(frame, first, width, legend_at);
  const LabelPlace chosen =
      place ? *place
            : state_label_place(frame, first, width, nullptr)
                  .value_or(LabelPlace{{first.x + 8, first.y - 6}, Anchor::start});
  TextStyle style = note;
  style.anchor = chosen.anchor;
  page.text(chosen.at, "state 1", style, id);
}

void pv_panel(svg_plot::Page& page, const PlotData& d, double left, double top) {
  const std::vector<spline_curve::Piece> pieces = spline_curve::pieces(d.v, d.p);
  const std::vector<spline_curve::Piece> best_pieces =
      d.best ? spline_curve::pieces(d.v, d.p_best) : std::vector<spline_curve::Piece>{};
  Range v_range, p_range;
  spline_curve::add_extent(pieces, v_range, p_range);
  spline_curve::add_extent(best_pieces, v_range, p_range);
  const Frame frame =
      panel(page, left, top, svg_plot::round_ticks(v_range.lo, v_range.hi),
            svg_plot::round_ticks(p_range.lo, p_range.hi), "The cycle in the p\u2013v plane");
  page.axes(frame, "specific volume v (m\u00b3/kg)", "pressure p (kPa)");

  // The loops as the splines draw them, the bands of heat taken in between them.
  Drawn drawn;
  const std::vector<Run> best_runs = spline_curve::sampled(frame, best_pieces);
  if (d.best) draw_runs(page, best_runs, best_line, "best-loop", drawn);
  const bool heat_in = heat_in_bands(page, frame, d, pieces, "pv-heat-in-");
  const std::vector<Run> runs = spline_curve::sampled(frame, pieces);
  draw_runs(page, runs, as_read_line, "pv-loop", drawn);
  const std::vector<Point> as_read = states_of(runs);
  draw_dots(page, as_read, "", drawn);
  // The direction of traversal: arrowheads halfway along a few of the stretches between two
  // states that can be seen (whose halfway point lies a unit of the page or more from their
  // first state, so that the way it points can be told), evenly
  // among them, so that states repeated where an arrowhead would stand do not leave a moving
  // loop without one. Halfway is a vertex of the curve, and the arrowhead points along it.
  struct Stretch {
    const Run* run;
    std::size_t from, to;  // the vertices of its states
  };
  std::vector<Stretch> visible;
  for (const Run& run : runs) {
    for (std::size_t k = 0; k + 1 < run.state_at.size(); ++k) {
      const Point a = run.points[run.state_at[k]];
      const Point half = run.points[(run.state_at[k] + run.state_at[k + 1]) / 2];
      if (std::hypot(half.x - a.x, half.y - a.y) >= 1) {
        visible.push_back({&run, run.state_at[k], run.state_at[k + 1]});
      }
    }
  }
  const std::size_t every = std::max<std::size_t>(1, (visible.size() + 1) / 6);
  for (std::size_t j = every / 2; j < visible.size(); j += every) {
    const Stretch& s = visible[j];
    const std::size_t mid = (s.from + s.to) / 2;
    const Point tip = s.run->points[mid];
    // Its direction from the nearest vertex before it a unit or more away (where the curve turns,
    // the steps are short), or from the stretch's first state.
    std::size_t back = mid - 1;
    while (back > s.from &&
           std::hypot(tip.x - s.run->points[back].x, tip.y - s.run->points[back].y) < 1)
      --back;
    const Point from = s.run->points[back];
    page.arrowhead(from, tip, 13, direction_colour);
    const auto corners = svg_plot::arrowhead_corners(from, tip, 13);
    const auto [x0, x1] = std::minmax({corners[0].x, corners[1].x, corners[2].x});
    const auto [y0, y1] = std::minmax({corners[0].y, corners[1].y, corners[2].y});
    drawn.boxes.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  if (!as_read.empty()) draw_ring(page, as_read.front(), "", drawn);
  // The legend leaves the states of both loops in sight where it can.
  std::vector<Point> states = as_read;
  const std::vector<Point> best_states = states_of(best_runs);
  states.insert(states.end(), best_states.begin(), best_states.end());
  const std::optional<Point> first =
      as_read.empty() ? std::nullopt : std::optional<Point>(as_read.front());
  const double first_width = svg_plot::text_width_bound("state 1", note.size);
  std::vector<LegendEntry> entries{{as_read_line, "as read"}};
  if (d.best) entries.push_back({best_line, "shifted by n = " + std::to_string(d.best->n)});
  if (heat_in) entries.push_back({heat_in_line, "heat taken in"});
  const Box legend_at = legend(page, frame, states, first, first_width, entries);
  if (first) state_1_label(page, frame, *first, &legend_at, drawn, "");
}

// The cycle in the T-s plane, below the p-v loop: the curve of the splines of s and T over the
// state index, drawn as the p-v loop is, with the same marks and the same bands where heat goes
// in, which here are the stretches where the entropy grows. The marks carry ids of their own
// ("ts-..."), apart from those of the p-v loop.
void ts_panel(svg_plot::Page& page, const PlotData& d, double left, double top) {
  const std::vector<spline_curve::Piece> pieces = spline_curve::pieces(d.heat.entropy, d.t);
  Range s_range, t_range;
  spline_curve::add_extent(pieces, s_range, t_range);
  const Frame frame =
      panel(page, left, top, svg_plot::round_ticks(s_range.lo, s_range.hi),
            svg_plot::round_ticks(t_range.lo, t_range.hi), "The cycle in the T\u2013s plane");
  page.axes(frame, "specific entropy s \u2212 s\u2081 (kJ/(kg\u00b7K))", "temperature T (K)");
  heat_in_bands(page, frame, d, pieces, "ts-heat-in-");
  Drawn drawn;
  const std::vector<Run> runs = spline_curve::sampled(frame, pieces);
  draw_runs(page, runs, as_read_line, "ts-loop", drawn);
  const std::vector<Point> states = states_of(runs);
  draw_dots(page, states, "ts-", drawn);
  if (states.empty()) return;
  draw_ring(page, states.front(), "ts-start", drawn);
  state_1_label(page, frame, states.front(), nullptr, drawn, "ts-state-1-label");
}

// Beside the T-s plane, the figures of the heat that the bands show, as the table of
// stirling --cycle gives them.
void heat_figures(svg_plot::Page& page, const PlotData& d, double left, double top) {
  const auto& f = d.heat;
  const std::string gas = f.gas.name.empty() ? "the gas given" : std::string(f.gas.name);
  page.text({left + panel_width / 2, top - 12}, "The heat of the cycle (" + gas + ")", panel_title,
            "heat-title");
  const std::string lines[] = {
      "Heat in Q_in = " + figure(f.heat_in) + " kJ/kg",
      "(no regenerator: all the heat the gas takes)",
      "Heat out Q_out = " + figure(f.heat_out) + " kJ/kg",
      "Efficiency W/Q_in = " + figure(f.efficiency),
      "Carnot efficiency = " + figure(f.carnot_efficiency),
      "Ideal Stirling work = " + figure(f.ideal_work) + " kJ/kg",
      "Work ratio W/W_ideal = " + figure(f.work_ratio),
      "Mean effective pressure = " + figure(f.mean_effective_pressure) + " kPa",
  };
  double y = top + 24;
  int k = 0;
  for (const std::string& line : lines) {
    page.text({left + 10, y}, line, heat_line, "heat-figure-" + std::to_string(++k));
    y += 24;
  }
}

void scan_panel(svg_plot::Page& page, const PlotData& d, double left, double top) {
  Range w_range;
  for (const ShiftWork& sw : d.scan)
    w_range.add(sw.w);
  const Frame frame =
      panel(page, left, top, svg_plot::round_ticks(-cycle::max_shift, cycle::max_shift, 11),
            svg_plot::round_ticks(w_range.lo, w_range.hi), "Work against phase shift");
  page.axes(frame, "shift n (states)", "work W (kJ/kg)");
  if (frame.y.lo < 0 && frame.y.hi > 0) {
    page.line(frame.to_page(frame.x.lo, 0), frame.to_page(frame.x.hi, 0), zero_line);
  }

  std::vector<Point> curve;
  for (const ShiftWork& sw : d.scan) {
    if (std::isfinite(sw.w)) curve.push_back(frame.to_page(sw.n, sw.w));
  }
  page.polyline(curve, work_line, "work-curve");
  for (const Point& q : curve)
    page.circle(q, 3, work_marker);
  if (d.best) {
    const Point q = frame.to_page(d.best->n, d.best->w);
    page.circle(q, 6, best_marker, "best-shift");
    // Above the point, or below it where above would rise out of the frame (the point is then
    // within a label's height of the top), and kept inside the frame at either end of the scan.
    TextStyle label = best_label;
    label.anchor = d.best->n > 2 ? Anchor::end : d.best->n < -2 ? Anchor::start : Anchor::middle;
    const double baseline =
        q.y - 14 - 0.8 * label.size < frame.top ? q.y + 14 + label.size : q.y - 14;
    page.text({q.x, baseline},
              "n = " + std::to_string(d.best->n) + ": " + figure(d.best->w) + " kJ/kg", label,
              "best-label");
  }
}

std::string draw(const PlotData& d) {
  svg_plot::Page page(1040, 980);
  page.text({520, 30}, "Work of the cycle as read: " + figure(d.work) + " kJ/kg", title, "title");
  std::size_t states_out = 0, shifts_out = 0;
  for (std::size_t k = 0; k < d.v.size(); ++k)
    states_out += finite(d.v[k], d.p[k]) ? 0 : 1;
  for (const ShiftWork& sw : d.scan)
    shifts_out += std::isfinite(sw.w) ? 0 : 1;
  if (states_out + shifts_out > 0) {
    page.text({520, 52},
              "Left out as not finite: " + std::to_string(states_out) + " of " +
                  std::to_string(d.v.size()) + " states, " + std::to_string(shifts_out) + " of " +
                  std::to_string(d.scan.size()) + " shifts",
              subtitle, "left-out");
  }
  pv_panel(page, d, 100, 100);
  scan_panel(page, d, 620, 100);
  // A best shift at the end of the scan may not be the best there is, unless the scan holds
  // every distinct rotation (a cycle of at most 2 max_shift + 1 distinct states).
  const std::size_t distinct = d.v.empty() ? 0 : d.v.size() - 1;
  if (d.best && std::abs(d.best->n) == cycle::max_shift && distinct > 2 * cycle::max_shift + 1) {
    page.text(
        {810, 72},
        "n = " + std::to_string(d.best->n) + " ends the scan: the best shift may lie beyond it",
        subtitle, "beyond-scan");
  }
  ts_panel(page, d, 100, 570);
  heat_figures(page, d, 620, 570);
  return page.document();
}

// The picture of a table: the file -o names, or beside the table as <stem>.svg (stirling.svg
// for stirling.dat and for standard input, in the working directory).
std::string picture_of(const cycle_program::Table& table) {
  if (const std::optional<std::string> output = table.arguments.value("--output")) return *output;
  if (table.name == "-") return default_picture;
  return std::filesystem::path(table.name).replace_extension(".svg").string();
}

// One picture cannot hold the study of several tables.
void check(const cycle_program::Arguments& arguments) {
  if (arguments.has("--output") && arguments.tables.size() > 1) {
    throw std::runtime_error("stirling-plot: -o names one picture, but " +
                             std::to_string(arguments.tables.size()) + " tables are named");
  }
}

constexpr const char* summary =
    "Reads a closed gas cycle from each TABLE, or from stirling.dat in the working directory\n"
    "when none is named (- reads standard input), exactly as stirling does, and draws its\n"
    "study beside the table as <stem>.svg (stirling.svg for stirling.dat and standard\n"
    "input): the cycle in the p-v plane with the loop of the most productive phase shift\n"
    "dashed over it, and the work against the shift. The picture replaces an earlier one\n"
    "whole, and only after a successful run; standard output says \"stirling.svg written\".\n"
    "Notices and errors go to standard error.\n";

constexpr const char* epilogue =
    "Exit status: 0 after the picture is written, 1 after an error (no picture written),\n"
    "2 when the picture is written but this confirmation cannot be; with several tables,\n"
    "the worst of them.\n"
    "More: README.md in the source tree, and `man stirling-plot` once installed.\n";

}  // namespace

int main(int argc, char** argv) {
  return cycle_program::run(
      argc, argv,
      {.name = "stirling-plot",
       .summary = summary,
       .epilogue = epilogue,
       .writes = picture_of,
       .check = check},
      [](const cycle_program::Table& table, std::span<const float> t, std::span<const float> rho,
         const cycle::Figures& figures) {
        const std::string picture = picture_of(table);
        // A table named like its own picture (stirling-plot run.svg) is never replaced by it.
        std::error_code ec;
        if (table.name != "-" && (std::filesystem::path(picture).lexically_normal() ==
                                      std::filesystem::path(table.name).lexically_normal() ||
                                  std::filesystem::equivalent(picture, table.name, ec))) {
          throw std::runtime_error(picture + ": cannot write: it is the table read");
        }
        // The confirmation is made first: once the picture is in place, nothing may fail.
        std::string confirmation = picture + " written\n";
        platform::replace_file(picture, draw(plot_data(t, rho, figures)));
        return confirmation;
      });
}

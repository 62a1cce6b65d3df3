// Draws the study of the cycle in a table (stirling.dat unless one is named) beside it as
// <stem>.svg: the cycle in the p-v plane with
// the loop of the most productive phase shift dashed over it, and the work against the shift.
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
constexpr Style work_line{.stroke = work_colour, .width = 1.8};
constexpr Style work_marker{.stroke = work_colour, .width = 1, .fill = work_colour};
constexpr Style zero_line{.stroke = "#888", .dash = "2 3"};
constexpr Style legend_box{.stroke = "#bbb", .width = 0.8, .fill = "white"};

constexpr TextStyle title{.size = 18, .anchor = Anchor::middle, .bold = true};
constexpr TextStyle subtitle{.size = 13, .anchor = Anchor::middle};
constexpr TextStyle panel_title{.size = 14, .anchor = Anchor::middle, .bold = true};
constexpr TextStyle note{.size = 11};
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
};

PlotData plot_data(std::span<const float> t, std::span<const float> rho,
                   const cycle::Figures& figures) {
  PlotData d;
  d.p = stirling::equation_of_state::pressure(t, rho);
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
  if (d.best) d.p_best = stirling::equation_of_state::pressure(cycle::rotated(t, d.best->n), rho);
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
           std::initializer_list<LegendEntry> entries) {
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

  // The loops as the splines draw them, each run a polyline of its own: "pv-loop" for the first,
  // "pv-loop-2" and on after a gap.
  Drawn drawn;
  const auto draw_runs = [&](const std::vector<Run>& runs, const Style& style, const char* id) {
    // No finite state: the legend still names the loop, which is empty.
    if (runs.empty()) page.polyline({}, style, id);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      std::string name = id;
      if (r > 0) name.append("-").append(std::to_string(r + 1));
      page.polyline(runs[r].points, style, name);
      drawn.curves.push_back(runs[r].points);
    }
  };
  const std::vector<Run> best_runs = spline_curve::sampled(frame, best_pieces);
  if (d.best) draw_runs(best_runs, best_line, "best-loop");
  const std::vector<Run> runs = spline_curve::sampled(frame, pieces);
  draw_runs(runs, as_read_line, "pv-loop");
  const auto states_of = [](const std::vector<Run>& of) {
    std::vector<Point> states;
    for (const Run& run : of)
      for (const std::size_t at : run.state_at)
        states.push_back(run.points[at]);
    return states;
  };
  const std::vector<Point> as_read = states_of(runs);
  for (const Point& q : as_read) {
    page.circle(q, 2.6, as_read_marker);
    drawn.boxes.push_back({q.x - 3.1, q.y - 3.1, 6.2, 6.2});
  }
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
  if (!as_read.empty()) {
    page.circle(as_read.front(), 5, start_marker);
    drawn.boxes.push_back({as_read.front().x - 5.75, as_read.front().y - 5.75, 11.5, 11.5});
  }
  // The legend leaves the states of both loops in sight where it can.
  std::vector<Point> states = as_read;
  const std::vector<Point> best_states = states_of(best_runs);
  states.insert(states.end(), best_states.begin(), best_states.end());
  const std::optional<Point> first =
      as_read.empty() ? std::nullopt : std::optional<Point>(as_read.front());
  const double first_width = svg_plot::text_width_bound("state 1", note.size);
  const Box legend_at =
      d.best ? legend(page, frame, states, first, first_width,
                      {{as_read_line, "as read"},
                       {best_line, "shifted by n = " + std::to_string(d.best->n)}})
             : legend(page, frame, states, first, first_width, {{as_read_line, "as read"}});
  if (!first) return;
  // The first state's label beside it, clear of the legend and of every arrowhead, marker and
  // curve; where nothing is clear of all, clear of the legend; where the legend leaves no room
  // (it stands over states wherever it goes), inside the frame over the legend's box.
  std::optional<LabelPlace> place =
      state_label_place(frame, *first, first_width, &legend_at, &drawn);
  if (!place) place = state_label_place(frame, *first, first_width, &legend_at);
  const LabelPlace chosen =
      place ? *place
            : state_label_place(frame, *first, first_width, nullptr)
                  .value_or(LabelPlace{{first->x + 8, first->y - 6}, Anchor::start});
  TextStyle style = note;
  style.anchor = chosen.anchor;
  page.text(chosen.at, "state 1", style);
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
  svg_plot::Page page(1040, 510);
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

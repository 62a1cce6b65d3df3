// Draws the study of the cycle in stirling.dat to stirling.svg: the cycle in the p-v plane with
// the loop of the most productive phase shift dashed over it, and the work against the shift.
// It reads, refuses and computes exactly as the report does, with the same functions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "eqn_of_state_air.hpp"
#include "free_format.hpp"
#include "svg_plot.hpp"

namespace {

using svg_plot::Anchor;
using svg_plot::Frame;
using svg_plot::Point;
using svg_plot::Style;

// A relative name, so the picture lands in the working directory; write_replacing builds its
// temporary name from it, which keeps both files in one folder.
constexpr const char* output_file = "stirling.svg";

// A figure as the report writes it, without the blanks of its field.
std::string figure(float x) {
  const std::string field = free_format::real_field(x);
  const auto first = field.find_first_not_of(' ');
  // Last minus first plus one is the length: for "  12.5 " first is 2 and the last non-blank is 5,
  // so four characters are taken. A field of blanks alone would make substr throw, since first
  // would be npos.
  return field.substr(first, field.find_last_not_of(' ') + 1 - first);
}

struct ShiftWork {
  int n;
  float w;
};

// v, p and p_best run parallel, one entry per state. When no shift gives a finite work, best stays
// empty and so does p_best, so code that indexes p_best must test best first.
struct Study {
  std::vector<float> p, v;  // the cycle as read, kPa and m^3/kg
  float work = 0;
  std::vector<ShiftWork> scan;
  std::optional<ShiftWork> best;  // the largest finite work of the scan
  std::vector<float> p_best;      // the pressures of the best shift's cycle
};

Study study(std::span<const float> t, std::span<const float> rho) {
  Study s;
  s.p = equation_of_state::pressure(t, rho);
  s.v = cycle::specific_volume(rho);
  s.work = cycle::work(t, rho);
  cycle::scan_shifts(t, rho, [&s](int n, float w) {
    s.scan.push_back({n, w});
    // The finite test comes first because a NaN taken as best would never be replaced: every
    // comparison with it is false. The strict > keeps the shift visited first when two works are
    // equal.
    if (std::isfinite(w) && (!s.best || w > s.best->w)) s.best = ShiftWork{n, w};
  });
  // Only the temperatures are rotated; the densities keep their places, so p_best[k] still belongs
  // to v[k] and both loops share one set of volumes.
  if (s.best) s.p_best = equation_of_state::pressure(cycle::rotated(t, s.best->n), rho);
  return s;
}

bool finite(float x, float y) {
  return std::isfinite(x) && std::isfinite(y);
}

// The range of the finite values of several arrays.
struct Range {
  // The inverted start lets the first finite value set both ends. If none is added, the range
  // stays inverted and infinite, and that is what round_ticks receives.
  double lo = INFINITY, hi = -INFINITY;
  void add(double x) {
    if (!std::isfinite(x)) return;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
};

void pv_panel(svg_plot::Page& page, const Study& s, double left, double top) {
  Range v_range, p_range;
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    // A state counts only when both coordinates are finite, so a volume that cannot be drawn does
    // not stretch the axis.
    if (!finite(s.v[k], s.p[k])) continue;
    v_range.add(s.v[k]);
    p_range.add(s.p[k]);
    if (s.best && finite(s.v[k], s.p_best[k])) p_range.add(s.p_best[k]);
  }
  const Frame frame{left,
                    top,
                    380,
                    340,
                    svg_plot::round_ticks(v_range.lo, v_range.hi),
                    svg_plot::round_ticks(p_range.lo, p_range.hi)};
  page.text({left + 190, top - 12}, "The cycle in the p\u2013v plane", 14, Anchor::middle, 0, {},
            true);
  page.axes(frame, "specific volume v (m\u00b3/kg)", "pressure p (kPa)");

  const auto loop = [&](std::span<const float> p) {
    std::vector<Point> points;
    for (std::size_t k = 0; k < s.v.size(); ++k) {
      // A state that is not finite is skipped, which leaves its neighbours adjacent in the list.
      // No closing point is added here.
      if (finite(s.v[k], p[k])) points.push_back(frame.to_page(s.v[k], p[k]));
    }
    return points;
  };
  if (s.best) {
    page.polyline(loop(s.p_best), Style{"#d62728", 1.6, "none", "6 4"}, "best-loop");
  }
  const std::vector<Point> as_read = loop(s.p);
  page.polyline(as_read, Style{"#1f77b4", 1.8, "none", ""}, "pv-loop");
  for (const Point& q : as_read)
    page.circle(q, 2.6, Style{"#1f77b4", 1, "#1f77b4", ""});
  // The direction of traversal: arrowheads halfway along a few segments.
  const std::size_t every = std::max<std::size_t>(1, as_read.size() / 6);
  // With 25 points every is 4, and the arrows sit on the segments from k = 2, 6, 10, 14, 18 and
  // 22. The lower limit of 1 on every keeps the loop advancing when there are fewer than six
  // points, and writing k + 1 < size avoids the unsigned wrap of size - 1 on an empty list.
  for (std::size_t k = every / 2; k + 1 < as_read.size(); k += every) {
    const Point mid{(as_read[k].x + as_read[k + 1].x) / 2, (as_read[k].y + as_read[k + 1].y) / 2};
    page.arrowhead(as_read[k], mid, 13, "#0b3c66");
  }
  if (!as_read.empty()) {
    page.circle(as_read.front(), 5, Style{"#1f77b4", 1.5, "white", ""});
    page.text({as_read.front().x + 8, as_read.front().y - 6}, "state 1", 11);
  }

  // Legend, in the upper right corner of the frame.
  const double lx = left + 380 - 170, ly = top + 8;
  // The box starts 170 inside the right edge and is 162 wide, leaving a gap of 8. Its height grows
  // by 20, the spacing of the entries, when there is a second one.
  page.rectangle({lx, ly}, 162, s.best ? 44 : 24, Style{"#bbb", 0.8, "white", ""});
  page.line({lx + 8, ly + 14}, {lx + 36, ly + 14}, Style{"#1f77b4", 1.8, "none", ""});
  page.text({lx + 42, ly + 18}, "as read", 11);
  if (s.best) {
    page.line({lx + 8, ly + 34}, {lx + 36, ly + 34}, Style{"#d62728", 1.6, "none", "6 4"});
    page.text({lx + 42, ly + 38}, "shifted by n = " + std::to_string(s.best->n), 11);
  }
}

void scan_panel(svg_plot::Page& page, const Study& s, double left, double top) {
  Range w_range;
  for (const ShiftWork& sw : s.scan)
    w_range.add(sw.w);
  const Frame frame{left,
                    top,
                    380,
                    340,
                    svg_plot::round_ticks(-cycle::max_shift, cycle::max_shift, 11),
                    svg_plot::round_ticks(w_range.lo, w_range.hi)};
  page.text({left + 190, top - 12}, "Work against phase shift", 14, Anchor::middle, 0, {}, true);
  page.axes(frame, "shift n (states)", "work W (kJ/kg)");
  // The zero line is drawn only when zero lies strictly inside the frame; at a limit it would fall
  // on the frame's edge.
  if (frame.y.lo < 0 && frame.y.hi > 0) {
    page.line(frame.to_page(frame.x.lo, 0), frame.to_page(frame.x.hi, 0),
              Style{"#888", 1, "none", "2 3"});
  }

  std::vector<Point> curve;
  for (const ShiftWork& sw : s.scan) {
    if (std::isfinite(sw.w)) curve.push_back(frame.to_page(sw.n, sw.w));
  }
  page.polyline(curve, Style{"#2ca02c", 1.8, "none", ""}, "work-curve");
  for (const Point& q : curve)
    page.circle(q, 3, Style{"#2ca02c", 1, "#2ca02c", ""});
  if (s.best) {
    const Point q = frame.to_page(s.best->n, s.best->w);
    page.circle(q, 6, Style{"#d62728", 2, "none", ""}, "best-shift");
    // Above the point, kept inside the frame at either end of the scan.
    const Anchor anchor = s.best->n > 2    ? Anchor::end
                          : s.best->n < -2 ? Anchor::start
                                           : Anchor::middle;
    // With n = 3 the label ends at the point and runs left, with n = -3 it starts there and runs
    // right, and from -2 to 2 it is centred.
    page.text({q.x, q.y - 14},
              "n = " + std::to_string(s.best->n) + ": " + figure(s.best->w) + " kJ/kg", 12, anchor,
              0, "best-label", true);
  }
}

std::string draw(const Study& s) {
  svg_plot::Page page(1040, 510);
  page.text({520, 30}, "Work of the cycle as read: " + figure(s.work) + " kJ/kg", 18,
            Anchor::middle, 0, "title", true);
  // States are counted by the cycle as read; one missing only from the shifted loop is not
  // included.
  std::size_t states_out = 0, shifts_out = 0;
  for (std::size_t k = 0; k < s.v.size(); ++k)
    states_out += finite(s.v[k], s.p[k]) ? 0 : 1;
  for (const ShiftWork& sw : s.scan)
    shifts_out += std::isfinite(sw.w) ? 0 : 1;
  if (states_out + shifts_out > 0) {
    page.text({520, 52},
              "Left out as not finite: " + std::to_string(states_out) + " of " +
                  std::to_string(s.v.size()) + " states, " + std::to_string(shifts_out) + " of " +
                  std::to_string(s.scan.size()) + " shifts",
              13, Anchor::middle, 0, "left-out");
  }
  // The frames are 380 wide, so they span 100 to 480 and 620 to 1000 on the page of 1040, with the
  // gap between holding the second panel's axis labels.
  pv_panel(page, s, 100, 100);
  scan_panel(page, s, 620, 100);
  return page.document();
}

// Writes content to a new file in the working folder and renames it over name, so that an
// interrupted run leaves the old file or the new one, never part of one.
void write_replacing(const std::string& name, const std::string& content) {
  std::string temporary = name + ".tmp.XXXXXX";
  // mkstemp fills in the X's in place, so it needs the string's own writable buffer; temporary
  // then holds the real name for rename and unlink.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(name + ": cannot write: " + std::strerror(errno));
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkstemp creates the file readable by its owner alone; this gives it the usual mode, for
  // example 0644 under a mask of 022.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  // write may take only part of the data, so each pass continues from what has been accepted.
  // Empty content skips the loop.
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Saved now because close may change errno.
  const int error = ok ? 0 : errno;
  // close stands first so that the descriptor is released even after a failed write; its own
  // failure also counts, since it can report a delayed write error.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), name.c_str()) != 0) {
    // An earlier failure takes precedence; otherwise errno comes from close or rename. It is read
    // before unlink, which could overwrite it.
    const int reason = error != 0 ? error : errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error(name + ": cannot write: " + std::strerror(reason));
  }
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr const char* usage =
      "Usage: stirling-plot [--help | --version]\n"
      "\n"
      "Reads a closed gas cycle from stirling.dat in the working directory, exactly as\n"
      "stirling does, and draws its study to stirling.svg in the same folder: the cycle in\n"
      "the p-v plane with the loop of the most productive phase shift dashed over it, and the\n"
      "work against the shift. The picture replaces an earlier one whole, and only after a\n"
      "successful run; standard output says \"stirling.svg written\". Notices and errors go\n"
      "to standard error. Other arguments are ignored.\n"
      "\n"
      "  -h, --help     print this help and exit (stirling.svg is left as it is)\n"
      "      --version  print the version and exit\n"
      "\n"
      "Exit status: 0 after the picture is written, 1 after an error.\n"
      "More: README.md in the source tree, and `man stirling-plot` once installed.\n";
  return cycle_program::run(argc, argv, {"stirling-plot", usage},
                            [](std::span<const float> t, std::span<const float> rho) {
                              // The whole picture is computed before write_replacing opens
                              // anything, so an exception from study or draw leaves the earlier
                              // picture untouched and skips the message below.
                              write_replacing(output_file, draw(study(t, rho)));
                              std::printf("%s written\n", output_file);
                            });
}

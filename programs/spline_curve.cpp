#include "spline_curve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <stirling/splines.hpp>

namespace spline_curve {

using svg_plot::Frame;
using svg_plot::Point;

namespace {

// The cubic between two states: its values f0, f1 and slopes m0, m1 at t = 0 and 1.
struct Cubic {
  double f0, m0, f1, m1;
  bool finite() const {
    return std::isfinite(f0) && std::isfinite(m0) && std::isfinite(f1) && std::isfinite(m1);
  }
  double at(double t) const {
    const double u = 1 - t;
    return (1 + 2 * t) * u * u * f0 + t * u * u * m0 + t * t * (3 - 2 * t) * f1 - t * t * u * m1;
  }
  // The largest second derivative, f'' = (12t - 6) f0 + (6t - 4) m0 + (6 - 12t) f1 + (6t - 2) m1,
  // which is linear in t and so largest at an end.
  double bend() const {
    return std::max(std::fabs(-6 * f0 - 4 * m0 + 6 * f1 - 2 * m1),
                    std::fabs(6 * f0 + 2 * m0 - 6 * f1 + 4 * m1));
  }
  // Adds the values at the ends and where f' = a t^2 + b t + m0 vanishes inside: its extremes.
  void extremes(svg_plot::Range& range) const {
    range.add(f0);
    range.add(f1);
    const double a = 6 * f0 + 3 * m0 - 6 * f1 + 3 * m1, b = -6 * f0 - 4 * m0 + 6 * f1 - 2 * m1;
    const auto add_inside = [&](double t) {
      if (t > 0 && t < 1) range.add(at(t));
    };
    if (a == 0) {
      if (b != 0) add_inside(-m0 / b);
      return;
    }
    const double discriminant = b * b - 4 * a * m0;
    if (discriminant < 0) return;
    const double root = std::sqrt(discriminant);
    add_inside((-b + root) / (2 * a));
    add_inside((-b - root) / (2 * a));
  }
};

Cubic x_cubic(const Piece& piece, std::size_t k) {
  return {piece.x[k], piece.dx[k], piece.x[k + 1], piece.dx[k + 1]};
}
Cubic y_cubic(const Piece& piece, std::size_t k) {
  return {piece.y[k], piece.dy[k], piece.y[k + 1], piece.dy[k + 1]};
}

}  // namespace

std::vector<Piece> pieces(std::span<const float> x, std::span<const float> y) {
  const auto finite = [&](std::size_t k) { return std::isfinite(x[k]) && std::isfinite(y[k]); };
  std::vector<Piece> found;
  for (std::size_t first = 0; first < x.size();) {
    std::size_t end = first;
    while (end < x.size() && finite(end))
      ++end;
    if (end == first) {
      ++first;
      continue;
    }
    Piece piece;
    piece.first = first;
    piece.x.assign(x.begin() + static_cast<std::ptrdiff_t>(first),
                   x.begin() + static_cast<std::ptrdiff_t>(end));
    piece.y.assign(y.begin() + static_cast<std::ptrdiff_t>(first),
                   y.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<float> index(piece.x.size());
    for (std::size_t k = 0; k < index.size(); ++k)
      index[k] = static_cast<float>(k);
    piece.dx = stirling::splines::spline_derivative(index, piece.x);
    piece.dy = stirling::splines::spline_derivative(index, piece.y);
    found.push_back(std::move(piece));
    first = end;
  }
  return found;
}

void add_extent(const std::vector<Piece>& pieces, svg_plot::Range& x_range,
                svg_plot::Range& y_range) {
  for (const Piece& piece : pieces) {
    for (std::size_t k = 0; k < piece.x.size(); ++k) {
      x_range.add(piece.x[k]);
      y_range.add(piece.y[k]);
      if (k + 1 == piece.x.size()) break;
      const Cubic cv = x_cubic(piece, k), cp = y_cubic(piece, k);
      if (cv.finite() && cp.finite()) {
        cv.extremes(x_range);
        cp.extremes(y_range);
      }
    }
  }
}

namespace {

// Page units per unit of data, from the ranges themselves: a difference of two page places
// would lose it where the data lie far from 0 against their spread.
struct Scale {
  double x, y;
  explicit Scale(const Frame& frame)
      : x(frame.width / (frame.x.hi - frame.x.lo)), y(frame.height / (frame.y.hi - frame.y.lo)) {}
};

// The steps of t between states k and k + 1 of a piece, and whether they follow the cubics
// (else the chord).
struct Steps {
  int n;
  bool curved;
};

Steps steps(const Scale& scale, const Piece& piece, std::size_t k) {
  const Cubic cv = x_cubic(piece, k), cp = y_cubic(piece, k);
  const double m = std::hypot(scale.x * cv.bend(), scale.y * cp.bend());
  // No curve within a page needs more steps; one beyond it (a state far off the frame drawn as
  // one value) is not seen whole anyway.
  const double least = std::min(std::sqrt(m / (8 * tolerance)), 4000.0);
  const bool curved = cv.finite() && cp.finite() && std::isfinite(least);
  return {curved ? 2 * (static_cast<int>(least / 2) + 1) : 2, curved};
}

// The point at t between states k and k + 1 of a piece.
Point point_at(const Frame& frame, const Piece& piece, std::size_t k, double t, bool curved) {
  const Cubic cv = x_cubic(piece, k), cp = y_cubic(piece, k);
  return curved ? frame.to_page(cv.at(t), cp.at(t))
                : frame.to_page(cv.f0 + t * (cv.f1 - cv.f0), cp.f0 + t * (cp.f1 - cp.f0));
}

}  // namespace

std::vector<Run> sampled(const svg_plot::Frame& frame, const std::vector<Piece>& pieces) {
  const Scale scale(frame);
  std::vector<Run> runs;
  for (const Piece& piece : pieces) {
    Run run;
    for (std::size_t k = 0; k < piece.x.size(); ++k) {
      run.state_at.push_back(run.points.size());
      run.points.push_back(frame.to_page(piece.x[k], piece.y[k]));
      if (k + 1 == piece.x.size()) break;
      const Steps s = steps(scale, piece, k);
      for (int i = 1; i < s.n; ++i)
        run.points.push_back(point_at(frame, piece, k, static_cast<double>(i) / s.n, s.curved));
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

std::vector<std::vector<Point>> stretch(const svg_plot::Frame& frame,
                                        const std::vector<Piece>& pieces, double from, double to) {
  const Scale scale(frame);
  std::vector<std::vector<Point>> drawn;
  for (const Piece& piece : pieces) {
    // The part of [from, to] that this run covers, in its own index.
    const double first = static_cast<double>(piece.first);
    const double lo = std::max(from, first) - first;
    const double hi = std::min(to, first + static_cast<double>(piece.x.size() - 1)) - first;
    if (!(lo < hi)) continue;
    std::vector<Point> points;
    const auto k_lo = static_cast<std::size_t>(lo);
    for (std::size_t k = k_lo; static_cast<double>(k) < hi; ++k) {
      const Steps s = steps(scale, piece, k);
      const double t0 = lo - static_cast<double>(k), t1 = hi - static_cast<double>(k);
      if (k == k_lo) points.push_back(point_at(frame, piece, k, t0, s.curved));
      for (int i = 0; i < s.n; ++i) {
        const double t = static_cast<double>(i) / s.n;
        if (t <= t0) continue;
        if (t >= t1) break;
        points.push_back(i == 0 ? frame.to_page(piece.x[k], piece.y[k])
                                : point_at(frame, piece, k, t, s.curved));
      }
      if (t1 >= 1 && k + 1 < piece.x.size() && static_cast<double>(k + 1) == hi) {
        points.push_back(frame.to_page(piece.x[k + 1], piece.y[k + 1]));
      } else if (t1 < 1) {
        points.push_back(point_at(frame, piece, k, t1, s.curved));
      }
    }
    drawn.push_back(std::move(points));
  }
  return drawn;
}

}  // namespace spline_curve

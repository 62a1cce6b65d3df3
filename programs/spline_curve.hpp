// The curve of a path of states as the splines give it: over each run of consecutive states
// whose coordinates are finite, the curve (x(s), y(s)) of the not-a-knot splines of x and of y
// over the state index s, which the work integrates along (p dv, with x = v and y = p); its
// extent, and a polyline that follows it within a tenth of a unit of the page. A panel that
// draws another pair of a cycle's quantities (T and s) draws them the same way.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "svg_plot.hpp"

namespace spline_curve {

// A run of the path between states left out: the states' x and y, and the knot slopes of the
// not-a-knot splines of x and of y over the state index s. Between states k and k + 1 each
// coordinate is the cubic of its two values and two slopes (Hermite form) in t = s - k.
struct Piece {
  std::size_t first = 0;  // the index of its first state in the path
  std::vector<float> x, y, dx, dy;
};

// The runs of consecutive states whose x and y are finite: a state left out leaves a gap.
std::vector<Piece> pieces(std::span<const float> x, std::span<const float> y);

// Adds to the ranges the extent of the curves, their swings past the states included, so that
// a frame holds them whole. Where a slope is not finite (values near the limits of the floats),
// the chord is what is drawn.
void add_extent(const std::vector<Piece>& pieces, svg_plot::Range& x, svg_plot::Range& y);

// A run as drawn: its polyline and, for each of its states, the place of that state's vertex.
struct Run {
  std::vector<svg_plot::Point> points;
  std::vector<std::size_t> state_at;
};

// The greatest departure of a polyline from the curve it samples, in units of the page.
inline constexpr double tolerance = 0.1;

// Each piece as drawn in the frame: between two states, n equal steps of t, where n is the least
// even number that keeps the polyline within tolerance of the curve (a curve whose second
// derivative stays below M departs from its chord over a step h by at most M h^2 / 8). Even, so
// that the point halfway between two states is a vertex.
std::vector<Run> sampled(const svg_plot::Frame& frame, const std::vector<Piece>& pieces);

// The stretch of the curve from the index position `from` to `to` of the path (k + t lies at t
// between states k and k + 1), as drawn in the frame: its ends, and between them the vertices
// of sampled() that it passes; one polyline for each run it lies along, a gap where states are
// left out.
std::vector<std::vector<svg_plot::Point>> stretch(const svg_plot::Frame& frame,
                                                  const std::vector<Piece>& pieces, double from,
                                                  double to);

}  // namespace spline_curve

// The picture program run as a process on fixture files, its picture checked with a real XML
// parser and drawn by a real SVG renderer.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#if STIRLING_TEST_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>

#include "refuse_unnamed_files.hpp"
#include "report_shape.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::folder_listing;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::refuse_unnamed_files;
using testing_support::TempDir;
using testing_support::unnamed_files_can_be_refused;

// The exit status of a tool run on file arguments, each quoted for the shell (the paths are
// temporary folders of this test).
int run_tool(const std::string& tool, std::initializer_list<std::string> arguments) {
  std::string command = "'";
  command += tool;
  command += "'";
  for (const std::string& argument : arguments) {
    command += argument.starts_with('-') ? " " : " '";
    command += argument;
    if (!argument.starts_with('-')) command += "'";
  }
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool xml_parses(const fs::path& file) {
  return run_tool(XMLLINT, {"--noout", file.string()}) == 0;
}

// The points of the polyline with the given id, as (x, y) pairs.
std::vector<std::pair<double, double>> polyline_points(const std::string& svg,
                                                       const std::string& id) {
  const std::size_t at = svg.find("<polyline id=\"" + id + "\" points=\"");
  if (at == std::string::npos) return {};
  const std::size_t start = svg.find("points=\"", at) + 8;
  std::string points = svg.substr(start, svg.find('"', start) - start);
  std::replace(points.begin(), points.end(), ',', ' ');
  std::istringstream in(points);
  std::vector<std::pair<double, double>> xy;
  for (double x = 0, y = 0; in >> x >> y;)
    xy.emplace_back(x, y);
  return xy;
}

// The text of the element with the given id.
std::string text_of(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = svg.find('>', at) + 1;
  return svg.substr(start, svg.find('<', start) - start);
}

int sign(double x) {
  return (x > 0) - (x < 0);
}

// The opening tag of the first element of the given kind whose text is exactly text.
std::string tag_with_text(const std::string& svg, const std::string& element,
                          const std::string& text) {
  const std::size_t end = svg.find(">" + text + "</" + element + ">");
  if (end == std::string::npos) return {};
  const std::size_t start = svg.rfind("<" + element + " ", end);
  return svg.substr(start, end + 1 - start);
}

// The value of an attribute of a tag, empty when it has none.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

// The corners of every polygon of the picture (the arrowheads), each as (x, y) pairs.
std::vector<std::vector<std::pair<double, double>>> polygons(const std::string& svg) {
  std::vector<std::vector<std::pair<double, double>>> all;
  for (std::size_t at = 0; (at = svg.find("<polygon points=\"", at)) != std::string::npos; ++at) {
    const std::size_t start = at + 17;
    std::string points = svg.substr(start, svg.find('"', start) - start);
    std::replace(points.begin(), points.end(), ',', ' ');
    std::istringstream in(points);
    all.emplace_back();
    for (double x = 0, y = 0; in >> x >> y;)
      all.back().emplace_back(x, y);
  }
  return all;
}

// The centres of the circles of the given radius as printed, in the order drawn: "2.60" gives the
// markers of the states as read, state 1 first.
std::vector<std::pair<double, double>> circles_of(const std::string& svg, const std::string& r) {
  std::vector<std::pair<double, double>> all;
  for (std::size_t at = 0; (at = svg.find("<circle cx=\"", at)) != std::string::npos; ++at) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    if (tag.find(" r=\"" + r + "\"") == std::string::npos) continue;
    const std::size_t cx = tag.find("cx=\"") + 4, cy = tag.find("cy=\"") + 4;
    all.emplace_back(std::stod(tag.substr(cx)), std::stod(tag.substr(cy)));
  }
  return all;
}

// Where the points stand among the vertices of a polyline, in order: each the first vertex after
// the one before within tolerance of it in both coordinates; npos for a point not found.
std::vector<std::size_t> places_in(const std::vector<std::pair<double, double>>& vertices,
                                   const std::vector<std::pair<double, double>>& points,
                                   double tolerance) {
  std::vector<std::size_t> places;
  std::size_t from = 0;
  for (const auto& [x, y] : points) {
    std::size_t k = from;
    while (k < vertices.size() && (std::fabs(vertices[k].first - x) > tolerance ||
                                   std::fabs(vertices[k].second - y) > tolerance))
      ++k;
    places.push_back(k < vertices.size() ? k : std::string::npos);
    if (k < vertices.size()) from = k + 1;
  }
  return places;
}

// The states of a table read straight from its text, two numbers a row, apart from the reader
// of the program; and their pressures by the ideal-gas law for air, p = rho R t with R
// the library's gas constant of air (kJ/(kg K)), in kPa.
struct States {
  std::vector<float> t, rho;
};
States states_of(const fs::path& file) {
  std::ifstream in(file);
  States s;
  for (float t = 0, rho = 0; in >> t >> rho;) {
    s.t.push_back(t);
    s.rho.push_back(rho);
  }
  return s;
}
double pressure(float t, float rho) {
  return double{rho} * double{t} * stirling::equation_of_state::wide_gas_constant;
}

// The mode bits of a file.
mode_t mode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every entry under dir, files, folders and links alike, as paths relative to it, sorted.
std::vector<std::string> tree_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Stops the traced child (it called PTRACE_TRACEME before exec) where it starts to flush its
// first file to disk, the picture's content complete and not yet renamed into place, notes what
// the folder holds at that moment, and sends it the signal there; the child then runs on
// untraced with the signal pending. Deterministic: no timing.
void signal_at_first_fsync(pid_t pid, int signal_number, const fs::path& dir,
                           std::vector<std::string>& seen) {
  int status = 0;
  if (!testing_support::next_stop(pid, status) ||  // the stop at exec
      !testing_support::run_to_system_call(
          pid, [](const __ptrace_syscall_info& call) { return call.entry.nr == SYS_fsync; })) {
    ADD_FAILURE() << "the program ended before it flushed a file";
    return;
  }
  seen = folder_listing(dir);
  ::kill(pid, signal_number);
  ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
}

// The two ways the picture can be written: to an unnamed file, as Linux allows on most file
// systems (this one's included), or to a named temporary file, where the file system refuses
// unnamed ones. The second is made here by a system-call filter in the child that refuses an
// unnamed file (open with O_TMPFILE) as such a file system does, with EOPNOTSUPP: the program
// itself is the one shipped (see refuse_unnamed_files.hpp).
enum class Way { unnamed_file, named_file };

const char* way_name(Way way) {
  return way == Way::unnamed_file ? "an unnamed file" : "a named temporary file";
}

// In the child before exec: the way the picture is to be written. A child that cannot install
// the filter ends with status 125, which the tests look for.
void take_way(Way way) {
  if (way == Way::named_file && !refuse_unnamed_files()) ::_exit(125);
}

// A decoded picture, three bytes a pixel, row by row.
struct Image {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool near(unsigned x, unsigned y, const unsigned char (&colour)[3], int within) const {
    const unsigned char* px = &rgb[3 * (std::size_t{y} * width + x)];
    for (int c = 0; c < 3; ++c) {
      if (std::abs(px[c] - colour[c]) > within) return false;
    }
    return true;
  }
};

Image read_png(const fs::path& file) {
  Image out;
#if STIRLING_TEST_PNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) return {};
  out.width = image.width;
  out.height = image.height;
#else
  ADD_FAILURE() << "libpng is needed to look at the rendered picture (Debian: libpng-dev); "
                << file;
#endif
  return out;
}

class PlotProgram : public ::testing::Test {
 protected:
  void put_file(const fs::path& source) {
    fs::copy_file(source, dir_.path() / "stirling.dat", fs::copy_options::overwrite_existing);
  }
  void put(const std::string& text) {
    testing_support::write_file(dir_.path() / "stirling.dat", text);
  }
  Outcome plot() { return testing_support::run_in(dir_.path(), STIRLING_PLOT_EXE); }
  Outcome plot_with(const testing_support::AroundStart& around) {
    return testing_support::run_in(dir_.path(), STIRLING_PLOT_EXE, {}, around);
  }
  Outcome report() { return testing_support::run_in(dir_.path(), STIRLING_EXE); }
  // The picture program run as the user nobody, from a copy that user can reach; none, with
  // the reason in why_not, where that user can reach neither the copy nor the test's folder or
  // cannot load the copy: the test is then skipped.
  std::optional<Outcome> plot_as_nobody(std::string& why_not,
                                        const std::vector<std::string>& args = {}) {
    constexpr uid_t nobody = 65534;
    const testing_support::ProgramCopy program(STIRLING_PLOT_EXE);
    if (!testing_support::traversable_by(program.path().parent_path(), nobody, nobody) ||
        !testing_support::traversable_by(dir_.path(), nobody, nobody)) {
      why_not = "not run: the user nobody cannot reach the temporary folder " +
                dir_.path().parent_path().string();
      return std::nullopt;
    }
    const Outcome r = testing_support::run_in(
        dir_.path(), program.path().string(), {},
        {.in_child =
             [] {
               if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                 ::_exit(125);
               }
             }},
        args);
    if (r.status == 125) ADD_FAILURE() << "cannot become the user nobody";
    // The loader could not reach a library the program needs (a shared build's, in the build
    // folder): nothing of the program ran.
    if (r.status == 127) {
      why_not = "not run: the user nobody cannot load the program: " + r.err;
      return std::nullopt;
    }
    return r;
  }
  fs::path svg_file() const { return dir_.path() / "stirling.svg"; }

  TempDir dir_;
};

TEST_F(PlotProgram, DrawsTheExampleAsAValidPicture) {
  if (!testing_support::tool_found(XMLLINT)) {
    GTEST_SKIP() << "xmllint is needed (Debian package libxml2-utils)";
  }
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "stirling.svg written\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(folder_listing(dir_.path()),
            (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
  EXPECT_TRUE(xml_parses(svg_file()));

  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "title"), "Work of the cycle as read: 70.3084488 kJ/kg");
  EXPECT_EQ(svg.find("left-out"), std::string::npos);
}

// The loop passes through every state, marked, in order: each marker is a vertex of the curve.
TEST_F(PlotProgram, TheLoopPassesThroughEveryStateInOrder) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const std::string svg = read_file(svg_file());
  const auto loop = polyline_points(svg, "pv-loop");
  const auto xy = circles_of(svg, "2.60");

  const States s = states_of(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::size_t n = s.t.size();
  ASSERT_EQ(xy.size(), n);
  const std::vector<std::size_t> places = places_in(loop, xy, 0.001);
  EXPECT_EQ(std::count(places.begin(), places.end(), std::string::npos), 0);
  EXPECT_EQ(places.front(), 0U);
  EXPECT_EQ(places.back(), loop.size() - 1);
  // Page x grows with v = 1/rho and page y falls as p rises, step by step along the cycle.
  for (std::size_t k = 1; k < n; ++k) {
    const double dv = 1.0 / s.rho[k] - 1.0 / s.rho[k - 1];
    const double dp = pressure(s.t[k], s.rho[k]) - pressure(s.t[k - 1], s.rho[k - 1]);
    if (std::fabs(dv) > 1e-4) {
      EXPECT_EQ(sign(xy[k].first - xy[k - 1].first), sign(dv)) << k;
    }
    if (std::fabs(dp) > 1) {
      EXPECT_EQ(sign(xy[k].second - xy[k - 1].second), -sign(dp)) << k;
    }
  }
  EXPECT_EQ(xy.front(), xy.back());  // the closing row repeats the first
}

// The example is made so that the gas is hottest three states later than would give the most
// work: the best shift is n = 3, and its loop gives state k the temperature of state k + 3.
TEST_F(PlotProgram, TheDashedLoopIsTheBestShiftsCycleVertexByVertex) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "best-label").rfind("n = 3: ", 0), 0U) << text_of(svg, "best-label");
  EXPECT_NE(svg.find(">shifted by n = 3</text>"), std::string::npos);

  const States s = states_of(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::size_t nrow = s.t.size(), distinct = nrow - 1;
  const auto as_read = circles_of(svg, "2.60");
  const auto best_loop = polyline_points(svg, "best-loop");
  ASSERT_EQ(as_read.size(), nrow);
  // Both loops share the frame; its pressure scale is read off the as-read loop at its lowest
  // and highest pressure.
  std::size_t lo = 0, hi = 0;
  for (std::size_t k = 0; k < nrow; ++k) {
    if (pressure(s.t[k], s.rho[k]) < pressure(s.t[lo], s.rho[lo])) lo = k;
    if (pressure(s.t[k], s.rho[k]) > pressure(s.t[hi], s.rho[hi])) hi = k;
  }
  const double p_lo = pressure(s.t[lo], s.rho[lo]), p_hi = pressure(s.t[hi], s.rho[hi]);
  const auto page_y = [&](double p) {
    return as_read[lo].second +
           (p - p_lo) * (as_read[hi].second - as_read[lo].second) / (p_hi - p_lo);
  };
  // The picture prints coordinates to hundredths: each is off by at most half a hundredth, and
  // the scale read from two such points over about 300 units of page adds at most one more
  // hundredth on the frame; 3 hundredths bound it. The wrong shift is off by whole units.
  constexpr double tolerance = 0.03;
  // The dashed loop passes through the states of the shifted cycle in order: the density is
  // never shifted, so each stands above or below its state as read.
  std::vector<std::pair<double, double>> shifted;
  for (std::size_t k = 0; k < nrow; ++k) {
    const float t_shifted = s.t[(k % distinct + 3) % distinct];
    shifted.emplace_back(as_read[k].first, page_y(pressure(t_shifted, s.rho[k])));
  }
  const std::vector<std::size_t> places = places_in(best_loop, shifted, tolerance);
  std::vector<std::pair<double, double>> best;
  for (const std::size_t at : places) {
    ASSERT_NE(at, std::string::npos);
    best.push_back(best_loop[at]);
  }
  for (std::size_t k = 0; k < nrow; ++k) {
    SCOPED_TRACE(k);
    // The frame's pressure range covers both loops: the panel spans 100..480 by 100..440.
    for (const auto& [x, y] : {as_read[k], best[k]}) {
      EXPECT_TRUE(x >= 100 && x <= 480 && y >= 100 && y <= 440) << x << "," << y;
    }
  }
}

// On the example a few segments carry one; a loop of fewer than twelve segments has one on
// each, the last segment too.
TEST_F(PlotProgram, EachArrowheadPointsAlongTheLoopFromAStateTowardsTheNext) {
  const struct {
    std::string table;
    std::size_t fewest, most;
  } cases[] = {{read_file(fs::path(EXAMPLES_DIR) / "stirling.dat"), 4, 12},
               {"300 1\n400 2\n700 3\n500 2\n300 1\n", 4, 4}};
  for (const auto& c : cases) {
    put(c.table);
    ASSERT_EQ(plot().status, 0);
    const std::string svg = read_file(svg_file());
    const auto loop = polyline_points(svg, "pv-loop");
    const std::vector<std::size_t> states = places_in(loop, circles_of(svg, "2.60"), 0.001);
    const auto arrows = polygons(svg);
    ASSERT_GE(arrows.size(), c.fewest);
    ASSERT_LE(arrows.size(), c.most);
    for (const auto& arrow : arrows) {
      ASSERT_EQ(arrow.size(), 3U);
      const auto [tip_x, tip_y] = arrow[0];
      SCOPED_TRACE(testing::Message() << "arrowhead at " << tip_x << "," << tip_y);
      // Its tip is a vertex of the curve between state k and state k + 1, halfway in its
      // vertices.
      std::size_t j = 1;
      while (j < loop.size() && (std::fabs(loop[j].first - tip_x) > 0.011 ||
                                 std::fabs(loop[j].second - tip_y) > 0.011))
        ++j;
      ASSERT_LT(j, loop.size()) << "the tip is on no vertex of the loop";
      const auto k = static_cast<std::size_t>(std::upper_bound(states.begin(), states.end(), j) -
                                              states.begin() - 1);
      ASSERT_LT(k + 1, states.size());
      EXPECT_EQ(j, (states[k] + states[k + 1]) / 2);
      // From the middle of its base to its tip it runs the way the curve does there, from the
      // nearest vertex before a unit or more away: printed to hundredths, the angle is within a
      // few hundredths of a radian; one that points back has cosine -1.
      const double ax = tip_x - (arrow[1].first + arrow[2].first) / 2;
      const double ay = tip_y - (arrow[1].second + arrow[2].second) / 2;
      std::size_t back = j - 1;
      while (back > 0 &&
             std::hypot(loop[j].first - loop[back].first, loop[j].second - loop[back].second) < 1)
        --back;
      const double sx = loop[j].first - loop[back].first, sy = loop[j].second - loop[back].second;
      EXPECT_GT((ax * sx + ay * sy) / (std::hypot(ax, ay) * std::hypot(sx, sy)), 0.99) << k;
    }
  }
}

TEST_F(PlotProgram, TheAxisLabelsAtTheLeftAreTurnedToReadUpwards) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const std::string svg = read_file(svg_file());
  for (const char* label : {"pressure p (kPa)", "work W (kJ/kg)"}) {
    SCOPED_TRACE(label);
    const std::string tag = tag_with_text(svg, "text", label);
    ASSERT_FALSE(tag.empty());
    // A quarter turn against the clock about its own anchor point.
    EXPECT_EQ(attribute(tag, "transform"),
              "rotate(-90.00 " + attribute(tag, "x") + " " + attribute(tag, "y") + ")");
  }
  for (const char* label : {"shift n (states)", "specific volume v (m\u00b3/kg)"}) {
    EXPECT_EQ(attribute(tag_with_text(svg, "text", label), "transform"), "") << label;
  }
}

// The example, and a cycle of four distinct states, whose scan repeats every four shifts, so
// that its largest figure stands at two or three shifts: the first of them is marked.
TEST_F(PlotProgram, TheMarkedMaximumIsTheLargestShiftOfTheReport) {
  const struct {
    const char* what;
    std::string table;
    std::size_t loop_vertices;
    bool changes_sign;
  } cases[] = {{"the example", read_file(fs::path(EXAMPLES_DIR) / "stirling.dat"), 37, false},
               {"four distinct states", "300 1\n400 2\n700 3\n500 2\n300 1\n", 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.table);
    ASSERT_EQ(plot().status, 0);
    const std::vector<std::string> lines = lines_of(report().out);
    ASSERT_EQ(lines.size(), report_shape::line_count);
    // The largest, and among equals the nearest to 0, the first of the scan of two as near.
    int n = 0;
    float best = -INFINITY;
    for (int shift = -cycle::max_shift; shift <= cycle::max_shift; ++shift) {
      const float w = std::stof(report_shape::shift_figure(lines, shift));
      if (w > best || (w == best && std::abs(shift) < std::abs(n))) {
        best = w;
        n = shift;
      }
    }
    std::string figure = report_shape::shift_figure(lines, n);
    figure.erase(0, figure.find_first_not_of(' '));
    figure.erase(figure.find_last_not_of(' ') + 1);
    const std::string svg = read_file(svg_file());
    EXPECT_EQ(text_of(svg, "best-label"), "n = " + std::to_string(n) + ": " + figure + " kJ/kg");
    EXPECT_NE(svg.find("id=\"best-shift\""), std::string::npos);
    EXPECT_EQ(polyline_points(svg, "work-curve").size(), report_shape::shifts);
    const auto best_loop = polyline_points(svg, "best-loop");
    EXPECT_GE(best_loop.size(), c.loop_vertices);
    EXPECT_EQ(best_loop.front(), best_loop.back());
    // The dotted zero line of the scan, only where the work changes sign.
    EXPECT_EQ(svg.find("stroke-dasharray=\"2 3\"") != std::string::npos, c.changes_sign);
  }
}

TEST_F(PlotProgram, ErrorsAndNoticesAreThoseOfTheReportAndLeaveNoPicture) {
  Outcome r = plot();  // no stirling.dat
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, report().err);
  EXPECT_TRUE(folder_listing(dir_.path()).empty());

  put("300 1\n400 2\n");
  r = plot();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stirling.dat: 2 states read, at least 4 are needed\n");
  EXPECT_EQ(folder_listing(dir_.path()), std::vector<std::string>{"stirling.dat"});

  put_file(fs::path(FIXTURES_DIR) / "typo_in_row7.dat");
  r = plot();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, report().err);
  EXPECT_EQ(circles_of(read_file(svg_file()), "2.60").size(), 6U);
}

TEST_F(PlotProgram, AnExistingPictureIsReplaced) {
  testing_support::write_file(svg_file(), "old");
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  EXPECT_NE(read_file(svg_file()), "old");
  EXPECT_EQ(folder_listing(dir_.path()),
            (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
}

// A picture written in place would change what every hard link to the old one reads; a new file
// renamed over the name leaves the old file to its other links.
TEST_F(PlotProgram, TheNewPictureIsANewFileRenamedOverTheOld) {
  testing_support::write_file(svg_file(), "old picture\n");
  fs::create_hard_link(svg_file(), dir_.path() / "kept.svg");
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  EXPECT_EQ(read_file(dir_.path() / "kept.svg"), "old picture\n");
  EXPECT_EQ(read_file(svg_file()).rfind("<?xml", 0), 0U);
  EXPECT_EQ(fs::hard_link_count(svg_file()), 1U);
}

TEST_F(PlotProgram, AFileSizeLimitFailsTheRunAndKeepsTheOldPicture) {
  // The example's picture is about 16 KiB, four times the limit. Whether the limit's signal is
  // ignored or at its default (which would end the run with a temporary file in place), the
  // write fails and says so.
  for (const Way way : {Way::unnamed_file, Way::named_file}) {
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
      SCOPED_TRACE(testing::Message() << way_name(way) << ", SIGXFSZ "
                                      << (disposition == SIG_IGN ? "ignored" : "at its default"));
      testing_support::write_file(svg_file(), "old picture\n");
      put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
      const Outcome r = plot_with({.in_child = [way, disposition] {
        take_way(way);
        const rlimit four_kib{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &four_kib);
        ::signal(SIGXFSZ, disposition);
      }});
      ASSERT_NE(r.status, 125) << "the system-call filter cannot be installed";
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "stirling.svg: cannot write: File too large\n");
      EXPECT_EQ(read_file(svg_file()), "old picture\n");
      EXPECT_EQ(folder_listing(dir_.path()),
                (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
    }
  }
}

// A signal that ends the run while the picture is written, at the moment its content is complete
// and not yet in place, leaves the old picture and nothing else, and the run ends by the signal as
// it would have without the picture. Written to an unnamed file, the content never has a name
// until it replaces the old picture, so that even SIGKILL leaves nothing; written to a named
// temporary file, each ending signal removes it first.
TEST_F(PlotProgram, NoTemporaryFileOutlivesASignalWhileThePictureIsWritten) {
  const struct {
    Way way;
    int signal;
    bool ignored;  // by the program's parent, as nohup does with SIGHUP
  } cases[] = {
      {Way::unnamed_file, SIGKILL, false}, {Way::unnamed_file, SIGTERM, false},
      {Way::unnamed_file, SIGINT, false},  {Way::unnamed_file, SIGQUIT, false},
      {Way::unnamed_file, SIGHUP, true},   {Way::named_file, SIGINT, false},
      {Way::named_file, SIGTERM, false},   {Way::named_file, SIGHUP, false},
      {Way::named_file, SIGQUIT, false},   {Way::named_file, SIGXCPU, false},
      {Way::named_file, SIGALRM, false},   {Way::named_file, SIGVTALRM, false},
      {Way::named_file, SIGPROF, false},   {Way::named_file, SIGUSR1, false},
      {Way::named_file, SIGUSR2, false},   {Way::named_file, SIGPIPE, false},
      {Way::named_file, SIGHUP, true},
  };
  if (!unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "a system-call filter cannot be installed here, so the named temporary file "
                    "cannot be made to be used";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << way_name(c.way) << ", " << strsignal(c.signal)
                                    << (c.ignored ? ", ignored" : ""));
    testing_support::write_file(svg_file(), "old picture\n");
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    std::vector<std::string> at_flush;
    const Outcome r = plot_with(
        {.in_child =
             [&c] {
               // Set both ways: a shell starts background jobs with SIGINT ignored, and this
               // suite may itself be such a job. No core file: SIGQUIT and SIGXCPU write one.
               ::signal(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
               const rlimit no_core{0, 0};
               ::setrlimit(RLIMIT_CORE, &no_core);
               take_way(c.way);
               ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
             },
         .in_parent =
             [&](pid_t pid) { signal_at_first_fsync(pid, c.signal, dir_.path(), at_flush); }});
    // While the content was flushed, the folder held a temporary file only on the named way.
    EXPECT_EQ(at_flush.size(), c.way == Way::unnamed_file ? 2U : 3U)
        << testing::PrintToString(at_flush);
    EXPECT_EQ(folder_listing(dir_.path()),
              (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
    if (c.ignored) {
      // An ignored signal stays ignored: the run goes on to the end.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "stirling.svg written\n");
      EXPECT_NE(read_file(svg_file()), "old picture\n");
    } else {
      EXPECT_EQ(r.signal, c.signal);
      EXPECT_EQ(read_file(svg_file()), "old picture\n");
    }
  }
}

// An unnamed file refused as a file system without them refuses it (EOPNOTSUPP), as a system
// older than them does (EISDIR: it opens the folder itself) or with EINVAL, sends the picture
// through a named temporary file; any other failure there is the folder's own, and is told.
TEST_F(PlotProgram, AnUnnamedFileRefusedForWantOfThemGivesWayToANamedOne) {
  if (!unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "a system-call filter cannot be installed here";
  }
  const struct {
    int error;
    int status;
    const char* err;
  } cases[] = {
      {EOPNOTSUPP, 0, ""},
      {EISDIR, 0, ""},
      {EINVAL, 0, ""},
      {EIO, 1, "stirling.svg: cannot write: Input/output error\n"},
      {ENOSPC, 1, "stirling.svg: cannot write: No space left on device\n"},
  };
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(strerrorname_np(c.error));
    testing_support::write_file(svg_file(), "old picture\n");
    const int error = c.error;
    const Outcome r = plot_with({.in_child = [error] {
      if (!refuse_unnamed_files(error)) ::_exit(125);
    }});
    ASSERT_NE(r.status, 125) << "the system-call filter cannot be installed";
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.status == 0 ? "stirling.svg written\n" : "");
    EXPECT_EQ(read_file(svg_file()).rfind("<?xml", 0), c.status == 0 ? 0U : std::string::npos);
    EXPECT_EQ(folder_listing(dir_.path()),
              (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
  }
}

TEST_F(PlotProgram, APictureKeepsTheModeOfTheOldOneOrGetsThatOfANewFile) {
  const struct {
    const char* name;
    mode_t old_mode;  // 0: no old picture
    mode_t umask;
    mode_t expected;
  } cases[] = {
      {"an old picture of mode 600", 0600, 022, 0600},
      {"an old picture of mode 751", 0751, 022, 0751},
      {"an old picture of mode 664 under umask 077", 0664, 077, 0664},
      {"a new picture under umask 027", 0, 027, 0640},
      {"a new picture under umask 0", 0, 0, 0666},
  };
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  for (const Way way : {Way::unnamed_file, Way::named_file}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << way_name(way));
      fs::remove(svg_file());
      if (c.old_mode != 0) {
        testing_support::write_file(svg_file(), "old picture\n");
        ASSERT_EQ(::chmod(svg_file().c_str(), c.old_mode), 0);
      }
      const mode_t umask = c.umask;
      ASSERT_EQ(plot_with({.in_child =
                               [umask, way] {
                                 ::umask(umask);
                                 take_way(way);
                               }})
                    .status,
                0);
      EXPECT_EQ(mode_of(svg_file()), c.expected);
    }
  }
}

// A stirling.svg that is a symbolic link is followed, through a chain of links, each relative
// one read from the folder of its own link: the file at the end is replaced in its own folder
// (it keeps its mode), every link stays as it was, and no temporary file is left anywhere.
TEST_F(PlotProgram, ALinkedPictureReplacesTheFileAtTheEndOfItsLinks) {
  const std::string absolute = (dir_.path() / "pictures" / "study.svg").string();
  // A target of exactly `length` characters that names pictures/study.svg ("./" steps, and a
  // doubled slash for an odd length): a link is read into a buffer of a few hundred bytes that
  // grows while the target fills it, and a target cut at its edge would name another file.
  const auto target_of_length = [](std::size_t length) {
    const std::string end = length % 2 == 0 ? "pictures/study.svg" : "pictures//study.svg";
    std::string target;
    while (target.size() + end.size() < length)
      target += "./";
    return target + end;
  };
  // A chain of n links to pictures/study.svg: stirling.svg, then links/1.svg and on, each to the
  // next in its own folder. Linux follows at most 40 links in one path, and so does the program.
  const auto chain = [](int n) {
    std::vector<std::pair<std::string, std::string>> links{{"stirling.svg", "links/1.svg"}};
    for (int k = 1; k < n; ++k) {
      links.emplace_back("links/" + std::to_string(k) + ".svg",
                         k + 1 < n ? std::to_string(k + 1) + ".svg" : "../pictures/study.svg");
    }
    return links;
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target as written
    const char* old_picture;                                 // the file at the end, or null
    const char* written;  // the file that gets the picture, or null when none does
    int status;
    const char* err;
  } cases[] = {
      {"a link into another folder",
       {{"stirling.svg", "pictures/study.svg"}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"an absolute link",
       {{"stirling.svg", absolute}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a chain of relative links, each read from its own folder",
       {{"stirling.svg", "links/first.svg"}, {"links/first.svg", "../pictures/study.svg"}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a link whose target is 255 characters long",
       {{"stirling.svg", target_of_length(255)}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a link whose target is 256 characters long",
       {{"stirling.svg", target_of_length(256)}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a link whose target is 257 characters long",
       {{"stirling.svg", target_of_length(257)}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a chain through a link whose target is 1000 characters long",
       {{"stirling.svg", "links/first.svg"}, {"links/first.svg", "../" + target_of_length(997)}},
       "pictures/study.svg",
       "pictures/study.svg",
       0,
       ""},
      {"a dangling link into a folder that exists",
       {{"stirling.svg", "pictures/new.svg"}},
       nullptr,
       "pictures/new.svg",
       0,
       ""},
      {"a dangling link into a folder that does not exist",
       {{"stirling.svg", "missing/new.svg"}},
       nullptr,
       nullptr,
       1,
       "stirling.svg: cannot write: it links to missing/new.svg, whose folder does not exist\n"},
      {"a chain of 40 links", chain(40), "pictures/study.svg", "pictures/study.svg", 0, ""},
      {"a chain of 41 links", chain(41), "pictures/study.svg", nullptr, 1,
       "stirling.svg: cannot write: Too many levels of symbolic links\n"},
      {"a link to itself",
       {{"stirling.svg", "stirling.svg"}},
       nullptr,
       nullptr,
       1,
       "stirling.svg: cannot write: Too many levels of symbolic links\n"},
      {"a link to a folder",
       {{"stirling.svg", "pictures"}},
       nullptr,
       nullptr,
       1,
       "stirling.svg: cannot write: Is a directory\n"},
  };
  for (const Way way : {Way::unnamed_file, Way::named_file}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << way_name(way));
      for (const auto& entry : fs::directory_iterator(dir_.path()))
        fs::remove_all(entry.path());
      put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
      fs::create_directory(dir_.path() / "pictures");
      fs::create_directory(dir_.path() / "links");
      for (const auto& [link, target] : c.links)
        fs::create_symlink(target, dir_.path() / link);
      if (c.old_picture != nullptr) {
        testing_support::write_file(dir_.path() / c.old_picture, "old picture\n");
        ASSERT_EQ(::chmod((dir_.path() / c.old_picture).c_str(), 0640), 0);
      }
      const std::vector<std::string> before = tree_listing(dir_.path());
      const Outcome r = plot_with({.in_child = [way] {
        ::umask(022);
        take_way(way);
      }});
      ASSERT_NE(r.status, 125) << "the system-call filter cannot be installed";
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      for (const auto& [link, target] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir_.path() / link)) << link;
        EXPECT_EQ(fs::read_symlink(dir_.path() / link).string(), target) << link;
      }
      std::vector<std::string> expected = before;
      if (c.written != nullptr && c.old_picture == nullptr) expected.push_back(c.written);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(tree_listing(dir_.path()), expected);
      if (c.written != nullptr) {
        EXPECT_EQ(read_file(dir_.path() / c.written).rfind("<?xml", 0), 0U);
        EXPECT_EQ(mode_of(dir_.path() / c.written), c.old_picture != nullptr ? 0640U : 0644U);
      } else if (c.old_picture != nullptr) {
        EXPECT_EQ(read_file(dir_.path() / c.old_picture), "old picture\n");
      }
    }
  }
}

// A link whose target cannot be read is not replaced by the picture: the run fails and says why,
// and the link and its file stay as they were. A link gone in the meantime is no link to
// follow: the picture then takes its name.
TEST_F(PlotProgram, ALinkThatCannotBeReadIsLeftAsItWas) {
  if (!testing_support::strace_found()) GTEST_SKIP() << "strace is missing";
  const struct {
    const char* error;
    int status;
    const char* err;
  } cases[] = {{"EIO", 1, "stirling.svg: cannot write: Input/output error\n"},
               {"EACCES", 1, "stirling.svg: cannot write: Permission denied\n"},
               {"ENOENT", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      fs::remove_all(entry.path());
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    testing_support::write_file(dir_.path() / "study.svg", "old picture\n");
    fs::create_symlink("study.svg", svg_file());
    std::vector<std::string> command = testing_support::under_strace();
    // Only the link's own: a sanitized build reads the link to its own program at the start.
    command.insert(command.end(),
                   {"-P", "stirling.svg", "-e", "trace=readlink,readlinkat", "-e",
                    std::string("inject=readlink,readlinkat:error=") + c.error, STIRLING_PLOT_EXE});
    const Outcome r = testing_support::run_in(dir_.path(), "/usr/bin/env", {}, {}, command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(testing_support::without_strace_notes(r.err), c.err);
    EXPECT_EQ(read_file(dir_.path() / "study.svg"), "old picture\n");
    EXPECT_EQ(fs::is_symlink(svg_file()), c.status != 0);
    if (c.status == 0) {
      EXPECT_EQ(read_file(svg_file()).rfind("<?xml", 0), 0U);
    }
  }
}

// Nothing but a regular file is ever replaced: a FIFO and a character device, or a link to one,
// are written as the shell's > writes them, and stay what they are; a socket is refused. A
// replaced file never stood where these stand, and nothing is left beside them.
TEST_F(PlotProgram, OnlyARegularFileIsEverReplaced) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const std::string picture = read_file(svg_file());
  fs::remove(svg_file());

  // A FIFO, read whole by a thread while the program writes into it.
  ASSERT_EQ(::mkfifo((dir_.path() / "viewer").c_str(), 0644), 0);
  fs::create_symlink("viewer", svg_file());
  std::string through_fifo;
  std::thread reader([&] { through_fifo = read_file(dir_.path() / "viewer"); });
  const Outcome fifo = plot();
  reader.join();
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.out, "stirling.svg written\n");
  EXPECT_EQ(through_fifo, picture);
  EXPECT_TRUE(fs::is_fifo(dir_.path() / "viewer"));
  EXPECT_TRUE(fs::is_symlink(svg_file()));

  // A link to the system's /dev/null, which a superuser's run once replaced.
  fs::remove(svg_file());
  fs::create_symlink("/dev/null", svg_file());
  const Outcome null = plot();
  EXPECT_EQ(null.status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(svg_file()));

  // A socket takes no picture.
  fs::remove(svg_file());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_.path() / "stirling.svg").string();
  if (socket_path.size() >= sizeof address.sun_path) {
    ::close(listener);
    GTEST_SKIP() << "not run: the temporary folder's path is too long for a socket";
  }
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Outcome socket = plot();
  ::close(listener);
  EXPECT_EQ(socket.status, 1);
  EXPECT_EQ(socket.out, "");
  EXPECT_EQ(socket.err,
            "stirling.svg: cannot write: stirling.svg is neither a regular file, a FIFO nor a "
            "character device\n");
  EXPECT_TRUE(fs::is_socket(svg_file()));
  EXPECT_EQ(tree_listing(dir_.path()),
            (std::vector<std::string>{"stirling.dat", "stirling.svg", "viewer"}));
}

// A picture replaced by the superuser keeps its owner and group, and so stays readable to them.
TEST_F(PlotProgram, AReplacedPictureKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "not run: only the superuser may give a file away";
  constexpr uid_t nobody = 65534;
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  testing_support::write_file(svg_file(), "old picture\n");
  ASSERT_EQ(::chown(svg_file().c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(svg_file().c_str(), 0640), 0);
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  struct stat status {};
  ASSERT_EQ(::stat(svg_file().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, nobody);
  EXPECT_EQ(status.st_gid, nobody);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(read_file(svg_file()).rfind("<?xml", 0), 0U);
}

// A folder that takes no new file is named as what refused, with what to do, though the
// picture itself could be written in place (": >> stirling.svg" works).
TEST_F(PlotProgram, AFolderThatTakesNoNewFileIsNamed) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  testing_support::write_file(svg_file(), "old picture\n");
  ASSERT_EQ(::chmod(svg_file().c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir_.path() / "stirling.dat").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  std::string why_not;
  const std::optional<Outcome> ran = ::geteuid() == 0 ? plot_as_nobody(why_not) : plot();
  ::chmod(dir_.path().c_str(), 0755);
  if (!ran) GTEST_SKIP() << why_not;
  EXPECT_EQ(ran->status, 1);
  EXPECT_EQ(ran->out, "");
  EXPECT_EQ(ran->err,
            "stirling.svg: cannot write: the folder . does not let a new file be made in it "
            "(Permission denied), and the file is replaced through a new one; make the folder "
            "writable, or write the file elsewhere\n");
  EXPECT_EQ(read_file(svg_file()), "old picture\n");
}

// A picture whose mode denies its user the write is refused as the shell's > refuses it, and
// left as it was, even though the folder would let a new file be renamed over it. As the
// superuser, whom > lets write any file, the picture is replaced and keeps its mode. This suite
// may run as the superuser: the refusals then run as the user nobody.
TEST_F(PlotProgram, APictureItsUserCannotWriteIsLeftAsItWas) {
  const bool superuser = ::geteuid() == 0;
  constexpr uid_t nobody = 65534;
  const struct {
    const char* what;
    const char* picture;  // the read-only file
    bool through_link;    // stirling.svg links to it
    bool as_superuser;
  } cases[] = {
      {"a read-only picture", "stirling.svg", false, false},
      {"a link to a read-only picture", "pictures/study.svg", true, false},
      {"a read-only picture, as the superuser", "stirling.svg", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_superuser && !superuser) {
      std::printf("%s: not run, the suite does not run as the superuser\n", c.what);
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      fs::remove_all(entry.path());
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    fs::create_directory(dir_.path() / "pictures");
    if (c.through_link) fs::create_symlink(c.picture, svg_file());
    const fs::path picture = dir_.path() / c.picture;
    testing_support::write_file(picture, "old picture\n");
    ASSERT_EQ(::chmod(picture.c_str(), 0444), 0);
    const bool drop = superuser && !c.as_superuser;
    if (drop) {
      // The folders are nobody's own, so that only the picture's mode stands in the way.
      ASSERT_EQ(::chown(dir_.path().c_str(), nobody, nobody), 0);
      ASSERT_EQ(::chown((dir_.path() / "pictures").c_str(), nobody, nobody), 0);
    }
    const std::vector<std::string> before = tree_listing(dir_.path());
    std::string why_not;
    const std::optional<Outcome> ran = drop ? plot_as_nobody(why_not) : plot();
    if (!ran) GTEST_SKIP() << why_not;
    const Outcome& r = *ran;
    EXPECT_EQ(tree_listing(dir_.path()), before);
    EXPECT_EQ(mode_of(picture), 0444U);
    if (c.as_superuser) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file(picture).rfind("<?xml", 0), 0U);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "stirling.svg: cannot write: Permission denied\n");
      EXPECT_EQ(read_file(picture), "old picture\n");
    }
  }
}

// The label of the best shift stands above its point and inside the frame: centred on it in
// the middle of the scan, ending at it at the right (n > 2) and starting at it at the left
// (n < -2). The four cycles are one temperature profile rotated against one density profile,
// whose best shift moves with the rotation.
TEST_F(PlotProgram, TheBestShiftsLabelStaysInsideTheFrame) {
  const struct {
    const char* t;  // temperatures of the ten distinct states
    int best;
    const char* anchor;
  } cases[] = {{"700 600 500 400 300 400 500 600 700 800", 2, "middle"},
               {"800 700 600 500 400 300 400 500 600 700", 3, "end"},
               {"300 400 500 600 700 800 700 600 500 400", -2, "middle"},
               {"400 500 600 700 800 700 600 500 400 300", -3, "start"}};
  const char* const rho[] = {"1", "1.2", "1.5", "2", "2.5", "3", "2.5", "2", "1.5", "1.2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    std::istringstream t(c.t);
    std::string table, first_row;
    for (const char* r : rho) {
      std::string tk;
      t >> tk;
      table += tk + " " + r + "\n";
      if (first_row.empty()) first_row = tk + " " + r + "\n";
    }
    put(table + first_row);
    ASSERT_EQ(plot().status, 0);
    const std::string svg = read_file(svg_file());
    EXPECT_TRUE(text_of(svg, "best-label").starts_with("n = " + std::to_string(c.best) + ": "));
    const std::size_t at = svg.find("<text id=\"best-label\"");
    ASSERT_NE(at, std::string::npos);
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    EXPECT_NE(tag.find(std::string(" text-anchor=\"") + c.anchor + "\""), std::string::npos) << tag;
  }
}

// The loop drawn is the curve the work comes from. On the cycle of the manual page the straight
// lines between its four states enclose 23.05 kJ/kg, the curve of the splines of p and v over
// the state index about 36.98, and the work reported is 48.17 (a coarse table, which the notice
// says): the areas are read off the picture in units of the data, with the scales of the page
// taken from the markers of the states. And of its shifts, n = -4, 0 and 4 give the same
// cycle: the best is n = 0.
TEST_F(PlotProgram, TheLoopIsTheCurveTheWorkComesFrom) {
  put("600 10\n800 8\n700 6\n500 7\n600 10\n");
  ASSERT_EQ(plot().status, 0);
  const std::string svg = read_file(svg_file());
  const auto states = circles_of(svg, "2.60");
  ASSERT_EQ(states.size(), 5U);
  const double v[] = {0.1, 0.125, 1 / 6.0, 1 / 7.0}, p[] = {1716, 1830.4, 1201.2, 1001};
  // States 1 and 3 differ in both: the scales from them, in page units per unit of data.
  const double sx = (states[2].first - states[0].first) / (v[2] - v[0]);
  const double sy = (states[2].second - states[0].second) / (p[2] - p[0]);
  const auto area = [&](const std::vector<std::pair<double, double>>& loop) {
    double twice = 0;
    for (std::size_t k = 0; k + 1 < loop.size(); ++k)
      twice += loop[k].first * loop[k + 1].second - loop[k + 1].first * loop[k].second;
    return std::fabs(twice / 2 / (sx * sy));
  };
  EXPECT_NEAR(area(states), 23.05, 0.01);
  // The curve, which the polyline follows to a tenth of a unit of the page: the areas differ by
  // at most a tenth of a unit times its length, and the figure is given to hundredths.
  const auto loop = polyline_points(svg, "pv-loop");
  double length = 0;
  for (std::size_t k = 0; k + 1 < loop.size(); ++k)
    length += std::hypot(loop[k + 1].first - loop[k].first, loop[k + 1].second - loop[k].second);
  EXPECT_NEAR(area(loop), 36.98, 0.005 + 0.1 * length / std::fabs(sx * sy));
  EXPECT_EQ(text_of(svg, "best-label"), "n = 0: 48.1660461 kJ/kg");
  EXPECT_EQ(text_of(svg, "beyond-scan"), "");
}

// A best shift at the end of the scan may not be the best there is: the panel says so. The
// example's temperatures moved two states later have their best shift at n = 5.
TEST_F(PlotProgram, ABestShiftAtTheEndOfTheScanIsSaidToBeNoMore) {
  const States s = states_of(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::size_t distinct = s.t.size() - 1;
  std::string table;
  for (std::size_t k = 0; k <= distinct; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "%.9g %.9g\n",
                  double{s.t[(k % distinct + distinct - 2) % distinct]}, double{s.rho[k]});
    table += row;
  }
  put(table);
  ASSERT_EQ(plot().status, 0);
  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "best-label").rfind("n = 5: ", 0), 0U) << text_of(svg, "best-label");
  EXPECT_EQ(text_of(svg, "beyond-scan"), "n = 5 ends the scan: the best shift may lie beyond it");
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  EXPECT_EQ(text_of(read_file(svg_file()), "beyond-scan"), "");
}

TEST_F(PlotProgram, NonFiniteFiguresAreLeftOutAndSaidSo) {
  put("300 1\n400 0\n500 2\n600 3\n300 1\n");  // v = 1/0: every work figure is NaN
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "title"), "Work of the cycle as read: NaN kJ/kg");
  EXPECT_EQ(text_of(svg, "left-out"), "Left out as not finite: 1 of 5 states, 11 of 11 shifts");
  EXPECT_EQ(circles_of(svg, "2.60").size(), 4U);
  // The state left out leaves a gap: state 1 alone, then the curve from state 3 on.
  EXPECT_EQ(polyline_points(svg, "pv-loop").size(), 1U);
  EXPECT_EQ(polyline_points(svg, "pv-loop-2").front(), circles_of(svg, "2.60")[1]);
  EXPECT_EQ(polyline_points(svg, "pv-loop-3").size(), 0U);
  // A finite volume with an infinite pressure leaves its state out too.
  put("300 1\n400 2\ninf 2\n600 3\n300 1\n");
  ASSERT_EQ(plot().status, 0);
  const std::string hot = read_file(svg_file());
  EXPECT_TRUE(text_of(hot, "left-out").starts_with("Left out as not finite: 1 of 5 states, "))
      << text_of(hot, "left-out");
  EXPECT_EQ(circles_of(hot, "2.60").size(), 4U);
  // As many states left out as shifts: eleven of sixteen.
  std::string eleven_out = "300 1\n400 2\n500 3\n";
  for (int k = 0; k < 11; ++k)
    eleven_out += "600 0\n";
  put(eleven_out + "550 3\n300 1\n");
  ASSERT_EQ(plot().status, 0);
  EXPECT_EQ(text_of(read_file(svg_file()), "left-out"),
            "Left out as not finite: 11 of 16 states, 11 of 11 shifts");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svg.find("best-shift"), std::string::npos);
  if (testing_support::tool_found(XMLLINT)) {
    EXPECT_TRUE(xml_parses(svg_file()));  // the rest needs no parser: it runs without xmllint
  }
}

TEST_F(PlotProgram, ARealRendererDrawsTheLoopInTheLeftPanel) {
  const std::string renderer = RSVG_CONVERT;
  if (!testing_support::tool_found(renderer)) {
    GTEST_SKIP() << "rsvg-convert is needed (Debian package librsvg2-bin)";
  }
#if !STIRLING_TEST_PNG
  GTEST_SKIP() << "libpng is needed (Debian package libpng-dev)";
#endif
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const fs::path png = dir_.path() / "stirling.png";
  ASSERT_EQ(run_tool(renderer, {"-o", png.string(), svg_file().string()}), 0);
  EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  const Image image = read_png(png);
  ASSERT_EQ(image.width, 1040U);  // one pixel for each unit of the page
  ASSERT_EQ(image.height, 980U);

  // Six tenths along every segment of the loop (clear of the markers at the states and of
  // the arrowheads, which end halfway) the loop's colour is drawn within a pixel. The line is
  // 1.8 pixels wide, so one pixel near its middle is covered nearly whole: its colour is within
  // 40 levels of #1f77b4 in each channel, far from the white page and from the other curves.
  constexpr unsigned char loop_colour[3] = {0x1f, 0x77, 0xb4};
  const std::string svg = read_file(svg_file());
  const auto loop = polyline_points(svg, "pv-loop");
  ASSERT_FALSE(loop.empty());
  // Clear of the markers and of the arrowheads, whose tips are the curve's own vertices and
  // whose heads reach 13 units back along it.
  std::vector<std::pair<double, double>> covers = circles_of(svg, "2.60");
  for (const auto& arrow : polygons(svg))
    covers.push_back(arrow[0]);
  for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
    const double x = loop[k].first + 0.6 * (loop[k + 1].first - loop[k].first);
    const double y = loop[k].second + 0.6 * (loop[k + 1].second - loop[k].second);
    if (std::any_of(covers.begin(), covers.end(),
                    [&](const auto& c) { return std::hypot(c.first - x, c.second - y) < 15; })) {
      continue;
    }
    bool drawn = false;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        drawn = drawn || image.near(static_cast<unsigned>(x + dx), static_cast<unsigned>(y + dy),
                                    loop_colour, 40);
      }
    }
    EXPECT_TRUE(drawn) << "segment " << k << " at " << x << "," << y;
  }
  // The loop and its markers lie inside the left panel (page x 100 to 480, y 100 to 440); the
  // right panel holds none of their colour.
  std::size_t left = 0, right = 0;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      if (!image.near(x, y, loop_colour, 0)) continue;
      const bool in_left = x >= 100 && x < 480 && y >= 100 && y < 440;
      left += in_left ? 1 : 0;
      right += x >= 620 ? 1 : 0;
    }
  }
  EXPECT_GT(left, 200U);
  EXPECT_EQ(right, 0U);

  // The bands where heat goes in run under the p-v loop and under the T-s loop below it (page y
  // 570 to 910), in the colour of heat, #ff7f0e: a band 6 pixels wide has pixels of that colour
  // whole beside the loop, and the legend's sample stands in the p-v frame; nowhere else.
  constexpr unsigned char heat_colour[3] = {0xff, 0x7f, 0x0e};
  std::size_t pv = 0, ts = 0, elsewhere = 0;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      if (!image.near(x, y, heat_colour, 0)) continue;
      const bool in_pv = x >= 100 && x < 480 && y >= 100 && y < 440;
      const bool in_ts = x >= 100 && x < 480 && y >= 570 && y < 910;
      (in_pv ? pv : in_ts ? ts : elsewhere) += 1;
    }
  }
  EXPECT_GT(pv, 200U);
  EXPECT_GT(ts, 200U);
  EXPECT_EQ(elsewhere, 0U);
}

}  // namespace

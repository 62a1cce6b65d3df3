// The picture program run as a process on fixture files, its picture checked with a real XML
// parser and drawn by a real SVG renderer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if STIRLING_TEST_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::folder_listing;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::TempDir;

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

// The states of a table read straight from its text, two numbers a row, apart from the reader
// of the program; and their pressures by the ideal-gas law for air, p = rho R t with
// R = 0.286 kJ/(kg K), in kPa.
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
  return double{rho} * double{t} * 0.286;
}

// The mode bits of a file.
mode_t mode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Stops the traced child (it called PTRACE_TRACEME before exec) where it starts to flush its
// first file to disk, the temporary picture complete and not yet renamed, and sends it the signal
// there; the child then runs on untraced with the signal pending. Deterministic: no timing.
void signal_at_first_fsync(pid_t pid, int signal_number) {
  int status = 0;
  ::waitpid(pid, &status, 0);  // the stop at exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  for (int pass_on = 0;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the program ended before it flushed a file";
      return;
    }
    pass_on = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);  // a signal of the program's own, delivered as it came
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_fsync) {
      ::kill(pid, signal_number);
      ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
      return;
    }
  }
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

TEST_F(PlotProgram, TheLoopHasOneVertexPerStateInOrder) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const auto xy = polyline_points(read_file(svg_file()), "pv-loop");

  const States s = states_of(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::size_t n = s.t.size();
  ASSERT_EQ(xy.size(), n);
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
  const auto as_read = polyline_points(svg, "pv-loop");
  const auto best = polyline_points(svg, "best-loop");
  ASSERT_EQ(as_read.size(), nrow);
  ASSERT_EQ(best.size(), nrow);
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
  for (std::size_t k = 0; k < nrow; ++k) {
    SCOPED_TRACE(k);
    const float t_shifted = s.t[(k % distinct + 3) % distinct];
    EXPECT_EQ(best[k].first, as_read[k].first);  // the density is never shifted
    EXPECT_NEAR(best[k].second, page_y(pressure(t_shifted, s.rho[k])), tolerance);
    // The frame's pressure range covers both loops: the panel spans 100..480 by 100..440.
    for (const auto& [x, y] : {as_read[k], best[k]}) {
      EXPECT_TRUE(x >= 100 && x <= 480 && y >= 100 && y <= 440) << x << "," << y;
    }
  }
}

// On the example a few segments carry one; a loop of fewer than twelve segments has one on
// each, the last segment too.
TEST_F(PlotProgram, EachArrowheadPointsFromAStateTowardsTheNext) {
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
    const auto arrows = polygons(svg);
    ASSERT_GE(arrows.size(), c.fewest);
    ASSERT_LE(arrows.size(), c.most);
    for (const auto& arrow : arrows) {
      ASSERT_EQ(arrow.size(), 3U);
      const auto [tip_x, tip_y] = arrow[0];
      SCOPED_TRACE(testing::Message() << "arrowhead at " << tip_x << "," << tip_y);
      // Its tip lies halfway along a segment from state k to state k + 1: the midpoint of two
      // vertices printed to hundredths is within a hundredth of the printed tip.
      std::size_t k = 0;
      while (k + 1 < loop.size() &&
             (std::fabs((loop[k].first + loop[k + 1].first) / 2 - tip_x) > 0.011 ||
              std::fabs((loop[k].second + loop[k + 1].second) / 2 - tip_y) > 0.011)) {
        ++k;
      }
      ASSERT_LT(k + 1, loop.size()) << "the tip is on no segment of the loop";
      // From the middle of its base to its tip it runs the way the segment does: the corners are
      // printed to hundredths on a head 13 units long, so the angle is within a thousandth of a
      // radian (cosine above 0.9999); one that points back has cosine -1.
      const double ax = tip_x - (arrow[1].first + arrow[2].first) / 2;
      const double ay = tip_y - (arrow[1].second + arrow[2].second) / 2;
      const double sx = loop[k + 1].first - loop[k].first, sy = loop[k + 1].second - loop[k].second;
      EXPECT_GT((ax * sx + ay * sy) / (std::hypot(ax, ay) * std::hypot(sx, sy)), 0.9999) << k;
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
    ASSERT_EQ(lines.size(), 15U);
    std::string best_line;
    float best = -INFINITY;
    for (std::size_t k = 4; k < 15; ++k) {
      const float w = std::stof(lines[k].substr(lines[k].rfind('=') + 1));
      if (w > best) {
        best = w;
        best_line = lines[k];
      }
    }
    const std::string n = std::to_string(std::stoi(best_line.substr(5, 11)));
    std::string figure = best_line.substr(best_line.rfind('=') + 1);
    figure.erase(0, figure.find_first_not_of(' '));
    figure.erase(figure.find_last_not_of(' ') + 1);
    const std::string svg = read_file(svg_file());
    EXPECT_EQ(text_of(svg, "best-label"), "n = " + n + ": " + figure + " kJ/kg");
    EXPECT_NE(svg.find("id=\"best-shift\""), std::string::npos);
    EXPECT_EQ(polyline_points(svg, "work-curve").size(), 11U);
    EXPECT_EQ(polyline_points(svg, "best-loop").size(), c.loop_vertices);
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
  EXPECT_EQ(polyline_points(read_file(svg_file()), "pv-loop").size(), 6U);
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
  // ignored or at its default (which would end the run with the temporary file in place), the
  // write fails and says so.
  for (const auto disposition : {SIG_IGN, SIG_DFL}) {
    SCOPED_TRACE(disposition == SIG_IGN ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    testing_support::write_file(svg_file(), "old picture\n");
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    const Outcome r = plot_with({.in_child = [disposition] {
      const rlimit four_kib{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &four_kib);
      ::signal(SIGXFSZ, disposition);
    }});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "stirling.svg: cannot write: File too large\n");
    EXPECT_EQ(read_file(svg_file()), "old picture\n");
    EXPECT_EQ(folder_listing(dir_.path()),
              (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
  }
}

TEST_F(PlotProgram, ASignalWhileThePictureIsWrittenRemovesTheTemporaryFile) {
  const struct {
    int signal;
    bool ignored;  // by the program's parent, as nohup does with SIGHUP
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (c.ignored ? ", ignored" : ""));
    testing_support::write_file(svg_file(), "old picture\n");
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    const Outcome r =
        plot_with({.in_child =
                       [&c] {
                         // Set both ways: a shell starts background jobs with SIGINT
                         // ignored, and this suite may itself be such a job.
                         ::signal(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
                         ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
                       },
                   .in_parent = [&c](pid_t pid) { signal_at_first_fsync(pid, c.signal); }});
    EXPECT_EQ(folder_listing(dir_.path()),
              (std::vector<std::string>{"stirling.dat", "stirling.svg"}));
    if (c.ignored) {
      // An ignored signal stays ignored: the run goes on to the end.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "stirling.svg written\n");
      EXPECT_NE(read_file(svg_file()), "old picture\n");
    } else {
      // The run still ends by the signal, as it would have without the picture.
      EXPECT_EQ(r.signal, c.signal);
      EXPECT_EQ(read_file(svg_file()), "old picture\n");
    }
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
      {"an old picture of mode 664 under umask 077", 0664, 077, 0664},
      {"a new picture under umask 027", 0, 027, 0640},
      {"a new picture under umask 0", 0, 0, 0666},
  };
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(svg_file());
    if (c.old_mode != 0) {
      testing_support::write_file(svg_file(), "old picture\n");
      ASSERT_EQ(::chmod(svg_file().c_str(), c.old_mode), 0);
    }
    const mode_t umask = c.umask;
    ASSERT_EQ(plot_with({.in_child = [umask] { ::umask(umask); }}).status, 0);
    EXPECT_EQ(mode_of(svg_file()), c.expected);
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

TEST_F(PlotProgram, NonFiniteFiguresAreLeftOutAndSaidSo) {
  put("300 1\n400 0\n500 2\n600 3\n300 1\n");  // v = 1/0: every work figure is NaN
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "title"), "Work of the cycle as read: NaN kJ/kg");
  EXPECT_EQ(text_of(svg, "left-out"), "Left out as not finite: 1 of 5 states, 11 of 11 shifts");
  EXPECT_EQ(polyline_points(svg, "pv-loop").size(), 4U);
  // A finite volume with an infinite pressure leaves its state out too.
  put("300 1\n400 2\ninf 2\n600 3\n300 1\n");
  ASSERT_EQ(plot().status, 0);
  const std::string hot = read_file(svg_file());
  EXPECT_TRUE(text_of(hot, "left-out").starts_with("Left out as not finite: 1 of 5 states, "))
      << text_of(hot, "left-out");
  EXPECT_EQ(polyline_points(hot, "pv-loop").size(), 4U);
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
  ASSERT_EQ(image.height, 510U);

  // Six tenths along every segment of the loop (clear of the markers at the states and of
  // the arrowheads, which end halfway) the loop's colour is drawn within a pixel. The line is
  // 1.8 pixels wide, so one pixel near its middle is covered nearly whole: its colour is within
  // 40 levels of #1f77b4 in each channel, far from the white page and from the other curves.
  constexpr unsigned char loop_colour[3] = {0x1f, 0x77, 0xb4};
  const auto loop = polyline_points(read_file(svg_file()), "pv-loop");
  ASSERT_FALSE(loop.empty());
  for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
    const double x = loop[k].first + 0.6 * (loop[k + 1].first - loop[k].first);
    const double y = loop[k].second + 0.6 * (loop[k + 1].second - loop[k].second);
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
}

}  // namespace

// The picture program run as a process on fixture files, its picture checked with a real XML
// parser and drawn by a real SVG renderer.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cycle.hpp"
#include "cycle_program.hpp"
#include "eqn_of_state_air.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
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

std::vector<std::string> folder_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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

class PlotProgram : public ::testing::Test {
 protected:
  void put_file(const fs::path& source) {
    fs::copy_file(source, dir_.path() / "stirling.dat", fs::copy_options::overwrite_existing);
  }
  void put(const std::string& text) {
    testing_support::write_file(dir_.path() / "stirling.dat", text);
  }
  Outcome plot() { return testing_support::run_in(dir_.path(), STIRLING_PLOT_EXE); }
  Outcome report() { return testing_support::run_in(dir_.path(), STIRLING_EXE); }
  fs::path svg_file() const { return dir_.path() / "stirling.svg"; }

  TempDir dir_;
};

TEST_F(PlotProgram, DrawsTheExampleAsAValidPicture) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "stirling.svg written\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(folder_listing(dir_.path()),
            (std::vector<std::string>{"stirling.dat", "stirling.svg"}));

  const std::string xmllint = XMLLINT;
  ASSERT_FALSE(xmllint.empty() || xmllint.find("NOTFOUND") != std::string::npos)
      << "xmllint is needed (Debian package libxml2-utils)";
  EXPECT_TRUE(xml_parses(svg_file()));

  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "title"), "Work of the cycle as read: 70.3084488 kJ/kg");
  EXPECT_EQ(svg.find("left-out"), std::string::npos);
}

TEST_F(PlotProgram, TheLoopHasOneVertexPerStateInOrder) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const auto xy = polyline_points(read_file(svg_file()), "pv-loop");

  const cycle_program::States states =
      cycle_program::read_cycle((dir_.path() / "stirling.dat").string());
  const std::size_t n = states.t.size();
  const std::vector<float> p = equation_of_state::pressure(states.t, states.rho);
  const std::vector<float> v = cycle::specific_volume(states.rho);
  ASSERT_EQ(xy.size(), n);
  // Page x grows with v and page y falls as p rises, step by step along the cycle.
  for (std::size_t k = 1; k < n; ++k) {
    if (std::fabs(v[k] - v[k - 1]) > 1e-4F) {
      EXPECT_EQ(sign(xy[k].first - xy[k - 1].first), sign(v[k] - v[k - 1])) << k;
    }
    if (std::fabs(p[k] - p[k - 1]) > 1) {
      EXPECT_EQ(sign(xy[k].second - xy[k - 1].second), -sign(p[k] - p[k - 1])) << k;
    }
  }
  EXPECT_EQ(xy.front(), xy.back());  // the closing row repeats the first
}

TEST_F(PlotProgram, TheMarkedMaximumIsTheLargestShiftOfTheReport) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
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
  EXPECT_EQ(polyline_points(svg, "best-loop").size(), 37U);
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

TEST_F(PlotProgram, NonFiniteFiguresAreLeftOutAndSaidSo) {
  put("300 1\n400 0\n500 2\n600 3\n300 1\n");  // v = 1/0: every work figure is NaN
  const Outcome r = plot();
  EXPECT_EQ(r.status, 0);
  const std::string svg = read_file(svg_file());
  EXPECT_EQ(text_of(svg, "title"), "Work of the cycle as read: NaN kJ/kg");
  EXPECT_EQ(text_of(svg, "left-out"), "Left out as not finite: 1 of 5 states, 11 of 11 shifts");
  EXPECT_EQ(polyline_points(svg, "pv-loop").size(), 4U);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svg.find("best-shift"), std::string::npos);
  EXPECT_TRUE(xml_parses(svg_file()));
}

TEST_F(PlotProgram, ARealRendererDrawsIt) {
  const std::string renderer = RSVG_CONVERT;
  ASSERT_FALSE(renderer.empty() || renderer.find("NOTFOUND") != std::string::npos)
      << "rsvg-convert is needed (Debian package librsvg2-bin)";
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  ASSERT_EQ(plot().status, 0);
  const fs::path png = dir_.path() / "stirling.png";
  ASSERT_EQ(run_tool(renderer, {"-o", png.string(), svg_file().string()}), 0);
  EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace

#include "programs/cycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

TEST(Cycle, WorkIsTheLastElementOfTheRunningWork) {
  const std::vector<float> t = {600, 700, 800, 700, 600, 500, 400, 500, 600};
  const std::vector<float> rho = {10, 9, 8, 7, 6, 7, 8, 9, 10};
  const std::vector<float> w = cycle::running_work(t, rho);
  ASSERT_EQ(w.size(), t.size());
  EXPECT_EQ(w.front(), 0.0F);
  EXPECT_EQ(cycle::work(t, rho), w.back());
  // Hot while the gas expands (density falling): an engine, positive work.
  EXPECT_GT(w.back(), 0);
  EXPECT_EQ(cycle::specific_volume(std::vector<float>{4, 0.5F, 0}),
            (std::vector<float>{0.25F, 2, std::numeric_limits<float>::infinity()}));
  // No state has no last element to return.
  EXPECT_THROW(cycle::work({}, {}), std::invalid_argument);
}

// The temperatures 1..L of a closed cycle of L distinct states, closed by a marker that no
// rotation may use: the closing temperature of a rotated profile is its own first value.
std::vector<float> profile(int distinct) {
  std::vector<float> t;
  for (int k = 1; k <= distinct; ++k)
    t.push_back(static_cast<float>(k));
  t.push_back(-1);
  return t;
}

TEST(Cycle, RotatedProfiles) {
  const struct {
    int distinct, n;
    std::vector<float> expected;
  } cases[] = {
      {6, 0, {1, 2, 3, 4, 5, 6, 1}},  {6, 2, {3, 4, 5, 6, 1, 2, 3}},
      {6, -2, {5, 6, 1, 2, 3, 4, 5}}, {6, 5, {6, 1, 2, 3, 4, 5, 6}},
      {6, -5, {2, 3, 4, 5, 6, 1, 2}}, {5, 5, {1, 2, 3, 4, 5, 1}},  // n = L: the profile as read
      {5, -5, {1, 2, 3, 4, 5, 1}},                                 // n = -L
      {3, 4, {2, 3, 1, 2}},                                        // L < 5: modulo L, 4 = 3 + 1
      {3, -5, {2, 3, 1, 2}},                                       // -5 = -6 + 1
      {3, -3, {1, 2, 3, 1}},          {1, 3, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cycle::rotated(profile(c.distinct), c.n), c.expected)
        << "L = " << c.distinct << ", n = " << c.n;
  }
  EXPECT_THROW(cycle::rotated(std::vector<float>{1}, 1), std::invalid_argument);
}

TEST(Cycle, AFullTableRotatesOnlyItsDistinctStates) {
  const std::vector<float> t = profile(99);  // nrow = 100
  for (int n = -cycle::max_shift; n <= cycle::max_shift; ++n) {
    const std::vector<float> ttemp = cycle::rotated(t, n);
    ASSERT_EQ(ttemp.size(), 100U);
    EXPECT_EQ(std::count(ttemp.begin(), ttemp.end(), -1.0F), 0) << "n = " << n;
    EXPECT_EQ(ttemp[0], static_cast<float>(((n + 99) % 99) + 1)) << "n = " << n;
    EXPECT_EQ(ttemp[99], ttemp[0]);
  }
}

}  // namespace

#include "cycle.hpp"

#include <gtest/gtest.h>

#include <array>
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
}

}  // namespace

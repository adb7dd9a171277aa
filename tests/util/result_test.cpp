/*
 * Exercises the result type through success, failure, move-only and void payloads, and the abort
 * on reading a missing value.
 */
#include "util/result.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace {

util::Result<int> halve(int n) {
  if (n % 2 != 0) return util::Err{"odd number: " + std::to_string(n)};
  return n / 2;
}

TEST(Result, CarriesValueOrMessage) {
  auto good = halve(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  auto bad = halve(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "odd number: 3");
}

TEST(Result, MovesOnlyValuesAndVoid) {
  util::Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  // A unique_ptr cannot be copied, so this compiles only if value() on an rvalue lets the payload
  // be moved out.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 7);

  util::Result<void> done;
  EXPECT_TRUE(done.ok());
  util::Result<void> failed = util::Err{"no"};
  EXPECT_EQ(std::move(failed).take_error().message, "no");
}

TEST(ResultDeathTest, ValueOfFailureIsAnInternalError) {
  EXPECT_DEATH((void)halve(1).value(), "assertion failed: ok\\(\\), .*result.hpp:[0-9]+");
}

} // namespace

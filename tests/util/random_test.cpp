/*
 * Checks the random generator in two ways: against fixed outputs, and by counting results over
 * many draws. Generators built from literal seeds repeat the same draws on every run, so the
 * statistical limits below give the same verdict each time for unchanged generator code. Only the
 * pair seeded from the operating system varies between runs.
 */
#include "util/random.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The published vector for the all-zero seed; the reference hands out each block
// from its last word downwards, so output 1 is word 255 and output 256 is word 0.
TEST(IsaacRng, MatchesPublishedVectorForZeroSeed) {
  const std::array<std::uint32_t, 16> first_words = {
      0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f, 0x433f1afb, 0xedec154a,
      0xd8370487, 0x46ca4f9a, 0x5de3743e, 0x88381097, 0xf1d444eb, 0x823cedb6,
      0x6a83e1e0, 0x4a5f6355, 0xc7442433, 0x25890e2e};
  util::IsaacRng rng(std::span<const std::uint32_t>{});
  std::vector<std::uint32_t> out;
  // One draw more than a 256-word block, so the last one, out[256], shows that a second block is
  // generated correctly after the first runs out.
  for (int i = 0; i < 257; ++i) out.push_back(rng.next_u32());
  EXPECT_EQ(out[0], 0x7a68710fu);
  for (std::size_t w = 0; w < first_words.size(); ++w) {
    EXPECT_EQ(out[255 - w], first_words[w]) << "word " << w;
  }
  EXPECT_EQ(out[256], 0x4bb5af29u);
}

TEST(IsaacRng, SeedDecidesTheSequence) {
  const std::array<std::uint32_t, 2> seed_a = {1, 2};
  const std::array<std::uint32_t, 2> seed_b = {1, 3};
  util::IsaacRng a1(seed_a), a2(seed_a), b(seed_b);
  int same_as_b = 0;
  // 600 draws cross two block borders, at 256 and 512, so equal seeds must stay in step through
  // refills as well.
  for (int i = 0; i < 600; ++i) {
    const auto x = a1.next_u32();
    EXPECT_EQ(x, a2.next_u32());
    same_as_b += x == b.next_u32();
  }
  EXPECT_LT(same_as_b, 3);

  auto os1 = util::IsaacRng::from_os();
  auto os2 = util::IsaacRng::from_os();
  // Must be an ASSERT: the dereferences below need both results to hold a generator.
  ASSERT_TRUE(os1.ok() && os2.ok());
  std::array<std::uint32_t, 4> w1, w2;
  for (auto& w : w1) w = os1->next_u32();
  for (auto& w : w2) w = os2->next_u32();
  EXPECT_NE(w1, w2);
}

TEST(IsaacRng, RangesStayInBoundsAndReachTheirEnds) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{7});
  struct Case {
    std::int32_t lo, hi;
  };
  for (const Case c : {Case{1, 1}, Case{1, 2}, Case{-3, 3}, Case{0, 9}}) {
    std::map<std::int32_t, int> seen;
    for (int i = 0; i < 2000; ++i) {
      const auto v = rng.gen_range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LE(v, c.hi);
      ++seen[v];
    }
    // With the bounds asserted above, a full count of distinct values means both ends were
    // reached; -3..3 must give 7.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.hi - c.lo + 1)) << c.lo << ".." << c.hi;
  }
  // The full 32-bit range must not overflow its width computation.
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    const auto v = rng.gen_range(INT32_MIN, INT32_MAX);
    negative |= v < 0;
    positive |= v > 0;
  }
  EXPECT_TRUE(negative && positive);
}

// With a bound of 3 * 2^30 a plain modulo would give values below 2^30 half of the
// time instead of a third.
TEST(IsaacRng, LargeBoundsAreUnbiased) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{42});
  const std::uint32_t bound = 3u << 30;
  const int draws = 30000;
  int low = 0;
  for (int i = 0; i < draws; ++i) {
    const auto v = rng.gen_below(bound);
    ASSERT_LT(v, bound);
    low += v < (1u << 30);
  }
  // The standard deviation of this share is about 0.0027, so 0.015 leaves ample room for chance
  // yet clearly rejects one half.
  EXPECT_NEAR(static_cast<double>(low) / draws, 1.0 / 3.0, 0.015);
}

TEST(IsaacRng, ShuffleDrawsEveryPermutationEvenly) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{5});
  std::map<std::array<int, 3>, int> counts;
  const int draws = 6000;
  for (int i = 0; i < draws; ++i) {
    std::array<int, 3> items = {0, 1, 2};
    rng.shuffle(std::span(items));
    ++counts[items];
  }
  ASSERT_EQ(counts.size(), 6u);
  // Each of the 3! = 6 orders is expected 1000 times with a deviation of about 29, so 120 is
  // roughly four deviations.
  for (const auto& [perm, n] : counts) EXPECT_NEAR(n, draws / 6, 120);

  std::vector<int> many(100);
  for (int i = 0; i < 100; ++i) many[i] = i;
  rng.shuffle(std::span(many));
  // Sorting a copy back to 0..99 proves that shuffling neither lost nor duplicated an element.
  std::vector<int> sorted = many;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(sorted[i], i);
  std::vector<int> empty;
  rng.shuffle(std::span(empty));
}

} // namespace

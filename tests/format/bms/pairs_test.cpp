#include "format/bms/pairs.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using format::bms::count_key_pairs;

// Eight characters are counted at a time: the cases put pairs on both sides of the
// boundaries and next to the characters that border the digits.
TEST(CountKeyPairs, CountsPairsOfDigitsOtherThan00) {
  struct Case {
    std::string chars;
    std::size_t objects, runs;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"00", 0, 0},
      {"01", 1, 1},
      {"0a", 1, 1},
      {"ZZ", 1, 1},
      {"zA9", 1, 1},       // the odd character is no pair
      {"-0/0:0@0[0`0{0", 0, 0},
      {"0101000101", 4, 2},
      {"0000000000000000", 0, 0},
      {"000000000000000a", 1, 1},
      {"00000001" "01000000", 2, 1}, // one run across the boundary
      {"01010101" "01010101" "0101", 10, 1},
      {"000000000000000000001", 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool runs : {false, true}) {
      const auto n = count_key_pairs(c.chars, runs);
      ASSERT_TRUE(n.has_value()) << c.chars;
      EXPECT_EQ(n->objects, c.objects) << c.chars;
      if (runs) {
        EXPECT_EQ(n->runs, c.runs) << c.chars;
      }
    }
  }
}

TEST(CountKeyPairs, LeavesTextThatIsNotAsciiToTheCaller) {
  for (const std::string chars : {"\xc3\xa9" "01", "0101010101010101\xe3\x81\x82", "01\x80"}) {
    EXPECT_EQ(count_key_pairs(chars, false), std::nullopt) << chars;
  }
}

} // namespace

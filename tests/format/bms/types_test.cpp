/*
 * Pins down how a two-digit base-36 key is parsed, printed, compared and mapped to lanes. Most
 * tests walk a table and append the failing input to the message. Parsing yields an optional, so
 * rejected text shows up as an empty result, whereas asking a parsed key for something it cannot
 * give is either an empty optional or a fatal assertion. The death tests at the end cover the
 * fatal kind.
 */
#include "format/bms/types.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "format/obj.hpp"

namespace {

using format::bms::Key;

TEST(Key, FromStrReadsTwoBase36Digits) {
  struct Case {
    std::string_view text;
    std::optional<int> key;
  };
  // The first digit counts 36s and case does not matter, so "1A" is 1 * 36 + 10 = 46. Characters
  // after the second are ignored, while fewer than two, or a non-digit among the first two, give
  // no key.
  const Case cases[] = {
      {"00", 0},      {"ZZ", 1295},    {"zz", 1295},     {"zZ", 1295},      {"1A", 46},
      {"1A5", 46},    {"a1x", 361},    {"0a", 10},       {"", std::nullopt}, {"1", std::nullopt},
      {"A ", std::nullopt}, {"0!", std::nullopt}, {" 1", std::nullopt},
      {"\xc3\xa9", std::nullopt}, // a multi-byte first character
      {"1\xc3\xa9", std::nullopt},
      {std::string_view("0\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    auto key = Key::from_str(c.text);
    if (c.key) {
      // Has to be an ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(key) << "text: " << c.text;
      EXPECT_EQ(key->value, *c.key) << "text: " << c.text;
      EXPECT_TRUE(key->is_valid());
    } else {
      EXPECT_FALSE(key) << "text: " << c.text;
    }
  }
}

TEST(Key, FromCharsReadsTheFirstTwoCharacters) {
  std::u32string wide = U"z1\u00e9";
  // Reads 'z' as 35 and '1' as 1, giving 1261; the accented third character does no harm because
  // it is never needed.
  EXPECT_EQ(Key::from_chars(std::span<const char32_t>(wide))->value, 35 * 36 + 1);
  std::u32string accented = U"\u00e91";
  EXPECT_FALSE(Key::from_chars(std::span<const char32_t>(accented)));
  std::u32string one = U"1";
  EXPECT_FALSE(Key::from_chars(std::span<const char32_t>(one)));
  EXPECT_EQ(format::bms::getdigit(U'q'), 26);
  EXPECT_EQ(format::bms::getdigit(U'\uff10'), std::nullopt); // a full-width digit
}

TEST(Key, ToStrIsTwoUpperCaseDigits) {
  struct Case {
    int key;
    const char* text;
  };
  const Case cases[] = {{0, "00"}, {5, "05"}, {35, "0Z"}, {46, "1A"}, {1295, "ZZ"}};
  for (const auto& c : cases) EXPECT_EQ(Key{c.key}.to_str(), c.text) << "key " << c.key;
}

TEST(Key, ToHexReadsTwoHexadecimalDigits) {
  struct Case {
    const char* text;
    std::optional<int> hex;
  };
  // G and Z are valid base-36 digits, so these texts parse as keys and only the hexadecimal
  // reading rejects them.
  const Case cases[] = {{"00", 0},  {"09", 9},  {"0A", 10},           {"10", 16},
                        {"FF", 255}, {"F0", 240}, {"0G", std::nullopt}, {"G0", std::nullopt},
                        {"1G", std::nullopt}, {"ZZ", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Key::from_str(c.text)->to_hex(), c.hex) << c.text;
  // A key can be built directly from a value out of range; this conversion answers with nothing,
  // unlike to_str, which aborts.
  EXPECT_EQ(Key{-1}.to_hex(), std::nullopt);
}

TEST(Key, ToLaneMapsObjectChannels) {
  struct Case {
    const char* channel;
    unsigned lane;
  };
  // The second digit is the lane, and an even first digit adds 36: "E9" has first digit 14, so it
  // gives 36 + 9 = 45, while "D5" with 13 stays at 5.
  const Case cases[] = {{"11", 1}, {"1Z", 35}, {"10", 0},  {"21", 37}, {"2Z", 71},
                        {"31", 1}, {"41", 37}, {"51", 1},  {"61", 37}, {"D5", 5},
                        {"E9", 45}};
  for (const auto& c : cases) EXPECT_EQ(Key::from_str(c.channel)->to_lane().value, c.lane) << c.channel;
}

TEST(Key, VisibleChannelsNameEveryLaneBothWays) {
  for (unsigned lane = 0; lane < format::NLANES; ++lane) {
    const Key channel = Key::visible_channel(format::Lane{lane});
    // The braces make a string of the two characters listed; parentheses would take the first as a
    // repeat count. Lane 40 gives "24".
    const std::string want{lane < 36 ? '1' : '2', "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[lane % 36]};
    EXPECT_EQ(channel.to_str(), want) << lane;
    EXPECT_EQ(channel.visible_lane(), format::Lane{lane}) << lane;
  }
  // "31" and "D1" do have a lane according to to_lane, but visible_lane accepts only channels
  // starting with 1 or 2.
  for (const char* other : {"00", "0Z", "30", "31", "D1", "ZZ"}) EXPECT_FALSE(Key::from_str(other)->visible_lane()) << other;
}

TEST(Key, ComparesByValue) {
  EXPECT_LT(Key{1}, Key{2});
  EXPECT_LE(Key{2}, Key{2});
  EXPECT_GT(Key{-1}, Key{-2});
  EXPECT_NE(Key{3}, Key{4});
  EXPECT_EQ(format::bms::SoundRef{Key{7}}, format::bms::SoundRef{Key{7}});
  EXPECT_NE(format::bms::ImageRef{Key{7}}, format::bms::ImageRef{Key{8}});
  EXPECT_EQ(format::bms::ImageRef{Key{71}}.to_str(), "1Z");
}

TEST(KeyDeathTest, NonObjectChannelsAndInvalidKeysAreInternalErrors) {
  // All four parse as keys, so the death comes from to_lane and not from dereferencing an empty
  // optional.
  for (const char* channel : {"01", "71", "F1", "0Z"}) {
    EXPECT_DEATH((void)Key::from_str(channel)->to_lane(), "^non-object channel, .*types.cpp") << channel;
  }
  // 1296 is 36 * 36, one past "ZZ" and the first value that needs a third digit.
  EXPECT_DEATH((void)Key{1296}.to_str(), "assertion failed: self.is_valid\\(\\)");
  EXPECT_DEATH((void)Key{-1}.to_str(), "assertion failed: self.is_valid\\(\\)");
}

} // namespace

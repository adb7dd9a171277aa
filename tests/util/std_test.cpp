/*
 * Pins down the text helpers of util: repair of malformed UTF-8, number scanning, ASCII case,
 * whitespace, prefixes, cutting at a byte limit and UTF-16 conversion. Nearly all of them are
 * checked through tables or single calls on byte strings, and no state passes between tests.
 * Offsets and counts are in bytes, while trimming and cutting respect whole characters. Many
 * literals are split in two because a hex escape would otherwise swallow a following letter such
 * as A or B.
 */
#include "util/std.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
using std::nullopt;

const std::string FFFD = "\xEF\xBF\xBD";

TEST(FixUtf8, ReplacesEachMalformedChunkOnce) {
  struct Case {
    std::string in, out;
    std::vector<std::string> chunks;
  };
  // A lead byte and the continuation bytes that follow it form one chunk, so E3 81 before "A"
  // gives one replacement. Stray continuation bytes count singly: 80 80 gives two. In E3 81 E3 81
  // 82 the second lead byte ends the broken chunk, and the complete character after it is kept.
  const Case cases[] = {
      {"", "", {}},
      {"A\x80" "B", "A" + FFFD + "B", {"\x80"}},
      {"\xE3\x81" "A", FFFD + "A", {"\xE3\x81"}},
      {"ab\xC3", "ab" + FFFD, {"\xC3"}},
      {"\xFF", FFFD, {"\xFF"}},
      {"\x80\x80", FFFD + FFFD, {"\x80", "\x80"}},
      {"\xE3\x81\xE3\x81\x82", FFFD + "\xE3\x81\x82", {"\xE3\x81"}},
      // Structurally complete forms pass: five-byte, overlong, surrogate, above U+10FFFF.
      {"\xF8\x80\x80\x80\x80", "\xF8\x80\x80\x80\x80", {}},
      {"\xC0\x80", "\xC0\x80", {}},
      {"\xED\xA0\x80", "\xED\xA0\x80", {}},
      {"\xF7\xBF\xBF\xBF", "\xF7\xBF\xBF\xBF", {}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    auto handler = [&](std::string_view chunk) {
      // Copies each chunk, so that the number, order and bytes of the handler's calls can be
      // compared afterwards.
      seen.emplace_back(chunk);
      return FFFD;
    };
    EXPECT_EQ(util::from_fixed_utf8_bytes(c.in, handler), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(seen, c.chunks) << testing::PrintToString(c.in);
  }
}

TEST(FixUtf8, AppendsToAReusedBuffer) {
  std::string out = "x";
  // The old content "x" must survive, since the function adds to the buffer and doesn't clear it.
  // The handler may return a view or a string.
  util::fix_utf8_into(out, "a\x80", [](std::string_view) { return "?"sv; });
  EXPECT_EQ(out, "xa?");
  // An empty replacement simply drops the malformed bytes.
  EXPECT_EQ(util::fix_utf8("\xC3", [](std::string_view) { return std::string(); }), "");
}

TEST(Scanners, MeasureNumbersAtTheStart) {
  struct Case {
    std::string_view in;
    std::optional<std::size_t> uint, sint, real;
  };
  // Each result is the length of the number at the start, or none if there is none. A dot commits
  // the real scanner to a fraction: "120." gives none there although the integer scanners accept 3
  // bytes. Exponents aren't read, so "1.5e3" measures 3.
  const Case cases[] = {
      {"", nullopt, nullopt, nullopt},
      {"123abc", 3, 3, 3},
      {"abc", nullopt, nullopt, nullopt},
      {"-12x", nullopt, 3, 3},
      {"+7", nullopt, 2, 2},
      {"-", nullopt, nullopt, nullopt},
      {"- 1", nullopt, nullopt, nullopt},
      {"12", 2, 2, 2},
      {"120", 3, 3, 3},
      {"120.5", 3, 3, 5},
      {"-0.25bpm", nullopt, 2, 5},
      {"120.", 3, 3, nullopt},
      {"120.x", 3, 3, nullopt},
      {".5", nullopt, nullopt, nullopt},
      {"-.5", nullopt, nullopt, nullopt},
      {"1.5.3", 1, 1, 3},
      {"1.5e3", 1, 1, 3},
      {"\xEF\xBC\x91", nullopt, nullopt, nullopt},  // full-width digit one is no digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::scan_uint(c.in), c.uint) << c.in;
    EXPECT_EQ(util::scan_int(c.in), c.sint) << c.in;
    EXPECT_EQ(util::scan_float(c.in), c.real) << c.in;
  }
}

TEST(AsciiCase, MapsOnlyAsciiLetters) {
  EXPECT_EQ(util::to_ascii_upper("aBc#\xC3\xA9z{"), "ABC#\xC3\xA9Z{");
  EXPECT_EQ(util::to_ascii_lower("AbC@\xC3\x89Z["), "abc@\xC3\x89z[");
  EXPECT_EQ(util::to_ascii_upper("@`azAZ[{" "abcdefghijklmnopqrstuvwxyz"), "@`AZAZ[{" "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(util::to_ascii_lower("@`azAZ[{" "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "@`azaz[{" "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(util::to_ascii_upper(""), "");
  // The letters next to @ [ ` { included, and those signs themselves not folded.
  EXPECT_TRUE(util::equals_ascii_nocase("Left Shift AZ", "left shift az"));
  // "@" and "`" differ by 0x20, just as "A" and "a" do, so a comparison that only ignores that bit
  // would wrongly match them. The second bytes of the accented pair below differ in the same way.
  EXPECT_FALSE(util::equals_ascii_nocase("@[", "`{"));
  EXPECT_FALSE(util::equals_ascii_nocase("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(util::equals_ascii_nocase("ab", "abc"));
}

TEST(Whitespace, IsExactlyTheChartSet) {
  const std::vector<char32_t> yes = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680,
                                     0x180E, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                                     0x202F, 0x205F, 0x3000};
  // Holds the direct neighbours of the accepted ranges, such as 0x1FFF and 0x200B around 0x2000 to
  // 0x200A. 0x85 is refused although Unicode counts it as white space.
  const std::vector<char32_t> no = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x85, 0x9F, 0xA1,
                                    0x1FFF, 0x200B, 0x2027, 0x202A, 0x2060, 0x3001,
                                    0xFEFF, 0xFF03};
  for (char32_t c : yes) EXPECT_TRUE(util::is_whitespace(c)) << std::hex << uint32_t(c);
  for (char32_t c : no) EXPECT_FALSE(util::is_whitespace(c)) << std::hex << uint32_t(c);
}

TEST(Whitespace, TrimsByCharacters) {
  struct Case {
    std::string_view in, left, both;
  };
  // Wide spaces must go as a whole: E3 80 80 is one character of three bytes. The cut-off E3 80 in
  // the last case isn't a space and stays, while the plain space after it is trimmed.
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  #TITLE x \r", "#TITLE x \r", "#TITLE x"},
      {"\xE3\x80\x80" "a\xE3\x80\x80", "a\xE3\x80\x80", "a"},
      {"\xC2\xA0" "a\xC2\xA0", "a\xC2\xA0", "a"},
      {"\xE2\x80\x8A" "a" "\xE2\x80\xAF", "a\xE2\x80\xAF", "a"},
      {"\xC2\x85" "a\xC2\x85", "\xC2\x85" "a\xC2\x85", "\xC2\x85" "a\xC2\x85"},
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      // A stray continuation byte is a character of its own, not whitespace.
      {"a\x80 ", "a\x80 ", "a\x80"},
      {"\xE3\x80 ", "\xE3\x80 ", "\xE3\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::trim_left(c.in), c.left) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(util::trim(c.in), c.both) << testing::PrintToString(std::string(c.in));
  }
  EXPECT_EQ(util::find_whitespace("ab\xE3\x80\x80" "c"), 2u);
  // With no whitespace the result is the length of the text, not a failure value.
  EXPECT_EQ(util::find_whitespace("abc"), 3u);
}

TEST(PrefixShifted, CharacterAndTextForms) {
  EXPECT_EQ(util::prefix_shifted(U'#', "#TITLE"), "TITLE");
  EXPECT_EQ(util::prefix_shifted(U'#', ""), nullopt);
  EXPECT_EQ(util::prefix_shifted(U'#', "TITLE"), nullopt);
  // The full-width sign takes three bytes, EF BC 83, and all three are removed. It and the plain
  // "#" don't stand in for each other.
  EXPECT_EQ(util::prefix_shifted(U'\uFF03', "\xEF\xBC\x83WAV01"), "WAV01");
  EXPECT_EQ(util::prefix_shifted(U'\uFF03', "\xEF\xBC"), nullopt);
  EXPECT_EQ(util::prefix_shifted(U'\uFF03', "#WAV"), nullopt);
  EXPECT_EQ(util::prefix_shifted("#WAV"sv, "#WAV01 a"), "01 a");
  EXPECT_EQ(util::prefix_shifted("#WAV"sv, "#WA"), nullopt);
  // An empty prefix matches and leaves the text whole, which differs from no match.
  EXPECT_EQ(util::prefix_shifted(""sv, "x"), "x");
}

TEST(CountBytesUpto, NeverSplitsACharacter) {
  const std::string ascii70(70, 'a');
  // The wide character fills bytes 62 to 64. Limits of 63 and 64 would cut it and fall back to 62;
  // 65 takes it whole.
  const std::string wide = std::string(62, 'a') + "\xE3\x81\x82" + "bbbbb";
  const std::string exact(63, 'a');
  struct Case {
    std::string_view s;
    std::size_t from, limit, count;
  };
  // The limit counts from `from`: starting at 60 in 63 bytes, a limit of 10 yields the 3 that
  // remain.
  const Case cases[] = {
      {ascii70, 0, 63, 63},
      {wide, 0, 63, 62},
      {wide, 0, 64, 62},
      {wide, 0, 65, 65},
      {exact, 0, 63, 63},
      {exact, 0, 100, 63},
      {exact, 60, 10, 3},
      {"", 0, 5, 0},
      {"abc", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::count_bytes_upto(c.s, c.from, c.limit), c.count)
        << c.s.size() << " bytes from " << c.from << " limit " << c.limit;
    EXPECT_EQ(util::slice_upto(c.s, c.from, c.limit), c.s.substr(c.from, c.count));
  }
}

TEST(Utf16, ZeroTerminatedCopy) {
  std::u16string seen;
  std::size_t units = util::as_utf16_c_str("", [&](const char16_t* p) {
    // Copies one unit past the empty text, so the terminating zero itself is checked. The
    // callback's return value comes back as the call's result.
    seen.assign(p, p + 1);
    return std::char_traits<char16_t>::length(p);
  });
  EXPECT_EQ(units, 0u);
  EXPECT_EQ(seen, std::u16string(1, u'\0'));

  util::as_utf16_c_str("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x8E\xB5", [&](const char16_t* p) {
    seen = p;
  });
  // The last character lies above U+FFFF and takes two units, so the four characters make five.
  EXPECT_EQ(seen, u"a\u00E9\u3042\U0001F3B5");
  EXPECT_EQ(util::to_utf16("\xC3"), u"\uFFFD");
}

} // namespace

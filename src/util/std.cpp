/*
 * Reads UTF-8 text held in string views: decoding, trimming, measuring numbers, matching prefixes,
 * cutting to a byte limit and converting to UTF-16. Functions that need code points walk the text
 * through decode_char and advance by the width it returns, so malformed input still moves them
 * forward. The scanners return lengths, not values, and the trimmers and slicers return views into
 * the caller's text, which must outlive them. No state is kept between calls.
 */
#include "util/std.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace util {

namespace {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Length of the leading run of ASCII digits.
std::size_t digit_run(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i;
  return i;
}

// Indexed by the sequence width; keeps the payload bits of the lead byte.
constexpr unsigned char LEAD_MASK[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

} // namespace

// `at` must be below s.size(), since the lead byte is read unchecked.
DecodedChar decode_char(std::string_view s, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(s[at]);
  const std::size_t w = utf8_width(lead);
  if (w == 1) return {lead, 1};
  if (w == 0) return {DecodedChar::INVALID, 1};
  // A sequence cut off by the end of the text takes all remaining bytes, so at + width never
  // passes the end.
  if (at + w > s.size()) return {DecodedChar::INVALID, s.size() - at};
  // For the bytes C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
  char32_t code = lead & LEAD_MASK[w];
  for (std::size_t k = 1; k < w; ++k)
    code = (code << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {code, w};
}

std::string_view trim_left(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    DecodedChar c = decode_char(s, i);
    if (!is_whitespace(c.code)) break;
    i += c.width;
  }
  return s.substr(i);
}

std::string_view trim_right(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back over up to five continuation bytes to the lead of the last character.
    std::size_t lead = end - 1;
    while (lead > 0 && end - lead < 6 &&
           is_utf8_continuation(static_cast<unsigned char>(s[lead])))
      --lead;
    DecodedChar c = decode_char(s, lead);
    if (lead + c.width != end) {
      // The bytes behind the lead do not belong to it: the last byte stands alone.
      if (is_whitespace(static_cast<unsigned char>(s[end - 1]))) {
        --end;
        continue;
      }
      break;
    }
    if (!is_whitespace(c.code)) break;
    end = lead;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) noexcept { return trim_right(trim_left(s)); }

bool is_ascii(std::string_view s) noexcept {
  // Eight bytes at a time: every line of a chart is tested.
  std::uint64_t all = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    all |= word;
  }
  for (; i < s.size(); ++i) all |= static_cast<unsigned char>(s[i]);
  // The OR of all bytes keeps any high bit seen, so one test at the end is enough.
  return (all & 0x8080808080808080u) == 0;
}

std::size_t find_whitespace(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    DecodedChar c = decode_char(s, i);
    if (is_whitespace(c.code)) return i;
    i += c.width;
  }
  return s.size();
}

// Only measures the digits; whether the number fits a type is left to the caller.
std::optional<std::size_t> scan_uint(std::string_view s) noexcept {
  std::size_t n = digit_run(s);
  if (n == 0) return std::nullopt;
  return n;
}

// A sign counts towards the length: "+12x" gives 3, a lone "-" gives nothing.
std::optional<std::size_t> scan_int(std::string_view s) noexcept {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    auto n = scan_uint(s.substr(1));
    if (!n) return std::nullopt;
    return *n + 1;
  }
  return scan_uint(s);
}

// Digits are required on both sides of a dot: "-1.50s" gives 2 + 1 + 2 = 5, while "1." and ".5"
// give nothing. An exponent is not consumed.
std::optional<std::size_t> scan_float(std::string_view s) noexcept {
  auto p = scan_int(s);
  if (!p) return std::nullopt;
  if (*p < s.size() && s[*p] == '.') {
    std::size_t frac = digit_run(s.substr(*p + 1));
    if (frac == 0) return std::nullopt;
    return *p + 1 + frac;
  }
  return p;
}

std::string to_ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string to_ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string_view> prefix_shifted(char32_t c, std::string_view s) noexcept {
  if (s.empty()) return std::nullopt;
  DecodedChar first = decode_char(s, 0);
  if (first.code != c) return std::nullopt;
  return s.substr(first.width);
}

std::optional<std::string_view> prefix_shifted(std::string_view t, std::string_view s) noexcept {
  if (!s.starts_with(t)) return std::nullopt;
  return s.substr(t.size());
}

// Counts whole characters only: "aéé" (1 + 2 + 2 bytes) with limit 4 gives 3.
std::size_t count_bytes_upto(std::string_view s, std::size_t from, std::size_t limit) noexcept {
  if (from >= s.size()) return 0;
  // Comparing with the remainder first keeps from + limit below from overflowing on a huge limit.
  if (limit >= s.size() - from) return s.size() - from;
  const std::size_t stop = from + limit;
  std::size_t i = from;
  while (i < s.size()) {
    std::size_t w = utf8_width(static_cast<unsigned char>(s[i]));
    // A zero width would stall the loop, so such a byte counts as one.
    if (w == 0) w = 1;
    if (i + w > stop) break;
    i += w;
  }
  return i - from;
}

std::string_view slice_upto(std::string_view s, std::size_t from, std::size_t limit) noexcept {
  if (from >= s.size()) return {};
  return s.substr(from, count_bytes_upto(s, from, limit));
}

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    DecodedChar c = decode_char(s, i);
    i += c.width;
    char32_t code = c.code;
    // Surrogates and values beyond Unicode become U+FFFD before the split, which needs at most 20
    // bits.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // 0x1F600 becomes 0xF600, giving the pair D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return out;
}

} // namespace util

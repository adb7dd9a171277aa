#pragma once

// Small text routines shared by the chart reader, the argument grammars, file lookup and
// the application layer. Texts are UTF-8 byte strings; every length and offset is a byte
// count, and every view returned borrows from the argument it was cut from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace util {

// Number of bytes a UTF-8 sequence starting with `lead` claims: 0 for a continuation
// byte, 5 and 6 for the old long forms (which are kept, not rejected).
constexpr std::size_t utf8_width(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

constexpr bool is_utf8_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// One character decoded at byte offset `at`, which must be < s.size(). `width` is how far
// to advance (never 0, never past the end of the text). Only the structure is looked at: a
// continuation byte alone counts as one character, overlong forms decode to the value
// their bits spell, and a sequence cut off by the end of the text decodes to `INVALID`.
struct DecodedChar {
  static constexpr char32_t INVALID = 0xFFFFFFFF;
  char32_t code;
  std::size_t width;
};
DecodedChar decode_char(std::string_view s, std::size_t at) noexcept;

// The one whitespace set of the chart format: U+0009-U+000D, U+0020, U+00A0, U+1680,
// U+180E, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Not U+0085, not U+FEFF.
constexpr bool is_whitespace(char32_t c) noexcept {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
  case 0x00A0: case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F:
  case 0x205F: case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

// Trimming by the whitespace set above; a text of whitespace only trims to empty.
std::string_view trim_left(std::string_view s) noexcept;
std::string_view trim_right(std::string_view s) noexcept;
std::string_view trim(std::string_view s) noexcept;

// True when every byte is below 0x80: such a text is valid UTF-8 with one byte per character.
bool is_ascii(std::string_view s) noexcept;

// Byte offset of the first whitespace character of `s`, or s.size() when there is none.
std::size_t find_whitespace(std::string_view s) noexcept;

// Replaces every malformed chunk of `bytes` with what `handler(chunk)` returns (anything a
// std::string can append: a view, a text). A chunk is a stray continuation byte, or a lead
// byte with the continuation bytes that followed it before the sequence was cut short.
// Structurally complete sequences pass unchanged, including overlong forms, encoded
// surrogates and five- and six-byte forms. The handler runs once per chunk, in order.
// Appends to `out`, so a caller can reuse one buffer for every line.
template <class Handler>
void fix_utf8_into(std::string& out, std::string_view bytes, Handler&& handler) {
  const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII and of complete sequences are copied in one append.
    std::size_t start = i;
    while (i < n) {
      if (v[i] < 0x80) {
        ++i;
        continue;
      }
      std::size_t w = utf8_width(v[i]);
      if (w == 0 || i + w > n) break;
      std::size_t j = i + 1;
      while (j < i + w && is_utf8_continuation(v[j])) ++j;
      if (j != i + w) break;
      i = j;
    }
    out.append(bytes.data() + start, i - start);
    if (i >= n) break;
    std::size_t end = i + utf8_width(v[i]);
    std::size_t j = i + 1;
    while (j < n && j < end && is_utf8_continuation(v[j])) ++j;
    out.append(handler(bytes.substr(i, j - i)));
    i = j;
  }
}

// The bytes with malformed chunks replaced (see fix_utf8_into).
template <class Handler>
std::string fix_utf8(std::string_view bytes, Handler&& handler) {
  std::string out;
  out.reserve(bytes.size());
  fix_utf8_into(out, bytes, std::forward<Handler>(handler));
  return out;
}

// The same result taken as text; the output is structurally sound UTF-8 as long as every
// replacement is.
template <class Handler>
std::string from_fixed_utf8_bytes(std::string_view bytes, Handler&& handler) {
  return fix_utf8(bytes, std::forward<Handler>(handler));
}

// Scanners: the byte length of a number at the start of `s`, or none. They only measure;
// the caller converts the prefix and owns whatever follows it.
// At least one ASCII digit.
std::optional<std::size_t> scan_uint(std::string_view s) noexcept;
// An optional "+" or "-", then at least one digit.
std::optional<std::size_t> scan_int(std::string_view s) noexcept;
// An integer, then optionally "." and at least one digit; no exponent. A point with no
// digit behind it fails the whole scan ("120." and ".5" give none).
std::optional<std::size_t> scan_float(std::string_view s) noexcept;

// Byte-wise ASCII case mapping: only a to z and A to Z change, so every byte of a
// multi-byte character is kept.
constexpr char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_ascii_upper(std::string_view s);
std::string to_ascii_lower(std::string_view s);
// Equal after mapping both to ASCII lower case.
bool equals_ascii_nocase(std::string_view a, std::string_view b) noexcept;

// The view of `s` behind the prefix `c` (one character) or `t` (bytes), or none.
std::optional<std::string_view> prefix_shifted(char32_t c, std::string_view s) noexcept;
std::optional<std::string_view> prefix_shifted(std::string_view t, std::string_view s) noexcept;

// The largest byte count k <= limit such that from + k is a character boundary of `s`;
// the whole rest when from + limit reaches the end. `from` must be a boundary.
std::size_t count_bytes_upto(std::string_view s, std::size_t from, std::size_t limit) noexcept;
// `s` from `from`, cut to at most `limit` bytes without splitting a character.
std::string_view slice_upto(std::string_view s, std::size_t from, std::size_t limit) noexcept;

// UTF-16 of `s` (characters above U+FFFF as surrogate pairs; an undecodable character as
// U+FFFD), without the terminating zero unit.
std::u16string to_utf16(std::string_view s);

// Calls `f` with a zero-terminated UTF-16 copy of `s` and returns what it returns. The
// pointer is valid only during the call.
template <class F>
decltype(auto) as_utf16_c_str(std::string_view s, F&& f) {
  const std::u16string wide = to_utf16(s);
  return std::forward<F>(f)(wide.c_str());
}

} // namespace util

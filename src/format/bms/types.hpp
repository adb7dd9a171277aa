#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace format {
// Defined in "format/obj.hpp"; include it to call Key::to_lane.
struct Lane;
} // namespace format

namespace format::bms {

// Number of keys, and the size of every table indexed by key.
inline constexpr int MAXKEY = 1296;

// The value of one base-36 digit, 0-9 then A-Z in either case.
constexpr std::optional<int> getdigit(char32_t c) noexcept {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A') + 10;
  return std::nullopt;
}

// getdigit of one byte, or -1, by a table: channel lines are most of a chart, and
// their pairs are read byte by byte.
inline constexpr std::array<std::int8_t, 256> DIGIT_VALUES = [] {
  std::array<std::int8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto d = getdigit(static_cast<char32_t>(c));
    table[c] = static_cast<std::int8_t>(d ? *d : -1);
  }
  return table;
}();
constexpr int digit_value(char c) noexcept { return DIGIT_VALUES[static_cast<unsigned char>(c)]; }

// Two base-36 digits naming a table entry or a channel: "1A" is 1 * 36 + 10 = 46.
struct Key {
  std::int32_t value = 0;

  // Reads the first two characters; anything after them is ignored.
  static std::optional<Key> from_chars(std::span<const char32_t> chars) noexcept;
  static std::optional<Key> from_chars(std::span<const char> chars) noexcept;
  // Reads the first two bytes of the text; "1A" and "1A5" both give 46.
  static std::optional<Key> from_str(std::string_view text) noexcept;

  constexpr bool is_valid() const noexcept { return value >= 0 && value < MAXKEY; }
  // The key read as two hexadecimal digits: "FF" gives 255, "1G" gives none.
  std::optional<int> to_hex() const noexcept;
  // The lane of an object channel (1x 3x 5x Dx: x, 2x 4x 6x Ex: 36 + x); any other
  // channel is an internal error.
  format::Lane to_lane() const;
  // The channel of a lane's visible notes (1x for lane x, 2x for lane 36 + x), by which
  // key models and key-binding variables name lanes; the lane must be below 72.
  static Key visible_channel(format::Lane lane) noexcept;
  // The lane of a visible-note channel (1x or 2x); none for any other key.
  std::optional<format::Lane> visible_lane() const;
  // Always two upper-case characters: key 5 is "05".
  std::string to_str() const;

  friend constexpr auto operator<=>(Key, Key) = default;
};

// A key naming a sound slot (#WAV table).
struct SoundRef {
  Key key;
  std::string to_str() const { return key.to_str(); }
  friend constexpr bool operator==(SoundRef, SoundRef) = default;
};

// A key naming an image slot (#BMP table).
struct ImageRef {
  Key key;
  std::string to_str() const { return key.to_str(); }
  friend constexpr bool operator==(ImageRef, ImageRef) = default;
};

} // namespace format::bms

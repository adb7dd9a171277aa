/*
 * Converts keys between two base-36 characters, their number, a hexadecimal reading and a lane.
 * The readers share one template and give none on short or malformed text. Writing a key or taking
 * its lane instead requires a suitable value, so callers check first.
 */
#include "format/bms/types.hpp"

#include "format/obj.hpp"
#include "util/check.hpp"

namespace format::bms {

namespace {

template <class Char>
std::optional<Key> key_of(std::span<const Char> chars) noexcept {
  if (chars.size() < 2) return std::nullopt;
  // Plain char may be signed; a byte of a multi-byte sequence must not wrap into range.
  auto digit = [](Char c) {
    if constexpr (sizeof(Char) == 1) {
      return getdigit(static_cast<unsigned char>(c));
    } else {
      return getdigit(c);
    }
  };
  auto d1 = digit(chars[0]);
  auto d2 = digit(chars[1]);
  if (!d1 || !d2) return std::nullopt;
  // The largest pair, "ZZ", gives 35 * 36 + 35 = 1295, so a parsed key always fits a table of
  // MAXKEY entries.
  return Key{*d1 * 36 + *d2};
}

} // namespace

std::optional<Key> Key::from_chars(std::span<const char32_t> chars) noexcept {
  return key_of(chars);
}

std::optional<Key> Key::from_chars(std::span<const char> chars) noexcept {
  return key_of(chars);
}

std::optional<Key> Key::from_str(std::string_view text) noexcept {
  return key_of(std::span<const char>(text.data(), text.size()));
}

std::optional<int> Key::to_hex() const noexcept {
  // A negative remainder would pass the digit test below.
  if (value < 0) return std::nullopt;
  int d1 = value / 36;
  int d2 = value % 36;
  // "FF" is 555, giving 15 * 16 + 15 = 255; "1G" is 52, whose second digit 16 fails.
  if (value < 16 * 36 && d2 < 16) return d1 * 16 + d2;
  return std::nullopt;
}

format::Lane Key::to_lane() const {
  int d1 = value / 36;
  int d2 = value % 36;
  if (value >= 0 && value < MAXKEY) {
    // 13 and 14 are the digits D and E: "E3" gives lane 39.
    switch (d1) {
      case 1: case 3: case 5: case 13:
        return format::Lane{static_cast<unsigned>(d2)};
      case 2: case 4: case 6: case 14:
        return format::Lane{static_cast<unsigned>(36 + d2)};
      default:
        break;
    }
  }
  QV_FAIL("non-object channel");
}

// Lane 40 gives 76, which is "24".
Key Key::visible_channel(format::Lane lane) noexcept { return Key{static_cast<std::int32_t>(36 + lane.value)}; }

std::optional<format::Lane> Key::visible_lane() const {
  const int d1 = value / 36;
  // Passing this test keeps to_lane from failing.
  if (value < 0 || (d1 != 1 && d1 != 2)) return std::nullopt;
  return to_lane();
}

std::string Key::to_str() const {
  static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const Key& self = *this;
  QV_ASSERT(self.is_valid());
  return std::string{digits[value / 36], digits[value % 36]};
}

} // namespace format::bms

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/bms/load.hpp"
#include "format/obj.hpp"
#include "util/check.hpp"
#include "util/result.hpp"

namespace engine {

// The kind of key a lane is played with.
enum class KeyKind : std::uint8_t {
  WhiteKey,
  WhiteKeyAlt,
  BlackKey,
  Scratch,
  FootPedal,
  Button1,
  Button2,
  Button3,
  Button4,
  Button5,
};

inline constexpr std::array<KeyKind, 10> ALL_KEY_KINDS = {
    KeyKind::WhiteKey, KeyKind::WhiteKeyAlt, KeyKind::BlackKey, KeyKind::Scratch,
    KeyKind::FootPedal, KeyKind::Button1,    KeyKind::Button2,  KeyKind::Button3,
    KeyKind::Button4,  KeyKind::Button5,
};

// The letters of the kinds, in declaration order; lower-case ASCII only.
inline constexpr std::string_view KEY_KIND_LETTERS = "aybspqwert";

constexpr char to_char(KeyKind kind) noexcept { return KEY_KIND_LETTERS[static_cast<std::size_t>(kind)]; }

constexpr std::optional<KeyKind> key_kind_from_char(char c) noexcept {
  const std::size_t at = KEY_KIND_LETTERS.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<KeyKind>(at);
}

// Scratches and foot pedals are played but are not counted as keys.
constexpr bool counts_as_key(KeyKind kind) noexcept {
  return kind != KeyKind::Scratch && kind != KeyKind::FootPedal;
}

// The key model: which lanes are played, with which kind of key, in which layout order,
// and how many of them (the first `split` of `order`) form the left side.
struct KeySpec {
  std::size_t split = 0;
  std::vector<format::Lane> order;
  std::array<std::optional<KeyKind>, format::NLANES> kinds{};

  std::size_t nkeys() const;

  // Calls `f` with each lane of the left side until it returns false; true when every
  // lane was visited.
  template <class F>
  bool each_left_lanes(F&& f) const {
    QV_ASSERT(split <= order.size());
    for (std::size_t i = 0; i < split; ++i) {
      if (!f(order[i])) return false;
    }
    return true;
  }

  template <class F>
  bool each_right_lanes(F&& f) const {
    QV_ASSERT(split <= order.size());
    for (std::size_t i = split; i < order.size(); ++i) {
      if (!f(order[i])) return false;
    }
    return true;
  }
};

using KeySpecEntries = std::vector<std::pair<format::Lane, KeyKind>>;

// Reads a key-spec text such as "16s 11a 12b": a channel from 10 to 2Z and a kind
// letter per entry, white space between entries optional. None on any malformed entry.
std::optional<KeySpecEntries> parse_key_spec(std::string_view text);

// The (left, right) key-spec texts of a preset; an absent name, "bms", "bme" or "bml"
// choose among the BMS presets and "pms" among the nine-button ones by the lanes that
// the chart uses. None for an unknown name.
std::optional<std::pair<std::string_view, std::string_view>> preset_to_key_spec(
    const format::bms::Bms& bms, std::optional<std::string_view> preset);

// The key model from the chart and the -k / -K options, or the message to die with.
util::Result<KeySpec> key_spec(const format::bms::Bms& bms, std::optional<std::string> preset,
                               std::optional<std::string> leftkeys,
                               std::optional<std::string> rightkeys);

} // namespace engine

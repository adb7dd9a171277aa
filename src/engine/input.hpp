#pragma once

// The physical inputs that play reacts to, and the key map from them to what they mean
// in play. The map is read once from the environment before loading.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/keyspec.hpp"
#include "format/obj.hpp"
#include "util/result.hpp"

namespace engine {

struct Input {
  enum class Kind : std::uint8_t { KeyInput, JoyAxisInput, JoyButtonInput, QuitInput };
  Kind kind = Kind::QuitInput;
  unsigned value = 0;  // the SDL key code, axis or button number; 0 for QuitInput

  static constexpr Input key(unsigned code) { return {Kind::KeyInput, code}; }
  static constexpr Input axis(unsigned n) { return {Kind::JoyAxisInput, n}; }
  static constexpr Input button(unsigned n) { return {Kind::JoyButtonInput, n}; }
  static constexpr Input quit() { return {Kind::QuitInput, 0}; }

  friend constexpr bool operator==(const Input&, const Input&) = default;
};

struct InputHash {
  std::size_t operator()(const Input& input) const noexcept {
    return (static_cast<std::size_t>(input.value) << 2) | static_cast<std::size_t>(input.kind);
  }
};

enum class InputState : std::int8_t { Positive = 1, Neutral = 0, Negative = -1 };

struct VirtualInput {
  enum class Kind : std::uint8_t { LaneInput, SpeedDownInput, SpeedUpInput };
  Kind kind = Kind::LaneInput;
  format::Lane lane{};  // LaneInput only

  static constexpr VirtualInput lane_input(format::Lane l) { return {Kind::LaneInput, l}; }
  static constexpr VirtualInput speed_down() { return {Kind::SpeedDownInput, {}}; }
  static constexpr VirtualInput speed_up() { return {Kind::SpeedUpInput, {}}; }

  friend constexpr bool operator==(const VirtualInput& a, const VirtualInput& b) {
    return a.kind == b.kind && (a.kind != Kind::LaneInput || a.lane == b.lane);
  }
};

using KeyMap = std::unordered_map<Input, VirtualInput, InputHash>;

// A variable name to its value, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

std::optional<std::pair<Input, InputState>> from_event(const SDL_Event& event);
// Needs SDL video started: SDL 1.2 fills its key names then, and before that every
// key is "unknown key". The same holds for parse_input and read_keymap, which use it.
std::optional<unsigned> sdl_key_from_name(std::string_view name);
std::optional<Input> parse_input(std::string_view name);
bool active_in_key_spec(const VirtualInput& input, KeyKind kind, const KeySpec& keyspec);
util::Result<KeyMap> read_keymap(const KeySpec& keyspec, const EnvLookup& getenv);
// The process environment, for read_keymap.
std::optional<std::string> process_env(std::string_view name);

} // namespace engine

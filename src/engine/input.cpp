/*
 * Turns SDL events into inputs with a state, and builds the map from inputs to lanes and speed
 * changes out of environment variables. The names in a variable are split, resolved to inputs by
 * `parse_input` and kept only where `active_in_key_spec` finds the lane in use with the expected
 * kind. The shared rows are read first and the per-lane variables after them, so a per-lane
 * setting wins when both name the same input. `from_event` makes its inputs with the same `key`,
 * `button` and `axis` constructors as the parser, which is what lets an event be looked up in the
 * finished map.
 */
#include "engine/input.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "format/bms/types.hpp"
#include "util/std.hpp"

namespace engine {

namespace {

// SDL 1.2 key codes run from 0 to SDLK_LAST - 1 = 322.
constexpr unsigned MAX_KEY_CODE = SDLK_LAST - 1;
// Joystick axes within this distance of the centre count as at rest.
constexpr int AXIS_DEAD_ZONE = 3200;

// "button 12" style names: the prefix, at least one white space, then a decimal number
// whose trailing text is ignored.
std::optional<unsigned> numbered(std::string_view prefix, std::string_view name) {
  const std::optional<std::string_view> rest = util::prefix_shifted(prefix, name);
  if (!rest) return std::nullopt;
  const std::string_view digits = util::trim_left(*rest);
  // Equal sizes mean that nothing was trimmed, so "button12" is refused while "button 12" goes on
  // with the digits "12".
  if (digits.size() == rest->size()) return std::nullopt;
  const std::optional<std::size_t> len = util::scan_uint(digits);
  if (!len) return std::nullopt;
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + *len, n);
  // A number too large for `unsigned` ends here, since the digits themselves were already checked.
  if (ec != std::errc{}) return std::nullopt;
  return n;
}

struct Binding {
  std::optional<KeyKind> kind;  // none: binds whatever the key model
  std::vector<VirtualInput> inputs;
};

// One variable with its fallbacks. The pieces of its text are matched to `entries` by position, so
// the order of the entries is part of the format users write.
struct Row {
  std::string_view var;
  std::string_view legacy;
  std::string_view default_value;
  std::vector<Binding> entries;
};

Binding lanes(KeyKind kind, std::initializer_list<unsigned> ls) {
  Binding b{kind, {}};
  for (unsigned l : ls) b.inputs.push_back(VirtualInput::lane_input(format::Lane{l}));
  return b;
}

const std::vector<Row>& binding_table() {
  using K = KeyKind;
  static const std::vector<Row> rows = {
      {"QRVN_1P_KEYS",
       "TALMERINE_1P_KEYS",
       "left shift%axis 3|z%button 3|s%button 6|x%button 2|d%button 7|c%button 1|f%button 4|v%axis 2|left alt",
       {lanes(K::Scratch, {6}), lanes(K::WhiteKey, {1}), lanes(K::BlackKey, {2}), lanes(K::WhiteKey, {3}),
        lanes(K::BlackKey, {4}), lanes(K::WhiteKey, {5}), lanes(K::BlackKey, {8}), lanes(K::WhiteKey, {9}),
        lanes(K::FootPedal, {7})}},
      {"QRVN_2P_KEYS",
       "TALMERINE_2P_KEYS",
       "right alt|m|k|,|l|.|;|/|right shift",
       {lanes(K::FootPedal, {43}), lanes(K::WhiteKey, {37}), lanes(K::BlackKey, {38}), lanes(K::WhiteKey, {39}),
        lanes(K::BlackKey, {40}), lanes(K::WhiteKey, {41}), lanes(K::BlackKey, {44}), lanes(K::WhiteKey, {45}),
        lanes(K::Scratch, {42})}},
      {"QRVN_PMS_KEYS",
       "TALMERINE_PMS_KEYS",
       "z|s|x|d|c|f|v|g|b",
       {lanes(K::Button1, {1}), lanes(K::Button2, {2}), lanes(K::Button3, {3}), lanes(K::Button4, {4}),
        lanes(K::Button5, {5}), lanes(K::Button4, {8, 38}), lanes(K::Button3, {9, 39}),
        lanes(K::Button2, {6, 40}), lanes(K::Button1, {7, 41})}},
      {"QRVN_SPEED_KEYS",
       "TALMERINE_SPEED_KEYS",
       "f3|f4",
       {{std::nullopt, {VirtualInput::speed_down()}}, {std::nullopt, {VirtualInput::speed_up()}}}},
  };
  return rows;
}

util::Err unknown_key(std::string_view var, std::string_view name) {
  std::string message = "Unknown key name in the environment variable ";
  message.append(var).append(": ").append(name);
  return util::Err{std::move(message)};
}

// Each piece of `text` between `sep`s, empty pieces included.
template <class F>
bool each_split(std::string_view text, char sep, F&& f) {
  // `f` returns false to stop early, and that result is passed on. Text without a separator is
  // still one piece, and "a||b" gives "a", "" and "b".
  for (;;) {
    const std::size_t at = text.find(sep);
    if (!f(text.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

} // namespace

std::optional<std::pair<Input, InputState>> from_event(const SDL_Event& event) {
  switch (event.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    // Escape quits on release too, so a press that began before play still ends it.
    if (event.key.keysym.sym == SDLK_ESCAPE) return std::pair{Input::quit(), InputState::Positive};
    const InputState state = event.type == SDL_KEYDOWN ? InputState::Positive : InputState::Neutral;
    return std::pair{Input::key(static_cast<unsigned>(event.key.keysym.sym)), state};
  }
  case SDL_JOYAXISMOTION: {
    const int v = event.jaxis.value;
    // Both limits are exclusive: 3200 is still at rest and 3201 is Positive.
    const InputState state = v > AXIS_DEAD_ZONE    ? InputState::Positive
                             : v < -AXIS_DEAD_ZONE ? InputState::Negative
                                                   : InputState::Neutral;
    return std::pair{Input::axis(event.jaxis.axis), state};
  }
  case SDL_JOYBUTTONDOWN:
  case SDL_JOYBUTTONUP: {
    const InputState state = event.type == SDL_JOYBUTTONDOWN ? InputState::Positive : InputState::Neutral;
    return std::pair{Input::button(event.jbutton.button), state};
  }
  case SDL_QUIT:
    return std::pair{Input::quit(), InputState::Positive};
  default:
    return std::nullopt;
  }
}

std::optional<unsigned> sdl_key_from_name(std::string_view name) {
  // The scan goes upwards, so if two codes share a name the lower one is taken.
  for (unsigned code = 0; code <= MAX_KEY_CODE; ++code) {
    if (util::equals_ascii_nocase(name, SDL_GetKeyName(static_cast<SDLKey>(code)))) return code;
  }
  return std::nullopt;
}

std::optional<Input> parse_input(std::string_view name) {
  name = util::trim(name);
  // A name with one of these prefixes but no usable number is not refused yet: it falls through
  // and is tried as a key name.
  if (util::prefix_shifted("button", name)) {
    if (const std::optional<unsigned> n = numbered("button", name)) return Input::button(*n);
  } else if (util::prefix_shifted("axis", name)) {
    if (const std::optional<unsigned> n = numbered("axis", name)) return Input::axis(*n);
  }
  if (const std::optional<unsigned> code = sdl_key_from_name(name)) return Input::key(*code);
  return std::nullopt;
}

bool active_in_key_spec(const VirtualInput& input, KeyKind kind, const KeySpec& keyspec) {
  if (input.kind != VirtualInput::Kind::LaneInput) return true;
  if (input.lane.value >= keyspec.kinds.size()) return false;
  // A lane without a kind holds an empty optional, which equals no `KeyKind`, so it counts as
  // inactive.
  return keyspec.kinds[input.lane.value] == kind;
}

util::Result<KeyMap> read_keymap(const KeySpec& keyspec, const EnvLookup& getenv) {
  KeyMap map;
  std::optional<util::Err> failure;

  for (const Row& row : binding_table()) {
    std::optional<std::string> value = getenv(row.var);
    // The legacy name is asked only when the first is unset. Whichever is found replaces the
    // default text of the whole row, not single entries.
    if (!value) value = getenv(row.legacy);
    const std::string_view text = value ? std::string_view{*value} : row.default_value;

    std::size_t index = 0;
    each_split(text, '|', [&](std::string_view segment) {
      // Surplus pieces are ignored, and entries left without a piece stay unbound: "f5" alone as
      // the speed keys binds slowing down and leaves speeding up without a key.
      if (index >= row.entries.size()) return false;
      const Binding& entry = row.entries[index++];
      return each_split(segment, '%', [&](std::string_view alternative) {
        const std::optional<Input> input = parse_input(alternative);
        if (!input) {
          // Surplus pieces also make `each_split` return false, so its result cannot tell an error
          // from a normal stop; `failure` does.
          failure = unknown_key(row.var, alternative);
          return false;
        }
        // The name was parsed before this filter, so an unknown name is an error even in a row
        // whose lanes the key model does not use. When one entry has several active lanes, the
        // last one keeps the input, because the map holds one target per input.
        for (const VirtualInput& vinput : entry.inputs) {
          if (!entry.kind || active_in_key_spec(vinput, *entry.kind, keyspec)) map.insert_or_assign(*input, vinput);
        }
        return true;
      });
    });
    if (failure) return std::move(*failure);
  }

  for (const format::Lane lane : keyspec.order) {
    const std::optional<KeyKind> kind = keyspec.kinds[lane.value];
    if (!kind) continue;
    std::string suffix = format::bms::Key::visible_channel(lane).to_str();
    suffix.push_back(to_char(*kind));
    suffix.append("_KEY");
    const std::string var = "QRVN_" + suffix;
    std::optional<std::string> value = getenv(var);
    if (!value) value = getenv("TALMERINE_" + suffix);
    if (!value) continue;
    // The whole value is one input name here; '|' and '%' do not separate anything.
    const std::optional<Input> input = parse_input(*value);
    if (!input) return unknown_key(var, *value);
    // This replaces what the input did before but removes no other input of the lane: if "z"
    // already plays it, "z" goes on working beside the new one.
    map.insert_or_assign(*input, VirtualInput::lane_input(lane));
  }

  return map;
}

std::optional<std::string> process_env(std::string_view name) {
  // `std::getenv` needs a terminated string, which a `string_view` does not promise, hence the
  // copy. The result is copied too, as later changes to the environment may overwrite it.
  const char* value = std::getenv(std::string{name}.c_str());
  if (!value) return std::nullopt;
  return std::string{value};
}

} // namespace engine

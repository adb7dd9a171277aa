/*
 * Turns the key options, or failing those the chart itself, into a KeySpec. key_spec settles on a
 * left and a right text, given directly or found through preset_to_key_spec, and add_side runs
 * each through parse_key_spec to fill the lane kinds and the layout order. The left side has to go
 * in first, because split counts lanes from the front of that order. Failures come up as false or
 * an empty optional, and key_spec turns them into messages.
 */
#include "engine/keyspec.hpp"

#include <algorithm>

#include "format/bms/types.hpp"
#include "util/std.hpp"

namespace engine {

namespace {

struct Preset {
  std::string_view name;
  std::string_view left;
  std::string_view right;  // empty: no right side
};

constexpr std::array<Preset, 10> PRESETS = {{
    {"5", "16s 11a 12b 13a 14b 15a", ""},
    {"10", "16s 11a 12b 13a 14b 15a", "21a 22b 23a 24b 25a 26s"},
    {"5/fp", "16s 11a 12b 13a 14b 15a 17p", ""},
    {"10/fp", "16s 11a 12b 13a 14b 15a 17p", "27p 21a 22b 23a 24b 25a 26s"},
    {"7", "16s 11a 12b 13a 14b 15a 18b 19a", ""},
    {"14", "16s 11a 12b 13a 14b 15a 18b 19a", "21a 22b 23a 24b 25a 28b 29a 26s"},
    {"7/fp", "16s 11a 12b 13a 14b 15a 18b 19a 17p", ""},
    {"14/fp", "16s 11a 12b 13a 14b 15a 18b 19a 17p", "27p 21a 22b 23a 24b 25a 28b 29a 26s"},
    {"9", "11q 12w 13e 14r 15t 22r 23e 24w 25q", ""},
    {"9-bme", "11q 12w 13e 14r 15t 18r 19e 16w 17q", ""},
}};

// Appends the entries of one side; false when the text is malformed, empty, or names a
// lane that already has a kind.
bool add_side(KeySpec& spec, std::string_view text, std::size_t& count) {
  const std::optional<KeySpecEntries> entries = parse_key_spec(text);
  if (!entries || entries->empty()) return false;
  for (const auto& [lane, kind] : *entries) {
    std::optional<KeyKind>& slot = spec.kinds[lane.value];
    // Both sides share these slots, so a lane on the right that repeats one on the left is refused
    // too. Entries added before the refusal stay in spec, which key_spec then abandons.
    if (slot) return false;
    slot = kind;
    spec.order.push_back(lane);
  }
  count = entries->size();
  return true;
}

} // namespace

// The "7" preset has eight lanes, but its 16s is a scratch, so the result is 7.
std::size_t KeySpec::nkeys() const {
  return static_cast<std::size_t>(std::count_if(kinds.begin(), kinds.end(), [](const auto& kind) {
    return kind && counts_as_key(*kind);
  }));
}

std::optional<KeySpecEntries> parse_key_spec(std::string_view text) {
  KeySpecEntries entries;
  text = util::trim_left(text);
  while (!text.empty()) {
    const std::optional<format::bms::Key> key = format::bms::Key::from_str(text);
    // The length check must come before text[2] is read. In "16s 11a" the first pass uses 16 and
    // s, and the next one starts at "11a".
    if (!key || text.size() < 3) return std::nullopt;
    const std::optional<KeyKind> kind = key_kind_from_char(text[2]);
    if (!kind) return std::nullopt;
    const std::optional<format::Lane> lane = key->visible_lane();
    if (!lane) return std::nullopt;
    entries.emplace_back(*lane, *kind);
    text = util::trim_left(text.substr(3));
  }
  // Blank text gets here with no entries and counts as a success; add_side is what refuses it.
  return entries;
}

std::optional<std::pair<std::string_view, std::string_view>> preset_to_key_spec(
    const format::bms::Bms& bms, std::optional<std::string_view> preset) {
  std::array<bool, format::NLANES> used{};
  for (const format::Obj& obj : bms.timeline.objs) {
    if (const std::optional<format::Lane> lane = obj.data.object_lane()) used[lane->value] = true;
  }

  std::string name = preset ? util::to_ascii_lower(*preset) : std::string{};
  if (!preset || name == "bms" || name == "bme" || name == "bml") {
    const bool seven = used[8] || used[9] || used[44] || used[45];
    const bool pedal = used[7] || used[43];
    const bool couple = bms.meta.player == 2 || bms.meta.player == 3;
    // With player 3 and objects in lanes 44 and 7, this gives "14" and the next line makes it
    // "14/fp". Each name that can be built here has a row in PRESETS.
    name = couple ? (seven ? "14" : "10") : (seven ? "7" : "5");
    if (pedal) name += "/fp";
  } else if (name == "pms") {
    name = used[6] || used[7] || used[8] || used[9] ? "9-bme" : "9";
  }

  for (const Preset& row : PRESETS) {
    if (row.name == name) return std::pair{row.left, row.right};
  }
  return std::nullopt;
}

util::Result<KeySpec> key_spec(const format::bms::Bms& bms, std::optional<std::string> preset,
                               std::optional<std::string> leftkeys,
                               std::optional<std::string> rightkeys) {
  std::string left;
  std::string right;
  // Either option alone sets the preset aside. A right side without a left one leaves left empty
  // and ends in the error below.
  if (leftkeys || rightkeys) {
    left = leftkeys ? std::move(*leftkeys) : std::string{};
    right = rightkeys ? std::move(*rightkeys) : std::string{};
  } else {
    if (!preset && util::to_ascii_lower(bms.bmspath).ends_with(".pms")) preset = "pms";
    const auto texts = preset_to_key_spec(bms, preset);
    if (!texts) return util::Err{"Invalid preset name: " + preset.value_or("")};
    left = texts->first;
    right = texts->second;
  }

  KeySpec spec;
  if (left.empty()) return util::Err{"No key model is specified using -k or -K"};
  std::size_t count = 0;
  if (!add_side(spec, left, count)) return util::Err{"Invalid key spec for left hand side: " + left};
  spec.split += count;
  if (!right.empty()) {
    if (!add_side(spec, right, count)) {
      return util::Err{"Invalid key spec for right hand side: " + right};
    }
    // For two sides of six lanes, split stays 6 when player is 2; otherwise it becomes 12, and
    // each_right_lanes then visits nothing.
    if (bms.meta.player != 2) spec.split += count;
  }
  return spec;
}

} // namespace engine

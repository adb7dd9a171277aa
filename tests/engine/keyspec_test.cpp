/*
 * Checks how lane layouts are read and built. Key text is parsed into pairs of lane and kind, a
 * preset name or the lanes used by a chart yields such text for the left and right sides, and
 * key_spec turns these into an ordered list of lanes with a split between the sides. The tests
 * follow that path from single letters to the finished spec. Their charts are made in memory, with
 * lanes, player number and path as the inputs that vary.
 */
#include "engine/keyspec.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using engine::KeyKind;

// Writes lanes as decimal numbers rather than in the two-character form of the input, so the
// expected strings check the decoded value: "16s" comes back as "6s".
std::string entries_text(const engine::KeySpecEntries& entries) {
  std::string out;
  for (const auto& [lane, kind] : entries) {
    if (!out.empty()) out += ' ';
    out += std::to_string(lane.value) + engine::to_char(kind);
  }
  return out;
}

TEST(KeyKind, LettersRoundTrip) {
  for (KeyKind kind : engine::ALL_KEY_KINDS) {
    EXPECT_EQ(engine::key_kind_from_char(engine::to_char(kind)), kind) << engine::to_char(kind);
  }
  EXPECT_FALSE(engine::key_kind_from_char('A'));
  EXPECT_FALSE(engine::key_kind_from_char('\0'));
  // Scratch and pedal occupy a lane without adding to the key count, which is why nkeys() can be
  // smaller than the number of lanes.
  EXPECT_FALSE(engine::counts_as_key(KeyKind::Scratch));
  EXPECT_FALSE(engine::counts_as_key(KeyKind::FootPedal));
  EXPECT_TRUE(engine::counts_as_key(KeyKind::Button5));
}

TEST(ParseKeySpec, ReadsEntriesOrFailsWhole) {
  struct Case {
    const char* text;
    const char* expected;  // lanes and letters, or nullptr for none
  };
  // The first character, 1 or 2, picks a block of 36 lanes and the second is a base-36 digit in
  // either case: "1z" is 35, "2Z" is 36 + 35 = 71. A first character of 0 or 3 fails, as does an
  // upper-case kind. Blank text, Unicode spaces included, succeeds with no entries, but one
  // incomplete entry, as in "11a 1", fails the whole text.
  const Case cases[] = {
      {"16s 11a 12b", "6s 1a 2b"},
      {"11a12b", "1a 2b"},
      {"  \t 17p \u3000 ", "7p"},
      {"", ""},
      {" \u00a0 ", ""},
      {"1zs", "35s"},
      {"2Zs", "71s"},
      {"16S", nullptr},
      {"0Zs", nullptr},
      {"30s", nullptr},
      {"11", nullptr},
      {"11a 1", nullptr},
      {"11x", nullptr},
      {"\u00e911a", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = engine::parse_key_spec(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.text;
    } else {
      // Must stop the test here on failure, since the next line dereferences the result.
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(entries_text(*got), c.expected) << c.text;
    }
  }
}

// The objects keep a default location because the layout depends on their lanes and not on their
// times. The default path has no .pms ending, which would make key_spec choose nine keys.
format::bms::Bms chart_with(std::vector<unsigned> lanes, int player = 1, std::string path = "a.bms") {
  format::bms::Bms bms;
  bms.bmspath = std::move(path);
  bms.meta.player = player;
  bms.timeline.initbpm = format::BPM{120};
  for (unsigned lane : lanes) bms.timeline.objs.push_back({{}, format::Visible{format::Lane{lane}, std::nullopt}});
  bms.timeline.objs.push_back({{}, format::End{}});
  return bms;
}

TEST(PresetToKeySpec, ChoosesByNameAndByTheLanesInUse) {
  struct Case {
    std::vector<unsigned> lanes;
    int player;
    std::optional<std::string_view> preset;
    const char* expected_left;  // nullptr: no preset
    const char* expected_right;
  };
  const char* five = "16s 11a 12b 13a 14b 15a";
  const char* seven = "16s 11a 12b 13a 14b 15a 18b 19a";
  // Names match in any letter case, but a trailing space or an empty name gives no preset. Lane 44
  // is 36 + 8, so it asks for seven keys just as lane 8 does. Player 1 leaves the right text
  // empty, while 2 and 3 fill it. For the PMS names, a chart using lane 6 gets 18r 19e 16w 17q in
  // place of 22r 23e 24w 25q.
  const Case cases[] = {
      {{1, 2, 6}, 1, std::nullopt, five, ""},
      {{1, 2, 44}, 1, std::nullopt, seven, ""},
      {{1, 43}, 1, "BMS", "16s 11a 12b 13a 14b 15a 17p", ""},
      {{1, 9}, 3, "bme", seven, "21a 22b 23a 24b 25a 28b 29a 26s"},
      {{1, 7}, 2, "bml", "16s 11a 12b 13a 14b 15a 17p", "27p 21a 22b 23a 24b 25a 26s"},
      {{1, 8, 7}, 2, std::nullopt, "16s 11a 12b 13a 14b 15a 18b 19a 17p", "27p 21a 22b 23a 24b 25a 28b 29a 26s"},
      {{1, 5}, 1, "PMS", "11q 12w 13e 14r 15t 22r 23e 24w 25q", ""},
      {{1, 6}, 1, "pms", "11q 12w 13e 14r 15t 18r 19e 16w 17q", ""},
      {{}, 1, "5/FP", "16s 11a 12b 13a 14b 15a 17p", ""},
      {{}, 1, "9-BME", "11q 12w 13e 14r 15t 18r 19e 16w 17q", ""},
      {{}, 1, "7 ", nullptr, nullptr},
      {{}, 1, "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = engine::preset_to_key_spec(chart_with(c.lanes, c.player), c.preset);
    const std::string name = std::string(c.preset.value_or("(none)")) + " player " + std::to_string(c.player);
    if (!c.expected_left) {
      EXPECT_FALSE(got) << name;
      continue;
    }
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->first, c.expected_left) << name;
    EXPECT_EQ(got->second, c.expected_right) << name;
  }
}

// Every lane object marks its lane for the automatic choice, not only visible notes.
TEST(PresetToKeySpec, EveryLaneObjectCounts) {
  // Each of these lanes is enough to turn five keys into seven: 8 and 9 directly, 44 and 45 as 36
  // + 8 and 36 + 9. Lane 1, the chart's other lane, would leave the choice at five.
  const format::ObjData objects[] = {
      format::Invisible{format::Lane{8}, std::nullopt}, format::LNStart{format::Lane{9}, std::nullopt},
      format::LNDone{format::Lane{44}, std::nullopt},
      format::Bomb{format::Lane{45}, std::nullopt, format::Damage::InstantDeath()}};
  for (const format::ObjData& data : objects) {
    format::bms::Bms bms = chart_with({1});
    bms.timeline.objs.insert(bms.timeline.objs.begin(), {{}, data});
    const auto got = engine::preset_to_key_spec(bms, std::nullopt);
    ASSERT_TRUE(got) << data.to_str();
    EXPECT_EQ(got->first, "16s 11a 12b 13a 14b 15a 18b 19a") << data.to_str();
  }
  format::bms::Bms pedal = chart_with({1});
  pedal.timeline.objs.insert(pedal.timeline.objs.begin(), {{}, format::Bomb{format::Lane{43}, std::nullopt, format::Damage::GaugeDamage(0.1)}});
  // Lane 43 is 36 + 7, the pedal position of the second block, yet it adds 17p to the left side of
  // a one-player chart.
  EXPECT_EQ(engine::preset_to_key_spec(pedal, "bms")->first, "16s 11a 12b 13a 14b 15a 17p");
}

TEST(KeySpec, BuildsSidesFromPresetsOrTexts) {
  struct Case {
    const char* what;
    format::bms::Bms bms;
    std::optional<std::string> preset, left, right;
    std::size_t split, lanes, nkeys;
  };
  // The split is the number of lanes in the left part. Player 3 keeps all 16 lanes there, while
  // player 2 divides them 8 and 8. A left text makes even an unknown preset name harmless.
  const Case cases[] = {
      {"5 keys", chart_with({1}), std::nullopt, std::nullopt, std::nullopt, 6, 6, 5},
      {"7 keys from channel 28", chart_with({1, 44}), std::nullopt, std::nullopt, std::nullopt, 8, 8, 7},
      {"14 keys, player 3: one side", chart_with({1, 44}, 3), std::nullopt, std::nullopt, std::nullopt, 16, 16, 14},
      {"14 keys, player 2: two sides", chart_with({1, 44}, 2), std::nullopt, std::nullopt, std::nullopt, 8, 16, 14},
      {".PMS path", chart_with({1}, 1, "X/SONG.PMS"), std::nullopt, std::nullopt, std::nullopt, 9, 9, 9},
      {"preset beats the path", chart_with({1}, 1, "song.pms"), "5", std::nullopt, std::nullopt, 6, 6, 5},
      {"texts beat the preset", chart_with({1}), "nonsense", "11a 12b", std::nullopt, 2, 2, 2},
      {"empty right adds nothing", chart_with({1}, 2), std::nullopt, "11a", "", 1, 1, 1},
      {"right side with player 2", chart_with({1}, 2), std::nullopt, "16s 11a", "21a 27p", 2, 4, 2},
  };
  for (const Case& c : cases) {
    const auto got = engine::key_spec(c.bms, c.preset, c.left, c.right);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->split, c.split) << c.what;
    EXPECT_EQ(got->order.size(), c.lanes) << c.what;
    EXPECT_EQ(got->nkeys(), c.nkeys) << c.what;
    for (format::Lane lane : got->order) EXPECT_TRUE(got->kinds[lane.value]) << c.what;
    // Together with the loop above, this ties the two tables to each other: a kind set for a lane
    // outside the order, or a lane listed twice, would make the counts differ.
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(got->kinds.begin(), got->kinds.end(),
                                                     [](const auto& k) { return k.has_value(); })),
              c.lanes)
        << c.what;
  }

  const auto spec = engine::key_spec(chart_with({1}, 2), std::nullopt, "16s 11a", "21a 27p");
  std::vector<unsigned> left, right;
  EXPECT_TRUE(spec->each_left_lanes([&](format::Lane l) { left.push_back(l.value); return true; }));
  // A callback returning false ends the walk and becomes its result, so only lane 37 ("21a", 36 +
  // 1) is collected and lane 43 is not visited.
  EXPECT_FALSE(spec->each_right_lanes([&](format::Lane l) { right.push_back(l.value); return false; }));
  EXPECT_EQ(left, (std::vector<unsigned>{6, 1}));
  EXPECT_EQ(right, (std::vector<unsigned>{37}));
  EXPECT_EQ(spec->kinds[43], KeyKind::FootPedal);
}

TEST(KeySpecDeathTest, SplitBeyondOrderIsAnInternalError) {
  // A default spec has no lanes in its order, so a split of 1 already points past the end.
  engine::KeySpec spec;
  spec.split = 1;
  EXPECT_DEATH(spec.each_left_lanes([](format::Lane) { return true; }), "split <= order.size");
}

} // namespace

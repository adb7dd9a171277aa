/*
 * Tests the operations that work on a timeline as a whole: dropping unplayed lanes, summing up
 * notes and score, finding the playing time, dumping as text, and moving notes between lanes.
 * Mirror and shuffle only build a lane map, a table indexed by lane number, which map_object_lane
 * then applies to single objects. The random mode instead rewrites the timeline in place, drawing
 * maps as time goes on. The random tests seed their generator explicitly, so a failing seed can be
 * run again.
 */
#include "format/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace format;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

SoundRef snd(int key) { return SoundRef{bms::Key{key}}; }
ObjLoc at(double t) { return ObjLoc{t / 2, t / 2, t, t}; }  // 120 BPM: two seconds a measure
Obj obj(double t, ObjData data) { return Obj{at(t), std::move(data)}; }

// Puts order, kind and time of all objects into one string, so a single comparison covers the
// whole timeline and a failure prints it.
std::string texts(const Timeline& tl) {
  std::string out;
  for (const Obj& o : tl.objs) out += o.data.to_str() + "@" + short_decimal(o.loc.time) + " ";
  return out;
}

TEST(PruneUnusedLanes, TurnsUnplayedLanesIntoEffectsAndDropsDeleted) {
  // Only lanes 1 to 7 are played. The lane 8 note becomes BGM(05), while the silent LNDone on lane
  // 40 and the bomb on lane 9 become Deleted and go away together with the object that was Deleted
  // from the start. What remains keeps its order.
  Timeline tl{BPM{120},
              {obj(0, Visible{Lane{8}, snd(5)}), obj(0, Visible{Lane{1}, snd(6)}), obj(1, Deleted{}),
               obj(1, LNDone{Lane{40}, std::nullopt}), obj(2, Bomb{Lane{9}, snd(1), Damage::InstantDeath()}),
               obj(2, SetBGA{BGALayer::Layer1, std::nullopt}), obj(3, Invisible{Lane{7}, std::nullopt}),
               obj(4, End{})}};
  const std::vector<Lane> lanes = {Lane{1}, Lane{2}, Lane{3}, Lane{4}, Lane{5}, Lane{6}, Lane{7}};
  prune_unused_lanes(tl, lanes);
  EXPECT_EQ(texts(tl), "BGM(05)@0 Visible(1:01,06)@0 SetBGA(Layer1,--)@2 Invisible(1:07,--)@3 End@4 ");
}

TEST(TimelineAnalyze, SummarisesNotesAndScore) {
  struct Case {
    const char* what;
    std::vector<Obj> objs;
    TimelineInfo want;
  };
  const auto visible = [](double t) { return obj(t, Visible{Lane{1}, std::nullopt}); };
  std::vector<Obj> five;
  for (int i = 0; i < 5; ++i) five.push_back(visible(2 + i));
  // The wanted scores fit a sum of 300 * (1 + i / n) for i from 0 to n - 1, with the terms cut to
  // whole numbers: four notes give 300 + 375 + 450 + 525 = 1650. Three notes would give 1200 in
  // exact arithmetic; the 1199 pins the loss of one in a double, so reordering the formula can
  // break this row.
  const Case cases[] = {
      {"nothing", {}, {0.0, false, false, 0, 0}},
      {"one note", {visible(5)}, {0.0, false, false, 1, 300}},
      {"two notes", {visible(5), visible(6)}, {0.0, false, false, 2, 750}},
      {"three notes truncate in double", {visible(5), visible(6), visible(7)}, {0.0, false, false, 3, 1199}},
      {"four notes", {visible(5), visible(6), visible(7), visible(8)}, {0.0, false, false, 4, 1650}},
      {"five notes", five, {0.0, false, false, 5, 2100}},
      {"note just inside the first second", {visible(0.999)}, {-1.0, false, false, 1, 300}},
      {"note at exactly one second", {visible(1.0)}, {0.0, false, false, 1, 300}},
      {"note at NaN time", {obj(NaN, Visible{Lane{1}, std::nullopt})}, {0.0, false, false, 1, 300}},
      {"early invisible, done and bomb do not count",
       {obj(0, Invisible{Lane{1}, std::nullopt}), obj(0, LNDone{Lane{2}, std::nullopt}),
        obj(0, Bomb{Lane{3}, std::nullopt, Damage::GaugeDamage(0.5)})},
       {0.0, false, false, 0, 0}},
      {"long note start counts once",
       {obj(0.5, LNStart{Lane{1}, std::nullopt}), obj(3, LNDone{Lane{1}, std::nullopt}),
        obj(4, SetBPM{BPM{90}})},
       {-1.0, true, true, 1, 300}},
  };
  for (const Case& c : cases) {
    // originoffset drops to -1 when a visible note or long note start comes before one second:
    // 0.999 does it, 1.0 does not. A NaN time fails that comparison and leaves 0. Invisible notes,
    // long note ends and bombs neither move the origin nor count as notes.
    const TimelineInfo got = Timeline{BPM{120}, c.objs}.analyze();
    EXPECT_EQ(got, c.want) << c.what << ": nnotes " << got.nnotes << " maxscore " << got.maxscore
                           << " originoffset " << got.originoffset;
  }
}

// For a count of notes n sharing no factor with 300, no term lands on a whole number, so
// each truncates exactly and the sum is 300 n + 299 (n - 1) / 2: it passes the largest
// 32-bit value between 4,770,001 and 4,780,001 notes, and stays there.
TEST(MaxScore, KeepsToTheLargest32BitValue) {
  constexpr std::int32_t LARGEST = std::numeric_limits<std::int32_t>::max();
  // At 4,780,001 notes the sum would be 1,434,000,300 + 714,610,000 = 2,148,610,300, above
  // 2,147,483,647, so the result has to be held there rather than wrap round to a negative score.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0},
      {7, 300 * 7 + 299 * 6 / 2},
      {4'770'001, 2'144'115'300},
      {4'780'001, LARGEST},
      {LARGEST, LARGEST},
  };
  for (const auto& [nnotes, want] : cases) EXPECT_EQ(max_score(nnotes), want) << nnotes << " notes";
}

TEST(TimelineDuration, LastsUntilEndOrTheLastSoundOrAStoppingBpm) {
  struct Case {
    const char* what;
    std::vector<Obj> objs;
    double originoffset;
    double want;
  };
  // Every sound is 5.2 seconds long except 02, which is silent.
  const auto length = [](SoundRef s) { return s.key.value == 2 ? 0.0 : 5.2; };
  const Obj end90 = obj(90, End{});
  // In the first row the sound at 90 lasts until 95.2, later than End. BPM 0 ends play at 30 even
  // though the sound from 28 would ring until 33.2. A negative BPM ends play once the position is
  // back at the origin: from position 10 at -120 BPM that takes 10 measures of 2 s, so 20 + 20 =
  // 40, and an origin of -1 adds one measure, giving 42. At -240 BPM a measure takes 1 s, hence
  // 30.
  const Case cases[] = {
      {"sound rings past the end", {obj(88, Visible{Lane{1}, snd(1)}), obj(90, BGM{snd(3)}), end90}, 0.0, 95.2},
      {"end after the sounds", {obj(88, LNStart{Lane{1}, snd(1)}), obj(100, End{})}, 0.0, 100.0},
      {"invisible, done and bomb sounds are ignored",
       {obj(88, Invisible{Lane{1}, snd(1)}), obj(89, LNDone{Lane{1}, snd(1)}), obj(89, Bomb{Lane{2}, snd(1), Damage::InstantDeath()}), end90},
       0.0, 90.0},
      {"BPM 0 stops at once", {obj(28, BGM{snd(1)}), obj(30, SetBPM{BPM{0}}), obj(31, BGM{snd(1)}), end90}, 0.0, 30.0},
      {"negative BPM scrolls back to the origin", {Obj{{10, 10, 20, 20}, SetBPM{BPM{-120}}}, end90}, 0.0, 40.0},
      {"negative BPM with an earlier origin", {Obj{{10, 10, 20, 20}, SetBPM{BPM{-120}}}, end90}, -1.0, 42.0},
      {"negative BPM before a long sound", {obj(19, BGM{snd(1)}), Obj{{10, 10, 20, 20}, SetBPM{BPM{-240}}}, end90}, 0.0, 30.0},
      {"silent sound", {obj(95, BGM{snd(2)}), end90}, 0.0, 95.0},
  };
  for (const Case& c : cases) {
    const double got = Timeline{BPM{120}, c.objs}.duration(c.originoffset, length);
    EXPECT_NEAR(got, c.want, 1e-9) << c.what;
  }
}

TEST(TimelineDump, PrintsHeaderAndOneFixedWidthLinePerObject) {
  // The initial BPM is not an object, so the dump shows it as a first SetBPM line with stars in
  // place of a location.
  const Timeline empty{BPM{130}, {obj(3.692307, End{})}};
  EXPECT_EQ(empty.dump_text(),
            "********  ********  ********  ********  SetBPM(130)\n"
            "   1.846     1.846     3.692     3.692  End\n");
  // Columns are at least 8 wide with two spaces between them. Longer numbers such as 1e9 push the
  // rest of the line to the right rather than lose digits.
  const Timeline one{BPM{155.5}, {Obj{{1, 1, 2, 2}, Visible{Lane{1}, snd(1)}}, Obj{{12345.5, -1, NaN, 1e9}, End{}}}};
  EXPECT_EQ(one.dump_text(),
            "********  ********  ********  ********  SetBPM(155.5)\n"
            "   1.000     1.000     2.000     2.000  Visible(1:01,01)\n"
            "12345.500    -1.000       NaN  1000000000.000  End\n");
}

TEST(TimelineDeathTest, DurationNeedsEndAndNoPositiveOrigin) {
  const auto none = [](SoundRef) { return 0.0; };
  const Timeline no_end{BPM{120}, {obj(1, MeasureBar{})}};
  const Timeline end_only{BPM{120}, {obj(1, End{})}};
  // A timeline without End has no defined length, and an origin after zero is refused as well;
  // both end the process.
  EXPECT_DEATH((void)no_end.duration(0.0, none), "is_end");
  EXPECT_DEATH((void)end_only.duration(0.5, none), "originoffset <= 0.0");
}

// ---- lane maps ----

constexpr std::array<unsigned, 7> SEVEN_KEYS = {1, 2, 3, 4, 5, 8, 9};

std::vector<Lane> lanes_of(std::initializer_list<unsigned> values) {
  std::vector<Lane> out;
  for (unsigned v : values) out.push_back(Lane{v});
  return out;
}

TEST(LaneMaps, MirrorReversesTheGroupAndKeepsTheRest) {
  // Lanes pair up by their place in the list, first with last, not by number: 1 with 9, 2 with 8,
  // 3 with 5, and 4 with itself. Lanes 6 and 7 are not listed and stay put.
  const LaneMap map = mirror_lane_map(lanes_of({1, 2, 3, 4, 5, 8, 9}));
  const std::map<unsigned, unsigned> want = {{1, 9}, {2, 8}, {3, 5}, {4, 4}, {5, 3}, {8, 2}, {9, 1}};
  for (unsigned i = 0; i < NLANES; ++i) {
    const auto w = want.find(i);
    EXPECT_EQ(map[i].value, w == want.end() ? i : w->second) << "lane " << i;
  }
  // A group of one lane or of none has nothing to swap, so the result is the identity.
  EXPECT_EQ(mirror_lane_map(lanes_of({6})), identity_lane_map());
  EXPECT_EQ(mirror_lane_map({}), identity_lane_map());
}

TEST(LaneMaps, MapObjectLaneMovesOnlyLaneObjects) {
  LaneMap map = identity_lane_map();
  map[1] = Lane{9};
  // Lane 1 goes to 9, and the sound and location must come through untouched, for a bomb as much
  // as for a note.
  const ObjData moved[] = {Visible{Lane{1}, snd(1)}, Invisible{Lane{1}, std::nullopt}, LNStart{Lane{1}, snd(2)},
                           LNDone{Lane{1}, snd(2)}, Bomb{Lane{1}, snd(0), Damage::GaugeDamage(0.25)}};
  for (const ObjData& data : moved) {
    Obj o = obj(3, data);
    map_object_lane(o, map);
    EXPECT_EQ(o.data.object_lane(), Lane{9}) << data.to_str();
    EXPECT_EQ(o.data.sounds(), data.sounds()) << data.to_str();
    EXPECT_EQ(o.loc, at(3)) << data.to_str();
  }
  const ObjData fixed[] = {BGM{snd(1)}, SetBGA{BGALayer::PoorBGA, std::nullopt}, SetBPM{BPM{1}},
                           Stop{Duration::Seconds(1)}, StopEnd{}, MeasureBar{}, SetMeasureFactor{0.5}, End{}};
  for (const ObjData& data : fixed) {
    Obj o = obj(3, data);
    map_object_lane(o, map);
    EXPECT_EQ(o.data, data) << data.to_str();
  }
}

// Lanes outside the group must map to themselves. For the group, the set of targets must equal the
// group: as long as the group lists no lane twice, two lanes sharing a target would leave the set
// too small, so this also rules out collisions.
bool is_permutation_of_group(const LaneMap& map, const std::vector<Lane>& group) {
  std::set<unsigned> targets;
  for (unsigned i = 0; i < NLANES; ++i) {
    const bool grouped = std::find(group.begin(), group.end(), Lane{i}) != group.end();
    if (!grouped && map[i].value != i) return false;
    if (grouped) targets.insert(map[i].value);
  }
  std::set<unsigned> want;
  for (Lane l : group) want.insert(l.value);
  return targets == want;
}

TEST(LaneMaps, ShuffleDrawsOnePermutationFromTheGenerator) {
  const std::vector<Lane> group = lanes_of({6, 1, 2, 3, 4, 5, 8, 9, 7});
  std::set<std::vector<unsigned>> seen;
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    // Two generators with the same seed must lead to the same map, so a shuffle can be repeated
    // from its seed alone.
    util::IsaacRng a(std::array<std::uint32_t, 1>{seed}), b(std::array<std::uint32_t, 1>{seed});
    const LaneMap map = shuffle_lane_map(group, a);
    EXPECT_EQ(map, shuffle_lane_map(group, b)) << "seed " << seed;
    EXPECT_TRUE(is_permutation_of_group(map, group)) << "seed " << seed;
    std::vector<unsigned> targets;
    for (Lane l : group) targets.push_back(map[l.value].value);
    seen.insert(targets);
  }
  // Nine lanes have 362,880 orders, so 20 seeds should rarely agree. The bound leaves room for a
  // few repeats but catches a shuffle that ignores the generator.
  EXPECT_GT(seen.size(), 15u);
}

// Notes on every group lane at each of many times, with a long note on lane 3 from t=2 to
// t=9 and one on lane 40 (outside the group) over the whole chart.
Timeline random_chart() {
  Timeline tl{BPM{120}, {}};
  tl.objs.push_back(obj(0, LNStart{Lane{40}, snd(7)}));
  for (int t = 1; t <= 12; ++t) {
    for (unsigned lane : SEVEN_KEYS) {
      if (lane == 3 && t == 2) {
        tl.objs.push_back(obj(t, LNStart{Lane{3}, snd(3)}));
      } else if (lane == 3 && t == 9) {
        tl.objs.push_back(obj(t, LNDone{Lane{3}, snd(3)}));
      } else if (lane == 3 && t > 2 && t < 9) {
        // These share the lane of the long note while it is held, so they show whether notes
        // inside it move along with it.
        tl.objs.push_back(obj(t, Invisible{Lane{3}, snd(4)}));
      } else {
        tl.objs.push_back(obj(t, Visible{Lane{lane}, snd(static_cast<int>(lane))}));
      }
    }
    tl.objs.push_back(obj(t, BGM{snd(99)}));
  }
  tl.objs.push_back(obj(13, LNDone{Lane{40}, snd(7)}));
  tl.objs.push_back(obj(14, End{}));
  return tl;
}

TEST(LaneMaps, RandomPermutesAtEveryTimeButKeepsLongNotesWhole) {
  const std::vector<Lane> group = lanes_of({1, 2, 3, 4, 5, 8, 9});
  std::set<std::string> layouts;
  for (std::uint32_t seed = 0; seed < 10; ++seed) {
    // A fresh chart for each seed, because map_random_lanes changes the timeline it is given.
    Timeline tl = random_chart();
    util::IsaacRng rng(std::array<std::uint32_t, 1>{seed});
    map_random_lanes(tl, group, rng);

    // The lane where the long note's start ended up. Once lane 40 is skipped, the chart has
    // invisible notes and a long note end only on lane 3, so all of them must be found on this
    // lane.
    std::optional<Lane> held;
    std::map<double, std::set<unsigned>> lanes_at;
    for (const Obj& o : tl.objs) {
      const auto lane = o.data.object_lane();
      if (!lane) continue;
      if (lane->value == 40) continue;  // outside the group: never moves
      EXPECT_TRUE(std::find(group.begin(), group.end(), *lane) != group.end()) << "seed " << seed;
      // insert reports false when the lane is already taken at that time, which would mean that
      // two notes were laid on top of each other.
      EXPECT_TRUE(lanes_at[o.loc.time].insert(lane->value).second)
          << "seed " << seed << ": two objects on lane " << lane->value << " at " << o.loc.time;
      if (o.data.is_lnstart()) held = lane;
      if (o.data.is_invisible() || o.data.is_lndone()) {
        EXPECT_EQ(lane, held) << "seed " << seed;
      }
    }
    EXPECT_EQ(tl.objs.front().data.object_lane(), Lane{40});
    // Second from the end, just before End, is the close of the long note on lane 40; it must
    // still match its start at the front.
    EXPECT_EQ(tl.objs[tl.objs.size() - 2].data.object_lane(), Lane{40});
    std::string layout;
    for (const Obj& o : tl.objs) {
      if (const auto lane = o.data.object_lane()) layout += std::to_string(lane->value) + ",";
    }
    layouts.insert(layout);
  }
  // At least nine of the ten seeds must give different layouts.
  EXPECT_GT(layouts.size(), 8u);
}

TEST(LaneMaps, RandomSharesOneMapAtEqualTimesAndSkipsNaN) {
  // NaN equals no time, not even itself, so a plain test for a changed time would draw a new map
  // at each of the two NaN objects. Eight seeds give the two possible maps a chance to differ if
  // that happened.
  Timeline tl{BPM{120},
              {obj(1, Visible{Lane{1}, snd(1)}), obj(1, Visible{Lane{2}, snd(2)}), obj(NaN, Visible{Lane{1}, snd(3)}),
               obj(NaN, Visible{Lane{2}, snd(4)}), obj(5, End{})}};
  const std::vector<Lane> group = lanes_of({1, 2});
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    Timeline copy = tl;
    util::IsaacRng rng(std::array<std::uint32_t, 1>{seed});
    map_random_lanes(copy, group, rng);
    // The NaN-time objects use the map of time 1, so lanes 1 and 2 swap together or not at all.
    EXPECT_EQ(copy.objs[0].data.object_lane(), copy.objs[2].data.object_lane()) << "seed " << seed;
    EXPECT_EQ(copy.objs[1].data.object_lane(), copy.objs[3].data.object_lane()) << "seed " << seed;
    // Lanes 1 and 2 must never fall together, whichever map was drawn.
    EXPECT_NE(copy.objs[0].data.object_lane(), copy.objs[1].data.object_lane()) << "seed " << seed;
  }
}

TEST(LaneMapsDeathTest, RandomNeedsASanitizedTimeline) {
  // The second start comes while the long note on lane 1 is still open. The random mode relies on
  // starts and ends alternating in a lane, and it ends the process when they do not.
  Timeline tl{BPM{120}, {obj(1, LNStart{Lane{1}, std::nullopt}), obj(2, LNStart{Lane{1}, std::nullopt}), obj(3, End{})}};
  util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
  EXPECT_DEATH(map_random_lanes(tl, lanes_of({1, 2}), rng), "non-sanitized timeline");
}

} // namespace

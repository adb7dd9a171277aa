/*
 * Exercises the lane modifiers, speed marks, beep and player with small inputs whose results can
 * be worked out by hand. The plain tests call free functions and need no SDL. The Player tests
 * build a player through the fixture's load(), set its public fields, call one method and read the
 * fields back, so no frame is run here. Sound tests also ask SDL_mixer itself, whose channels are
 * global to the process; they count on the fixture opening it afresh with 8 channels for each
 * test.
 */
#include "engine/player.hpp"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ext/sdl_mixer.hpp"
#include "player_fixture.hpp"

namespace {

using engine::Grade;
using engine::testing_support::PlayerTest;

using ui::Modf;

// One note per played lane at each of 12 times, its sound naming the lane it started on.
format::bms::Bms chart(const std::vector<unsigned>& lanes) {
  format::bms::Bms bms;
  bms.meta.player = 2;
  // At 120 BPM a measure of four beats lasts 2 seconds, so the note at t seconds stands at t / 2
  // measures: t = 3 gives position 1.5. The positions and times below are written by hand and must
  // keep this ratio.
  bms.timeline.initbpm = format::BPM{120};
  for (int t = 1; t <= 12; ++t) {
    for (unsigned lane : lanes) {
      // The sound key is a label that stays with the note when its lane changes, which is how
      // targets() learns where the note came from.
      const format::SoundRef sound{format::bms::Key{static_cast<int>(lane)}};
      bms.timeline.objs.push_back({{t / 2.0, t / 2.0, double(t), double(t)}, format::Visible{format::Lane{lane}, sound}});
    }
  }
  // Measure 7 at 14 seconds lies behind the last notes, at measure 6 and 12 seconds.
  bms.timeline.objs.push_back({{7, 7, 14, 14}, format::End{}});
  return bms;
}

// The lanes to which the objects of each lane went, over several seeds.
std::map<unsigned, std::set<unsigned>> targets(const char* left, const char* right, Modf modf, std::size_t begin,
                                               std::size_t end) {
  const std::vector<unsigned> lanes = {6, 1, 2, 7, 37, 38};
  std::map<unsigned, std::set<unsigned>> out;
  // The seeds are fixed, so the result is the same in each run. Two dozen are enough for the
  // expected sets to fill up: a single shuffle could leave a lane in place and show only one of
  // its targets.
  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    format::bms::Bms bms = chart(lanes);
    const auto keyspec = engine::key_spec(bms, std::nullopt, left, right);
    EXPECT_TRUE(keyspec) << keyspec.error();
    util::IsaacRng rng(std::array<std::uint32_t, 1>{seed});
    engine::apply_modf(bms, modf, rng, *keyspec, begin, end);
    for (const format::Obj& o : bms.timeline.objs) {
      // The end object has no lane and is passed over before its sounds are asked for. For a note,
      // the key is the old lane and the inserted value the new one.
      if (const auto lane = o.data.object_lane()) out[unsigned(o.data.sounds()[0].key.value)].insert(lane->value);
    }
  }
  return out;
}

// Sets are compared for equality, so a lane that strays outside its group fails, and so does one
// that never reaches a target it should. The range from begin up to but not including end counts
// positions in the left specification followed by the right: 0 to 4 is lanes 6, 1, 2, 7 and 4 to 6
// is lanes 37, 38.
TEST(ApplyModf, PermutesTheChosenGroupOnly) {
  using Targets = std::map<unsigned, std::set<unsigned>>;
  const Targets still = {{6, {6}}, {1, {1}}, {2, {2}}, {7, {7}}, {37, {37}}, {38, {38}}};
  // What the plain modifiers may mix, and what the "ex" ones may: the latter take in the scratch
  // and pedal lanes 6 and 7 as well.
  const std::set<unsigned> keys = {1, 2}, side = {6, 1, 2, 7};
  struct Case {
    const char* what;
    const char* left;
    Modf modf;
    std::size_t begin, end;
    Targets want;
  };
  // Where the range holds just "16s 17p", mirroring finds no ordinary key to move, so the lanes
  // stay as they were. The empty range uses the modifier with the widest reach, to show that the
  // range alone holds it back.
  const Case cases[] = {
      {"mirror", "16s 11a 12b 17p", Modf::MirrorModf, 0, 4,
       {{6, {6}}, {1, {2}}, {2, {1}}, {7, {7}}, {37, {37}}, {38, {38}}}},
      {"mirror, right side", "16s 11a 12b 17p", Modf::MirrorModf, 4, 6,
       {{6, {6}}, {1, {1}}, {2, {2}}, {7, {7}}, {37, {38}}, {38, {37}}}},
      {"shuffle", "16s 11a 12b 17p", Modf::ShuffleModf, 0, 4,
       {{6, {6}}, {1, keys}, {2, keys}, {7, {7}}, {37, {37}}, {38, {38}}}},
      {"shuffle ex", "16s 11a 12b 17p", Modf::ShuffleExModf, 0, 4,
       {{6, side}, {1, side}, {2, side}, {7, side}, {37, {37}}, {38, {38}}}},
      {"random", "16s 11a 12b 17p", Modf::RandomModf, 0, 4,
       {{6, {6}}, {1, keys}, {2, keys}, {7, {7}}, {37, {37}}, {38, {38}}}},
      {"random ex", "16s 11a 12b 17p", Modf::RandomExModf, 0, 4,
       {{6, side}, {1, side}, {2, side}, {7, side}, {37, {37}}, {38, {38}}}},
      {"mirror of scratch and pedal only", "16s 17p 11a 12b", Modf::MirrorModf, 0, 2, still},
      {"empty range", "16s 11a 12b 17p", Modf::RandomExModf, 2, 2, still},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(targets(c.left, "21a 22b", c.modf, c.begin, c.end), c.want) << c.what;
  }
}


// The directions are easy to confuse: next_speed_mark gives the lower neighbour and
// previous_speed_mark the higher one.
TEST(SpeedMarks, StepToTheNeighbouringMark) {
  struct Case {
    double from;
    std::optional<double> lower, higher;
  };
  // A speed between marks goes to the nearest on either side, 1.25 to 1.2 or 1.5. One outside the
  // table, such as 150 or 0.05, has no neighbour in either direction, not even the mark at the
  // near end.
  const Case cases[] = {
      {1.0, 0.8, 1.2},  {1.25, 1.2, 1.5}, {99.0, 60.0, std::nullopt}, {0.1, std::nullopt, 0.2},
      {150.0, std::nullopt, std::nullopt}, {0.05, std::nullopt, std::nullopt},
      {1.0005, 0.8, 1.2},  // within 0.001 of a mark counts as the mark
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::next_speed_mark(c.from), c.lower) << c.from;
    EXPECT_EQ(engine::previous_speed_mark(c.from), c.higher) << c.from;
  }
}

TEST(SpeedMarks, StepsVisitEveryMarkBothWays) {
  const std::vector<double> marks = {0.1, 0.2, 0.4, 0.6, 0.8, 1.0,  1.2,  1.5,  2.0,  2.5,  3.0,  3.5, 4.0,
                                     4.5, 5.0, 5.5, 6.0, 7.0, 8.0, 10.0, 15.0, 25.0, 40.0, 60.0, 99.0};
  // Each walk starts at one end of the table and stops when there is no further mark. The downward
  // one inserts at the front, so both lists come out ascending and compare with the same table.
  std::vector<double> up = {0.1}, down = {99.0};
  while (const auto s = engine::previous_speed_mark(up.back())) up.push_back(*s);
  while (const auto s = engine::next_speed_mark(down.front())) down.insert(down.begin(), *s);
  EXPECT_EQ(up, marks);
  EXPECT_EQ(down, marks);
}

TEST(InitialBgaState, OnlyThePoorImage) {
  const auto bga = engine::initial_bga_state();
  EXPECT_FALSE(bga[0] || bga[1] || bga[2]);
  // Stops the test here when the entry is empty, since the next line dereferences it.
  ASSERT_TRUE(bga[3]);
  EXPECT_EQ(bga[3]->key.value, 0);
}

// Within the tests below, the bare name Player means this fixture; the object under test has to be
// written engine::Player.
class Player : public PlayerTest {};

// The sampled points fit (i % 28 - 14) * min(2000, (12000 - i)² / 50000) in whole numbers. At i =
// 2000 the square gives exactly 2000 and 2000 % 28 is 12, hence -2 * 2000 = -4000; from there on
// the envelope falls. At i = 11999 it is 1 / 50000, which truncates to 0.
TEST_F(Player, BeepIsASawtoothWithAFallingEnvelope) {
  const engine::SharedChunk beep = engine::create_beep();
  ASSERT_TRUE(beep);
  // 12000 frames of four bytes, two 16-bit samples each.
  ASSERT_EQ(beep->alen, 48000u);
  EXPECT_EQ(beep->volume, 128);
  // Puts the four bytes of frame i together with the lowest first, as one signed 32-bit number,
  // whatever the byte order of the host.
  auto word = [&](std::size_t i) {
    std::uint32_t w = 0;
    for (int b = 3; b >= 0; --b) w = (w << 8) | beep->abuf[4 * i + b];
    return static_cast<std::int32_t>(w);
  };
  EXPECT_EQ(word(0), -28000);
  EXPECT_EQ(word(2000), -4000);
  EXPECT_EQ(word(27), 13 * 2000);
  EXPECT_EQ(word(11999), 0);
  EXPECT_EQ(word(11000), (11000 % 28 - 14) * (1000 * 1000 / 50000));
}

TEST_F(Player, ConstructionStartsAtTheOriginWithTheTableValues) {
  // A note before 1 s moves the origin one measure before the chart.
  engine::Player& p = load("#BPM 120\n#PLAYLEVEL 3\n#00011:0100\n#00101:02\n");
  EXPECT_EQ(p.infos.originoffset, -1.0);
  EXPECT_EQ(p.origin.index, 0u);
  EXPECT_EQ(p.origin.loc.vpos, -1.0);
  // One measure before the chart at 120 BPM is 2 seconds.
  EXPECT_EQ(p.origin.loc.time, -2.0);
  EXPECT_EQ(p.cur.loc, p.origin.loc);
  EXPECT_EQ(p.checked.loc, p.origin.loc);
  // The clock reads the fixture's start_ of 1000, so a player that took its origin as 0 would fail
  // here.
  EXPECT_EQ(p.now, 1000u);
  EXPECT_EQ(p.origintime, 1000u);
  EXPECT_EQ(p.gradefactor, 1.0);
  EXPECT_EQ(p.bpm.value, 120.0);
  EXPECT_EQ(p.playspeed, 1.0);
  // One flag per object, by the same index as the timeline's objects.
  EXPECT_EQ(p.nograding.size(), p.timeline->objs.size());
  // 36 * 36, one entry for each two-character slot number.
  EXPECT_EQ(p.sndlastch.size(), 1296u);
  // Half of 512, the ceiling that the grade test below runs into.
  EXPECT_EQ(p.gauge, 256);
  EXPECT_EQ(p.survival, 150);
  EXPECT_EQ(p.bga, engine::initial_bga_state());
  // 64 channels more than the mixer's 8.
  EXPECT_EQ(Mix_AllocateChannels(-1), 72);
  EXPECT_EQ(p.lastchsnd.size(), 72u);
}

// The note is in measure 1, 2 seconds in, so the origin is not moved back. The index points at an
// object, but the origin's own position stays at the offset and does not jump to that object.
TEST_F(Player, OriginIsTheFirstObjectAtOrAfterTheOffset) {
  engine::Player& p = load("#BPM 120\n#00111:01\n");
  EXPECT_EQ(p.infos.originoffset, 0.0);
  const auto& objs = p.timeline->objs;
  ASSERT_LT(p.origin.index, objs.size());
  EXPECT_GE(objs[p.origin.index].loc.vpos, 0.0);
  EXPECT_EQ(p.origin.loc.vpos, 0.0);
  EXPECT_EQ(p.origin.loc.time, 0.0);
}

TEST_F(Player, RankSetsTheGradeFactor) {
  // The factor is 1.5 - 0.25 * rank, held at 0.25 from rank 5 on, while negative ranks go on
  // growing: -2 gives 2.0. A chart without the header gets 1.0, what the formula gives for rank 2.
  const std::pair<const char*, double> cases[] = {
      {"", 1.0},          {"#RANK 0\n", 1.5}, {"#RANK 1\n", 1.25}, {"#RANK 3\n", 0.75},
      {"#RANK 4\n", 0.5}, {"#RANK 5\n", 0.25}, {"#RANK 9\n", 0.25}, {"#RANK -2\n", 2.0},
  };
  for (const auto& [header, factor] : cases) {
    EXPECT_EQ(load(header).gradefactor, factor) << header;
    // load() builds the new player before it replaces the old one; without this, two would exist
    // at once over the same mixer.
    player_.reset();
  }
}

TEST_F(Player, GradesMoveScoreComboAndGauge) {
  engine::Player& p = load("");
  // An empty chart counts no notes, and the score bonus is a share of this number, so it is set by
  // hand.
  p.infos.nnotes = 100;
  struct Step {
    Grade grade;
    double fraction;
    std::optional<format::Damage> damage;
    unsigned combo_before;
    std::int32_t gauge_before;
    std::uint32_t score_gain;
    unsigned combo_after;
    std::int32_t gauge_after;
  };
  // The score gain is fraction * 300 * (1 + combo before / notes), truncated: 0.5 * 300 * 1.07 =
  // 160.5 gives 160. The gauge gains 3 for COOL or 2 for GREAT plus the combo bonus, up to 512.
  // The last step takes 0.05 * 512 = 25.6, truncated to 25, and so leaves the gauge at -15.
  const Step steps[] = {
      {Grade::COOL, 1.0, {}, 0, 256, 300, 1, 259},
      {Grade::GREAT, 1.0, {}, 49, 256, 447, 50, 258},  // the bonus is of the combo before the hit
      {Grade::GREAT, 1.0, {}, 50, 256, 450, 51, 259},  // 2 and a bonus of 50 div 50
      {Grade::COOL, 1.0, {}, 99, 256, 597, 100, 260},
      {Grade::COOL, 1.0, {}, 120, 256, 660, 121, 261}, // the bonus stops growing at 2
      {Grade::COOL, 0.5, {}, 0, 510, 150, 1, 512},
      {Grade::GOOD, 1.0, {}, 7, 100, 321, 7, 100},
      {Grade::BAD, 0.5, engine::BAD_DAMAGE, 7, 100, 160, 0, 85},
      {Grade::MISS, 0.0, engine::MISS_DAMAGE, 7, 100, 0, 0, 70},
      {Grade::MISS, 0.0, format::Damage::GaugeDamage(0.05), 0, 10, 0, 0, -15},
  };
  for (const Step& s : steps) {
    p.lastcombo = s.combo_before;
    p.gauge = s.gauge_before;
    p.score = 1000;
    p.now = 4242;
    const std::array<unsigned, 5> counts = p.gradecounts;
    // Stays true even when the gauge drops below zero; instant death is what gives false, as the
    // next test shows.
    EXPECT_TRUE(p.update_grade(s.grade, s.fraction, s.damage));
    EXPECT_EQ(p.score, 1000 + s.score_gain) << int(s.grade) << " at combo " << s.combo_before;
    EXPECT_EQ(p.lastcombo, s.combo_after);
    EXPECT_EQ(p.gauge, s.gauge_after) << int(s.grade) << " at combo " << s.combo_before;
    EXPECT_EQ(p.gradecounts[std::size_t(s.grade)], counts[std::size_t(s.grade)] + 1);
    EXPECT_EQ(p.lastgrade, std::pair(s.grade, std::uint32_t{4242}));
  }
  // The best combo keeps the peak of 121, although later steps reset the current one.
  EXPECT_EQ(p.bestcombo, 121u);
}

TEST_F(Player, InstantDeathEmptiesTheGaugeAndSaysSo) {
  engine::Player& p = load("");
  // A gauge already below zero is not raised to 0 by instant death.
  for (auto [before, after] : {std::pair{100, 0}, std::pair{-5, -5}}) {
    p.gauge = before;
    EXPECT_FALSE(p.update_grade_from_damage(format::Damage::InstantDeath()));
    EXPECT_EQ(p.gauge, after);
  }
  EXPECT_EQ(p.gradecounts[std::size_t(Grade::MISS)], 2u);
}

TEST_F(Player, ScoreStaysAtItsLargestValue) {
  engine::Player& p = load("");
  p.infos.nnotes = 1;
  p.lastcombo = 1;
  // 255 below the largest 32-bit value, so a plain unsigned addition of 600 would wrap round to a
  // tiny score.
  p.score = 0xFFFFFF00u;
  p.update_grade(Grade::COOL, 1.0, std::nullopt);  // would add 600
  EXPECT_EQ(p.score, 0xFFFFFFFFu);
  p.update_grade(Grade::COOL, 1.0, std::nullopt);
  EXPECT_EQ(p.score, 0xFFFFFFFFu);
}

TEST_F(Player, NoNotesNoScore) {
  engine::Player& p = load("");
  EXPECT_EQ(p.infos.nnotes, 0);
  p.update_grade(Grade::COOL, 1.0, std::nullopt);
  EXPECT_EQ(p.score, 0u);
  // The hit still counts towards the combo.
  EXPECT_EQ(p.lastcombo, 1u);
}

TEST_F(Player, DistancesToGrades) {
  engine::Player& p = load("");
  p.infos.nnotes = 1;
  struct Case {
    double d;
    Grade grade;
    std::int32_t gauge_change;
    std::uint32_t score;
  };
  // The fraction is 1 - |d| / 0.144, so early and late count alike: -0.047 gives 202 points. Each
  // limit belongs to the worse grade, 0.0144 being GREAT already and 0.144 a MISS. NaN compares
  // false with everything and has to end as a MISS too.
  const Case cases[] = {
      {0.0, Grade::COOL, 3, 300},
      {-0.01, Grade::COOL, 3, static_cast<std::uint32_t>((1 - 0.01 / 0.144) * 300)},
      {0.0144, Grade::GREAT, 2, static_cast<std::uint32_t>((1 - 0.0144 / 0.144) * 300)},
      {-0.047, Grade::GREAT, 2, static_cast<std::uint32_t>((1 - 0.047 / 0.144) * 300)},
      {0.048, Grade::GOOD, 0, static_cast<std::uint32_t>((1 - 0.048 / 0.144) * 300)},
      {0.084, Grade::BAD, -15, static_cast<std::uint32_t>((1 - 0.084 / 0.144) * 300)},
      {-0.1439, Grade::BAD, -15, 0},
      {0.144, Grade::MISS, -30, 0},
      {-5.0, Grade::MISS, -30, 0},
      {std::nan(""), Grade::MISS, -30, 0},
  };
  for (const Case& c : cases) {
    // A combo of 0 keeps the bonus out of both score and gauge, and 256 leaves room for changes
    // both ways.
    p.lastcombo = 0;
    p.score = 0;
    p.gauge = 256;
    EXPECT_TRUE(p.update_grade_from_distance(c.d));
    EXPECT_EQ(p.lastgrade->first, c.grade) << c.d;
    EXPECT_EQ(p.gauge - 256, c.gauge_change) << c.d;
    EXPECT_EQ(p.score, c.score) << c.d;
  }
}

TEST_F(Player, KeyPressedByKeysOrAxis) {
  engine::Player& p = load("");
  const format::Lane lane{3};
  EXPECT_FALSE(p.key_pressed(lane));
  // A count, not a flag, because several keys can hold the same lane.
  p.keymultiplicity[3] = 2;
  EXPECT_TRUE(p.key_pressed(lane));
  p.keymultiplicity[3] = 0;
  p.joystate[3] = engine::InputState::Negative;
  EXPECT_TRUE(p.key_pressed(lane));
  EXPECT_EQ(p.nominal_playspeed(), 1.0);
  // A target speed, once set, takes the place of the current play speed.
  p.targetspeed = 2.5;
  EXPECT_EQ(p.nominal_playspeed(), 2.5);
}

TEST_F(Player, SoundsReuseTheirChannelAndCutThemselves) {
  engine::Player& p = load("");
  const format::SoundRef a{{1}}, b{{2}}, none{{0}}, empty{{40}};

  p.play_sound(a, false);
  ASSERT_TRUE(p.sndlastch[1]);
  const int ch = static_cast<int>(*p.sndlastch[1]);
  EXPECT_GE(ch, 1);  // never the beep's channel
  EXPECT_EQ(p.lastchsnd[std::size_t(ch)], a);
  // A volume of -1 asks for the channel's volume without changing it.
  EXPECT_EQ(Mix_Volume(ch, -1), 128);
  EXPECT_EQ(Mix_GroupNewer(0), ch);

  // Again: the same channel, the first instance cut.
  p.play_sound(a, false);
  EXPECT_EQ(p.sndlastch[1], unsigned(ch));
  EXPECT_EQ(ext::num_playing(std::nullopt), 1);

  // As background music: volume 96, group 1.
  p.play_sound(b, true);
  const int bch = static_cast<int>(*p.sndlastch[2]);
  EXPECT_NE(bch, ch);
  EXPECT_EQ(Mix_Volume(bch, -1), 96);
  EXPECT_EQ(Mix_GroupNewer(1), bch);
  EXPECT_EQ(ext::num_playing(std::nullopt), 2);

  // A sound whose channel went to another one starts on a free channel.
  Mix_HaltChannel(ch);
  p.play_sound(b, false);  // b moves back to its own channel; nothing changes for a
  Mix_HaltChannel(bch);
  p.play_sound(format::SoundRef{{3}}, false);  // takes the first free channel: a's
  EXPECT_EQ(p.sndlastch[3], unsigned(ch));
  // Sound 3 now owns the channel, so the entry of a has to be cleared; otherwise playing a again
  // would cut sound 3. The two tables, sound to channel and channel to sound, must be changed
  // together.
  EXPECT_FALSE(p.sndlastch[1]);
  p.play_sound(a, false);
  EXPECT_NE(p.sndlastch[1], unsigned(ch));
  EXPECT_EQ(p.lastchsnd[*p.sndlastch[1]], a);
  EXPECT_EQ(p.lastchsnd[std::size_t(ch)], format::SoundRef{{3}});

  // Slot 00 plays through play_sound only; an empty slot plays nothing.
  const int playing = ext::num_playing(std::nullopt);
  p.play_sound_if_nonzero(none, false);
  p.play_sound(empty, false);
  EXPECT_EQ(ext::num_playing(std::nullopt), playing);
  EXPECT_FALSE(p.sndlastch[0] || p.sndlastch[40]);
}

TEST_F(Player, ChannelsGrowByThirtyTwoWhenAllAreTaken) {
  engine::Player& p = load("", ui::Mode::PlayMode, 200);
  // Channels 1 to 71 are free for chart sounds; the 72nd sound needs more.
  for (int k = 1; k <= 71; ++k) p.play_sound(format::SoundRef{{k}}, false);
  // All 72 exist already, and 71 sounds fit without growing because channel 0 is kept for the
  // beep.
  EXPECT_EQ(Mix_AllocateChannels(-1), 72);
  EXPECT_EQ(ext::num_playing(0), 0);
  p.play_sound(format::SoundRef{{72}}, true);
  EXPECT_EQ(Mix_AllocateChannels(-1), 104);
  EXPECT_EQ(p.lastchsnd.size(), 104u);
  // The first of the 32 new channels, numbered from 72 on.
  EXPECT_EQ(p.sndlastch[72], 72u);
  EXPECT_EQ(ext::num_playing(std::nullopt), 72);
  p.allocate_more_channels(5);
  EXPECT_EQ(Mix_AllocateChannels(-1), 109);
  EXPECT_EQ(p.lastchsnd.size(), 109u);
}

TEST_F(Player, BeepPlaysOnChannelZeroAndCutsItself) {
  engine::Player& p = load("");
  p.play_beep();
  EXPECT_EQ(ext::num_playing(0), 1);
  p.play_beep();
  EXPECT_EQ(ext::num_playing(std::nullopt), 1);
}

TEST_F(Player, AChunkTheMixerRefusesIsDropped) {
  engine::Player& p = load("", ui::Mode::PlayMode, 0);
  // An odd length is not a whole frame: the mixer refuses it however many channels exist.
  static Uint8 odd[3] = {};
  // Mix_QuickLoad_RAW keeps a pointer to the bytes instead of copying them, which is why the array
  // is static: it has to outlive the chunk.
  p.sndres[5] = engine::SoundResource(engine::SharedChunk(Mix_QuickLoad_RAW(odd, 3), Mix_FreeChunk));
  // Fills channels 1 to 71 from slots 11 to 81, clear of slot 5. With nothing free, the refusal
  // first looks like a shortage of channels, so the player adds 32 and tries again before it gives
  // up.
  for (int k = 1; k <= 71; ++k) {
    p.sndres[std::size_t(k + 10)] = engine::SoundResource(long_sound_);
    p.play_sound(format::SoundRef{{k + 10}}, false);
  }
  p.play_sound(format::SoundRef{{5}}, false);
  EXPECT_FALSE(p.sndlastch[5]);
  EXPECT_EQ(Mix_AllocateChannels(-1), 104);  // grown once, not forever
}

TEST_F(Player, NoChannelsAreAddedWhileOneIsFree) {
  engine::Player& p = load("", ui::Mode::PlayMode, 0);
  static Uint8 odd[3] = {};
  p.sndres[5] = engine::SoundResource(engine::SharedChunk(Mix_QuickLoad_RAW(odd, 3), Mix_FreeChunk));
  // A single frame, the least a loaded sound holds: it plays, if only as a click.
  p.sndres[6] = engine::SoundResource(std::move(engine::make_chunk(engine::Samples(2))).value());
  // A note every 10 ms for two minutes.
  for (int i = 0; i < 12000; ++i) {
    // Channels are free throughout, so a refusal here must not count as a shortage: growing by 32
    // at each of the 12000 attempts would add 384000 channels.
    p.play_sound(format::SoundRef{{5}}, false);
    p.play_sound(format::SoundRef{{6}}, false);
  }
  EXPECT_FALSE(p.sndlastch[5]);
  EXPECT_TRUE(p.sndlastch[6]);
  EXPECT_EQ(Mix_AllocateChannels(-1), 72);
  EXPECT_EQ(p.lastchsnd.size(), 72u);
}

} // namespace

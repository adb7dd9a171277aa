#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.hpp"
#include "ext/sdl_mixer.hpp"
#include "player_fixture.hpp"

namespace {

using engine::Grade;
using engine::InputState;
using engine::testing_support::axis_event;
using engine::testing_support::button_event;
using engine::testing_support::key_event;
using engine::testing_support::quit_event;
using ui::Mode;

// 120 BPM: a measure is 2 s. One note on lane 1 with sound 01 at 2 s.
constexpr const char* ONE_NOTE = "#BPM 120\n#00111:01\n";
// A long note on lane 1 from 2 s to 3 s, sounds 01 and 02.
constexpr const char* LONG_NOTE = "#BPM 120\n#00151:01000200\n";

class Tick : public engine::testing_support::PlayerTest {
protected:
  std::array<unsigned, 5> counts() const { return player_->gradecounts; }
  static std::array<unsigned, 5> only(Grade g, unsigned n = 1) {
    std::array<unsigned, 5> c{};
    c[std::size_t(g)] = n;
    return c;
  }
  static std::array<unsigned, 5> grades(unsigned miss, unsigned bad, unsigned good, unsigned great, unsigned cool) {
    return {miss, bad, good, great, cool};
  }
  // Drains the events the player left queued, in order.
  static std::vector<Uint8> queued() {
    std::vector<Uint8> types;
    SDL_Event e;
    while (SDL_PollEvent(&e)) types.push_back(e.type);
    return types;
  }
};

TEST_F(Tick, PressesAtEachCutoffBothSides) {
  struct Case {
    int offset;  // milliseconds of the press after the note
    std::optional<Grade> grade;
  };
  const Case cases[] = {
      {0, Grade::COOL},    {-14, Grade::COOL}, {14, Grade::COOL},  {-15, Grade::GREAT}, {15, Grade::GREAT},
      {-47, Grade::GREAT}, {47, Grade::GREAT}, {-49, Grade::GOOD}, {49, Grade::GOOD},   {-83, Grade::GOOD},
      {83, Grade::GOOD},   {-85, Grade::BAD},  {85, Grade::BAD},   {-143, Grade::BAD},  {143, Grade::BAD},
      // Outside the window early: nothing yet; late: the miss came first.
      {-145, std::nullopt}, {145, Grade::MISS},
  };
  for (const Case& c : cases) {
    load(ONE_NOTE);
    const auto at = static_cast<std::uint32_t>(2000 + c.offset);
    ASSERT_TRUE(run(0, at - 1, 8));
    ASSERT_TRUE(tick_at(at, {key_event(SDLK_z, true)}));
    if (c.grade) {
      EXPECT_EQ(counts(), only(*c.grade)) << c.offset;
    } else {
      EXPECT_EQ(counts(), grades(0, 0, 0, 0, 0)) << c.offset;
    }
    // The key sound plays either way.
    EXPECT_TRUE(player().sndlastch[1]) << c.offset;
    player_.reset();
    queued();
  }
}

TEST_F(Tick, UnpressedNoteIsAMissOnceItLeavesTheWindow) {
  struct Case {
    const char* header;
    std::uint32_t last_in, first_out;
  };
  const Case cases[] = {
      {"", 2143, 2144},
      {"#RANK 3\n", 2191, 2193},  // 0.144 / 0.75 = 0.192 s
      {"#RANK 0\n", 2095, 2097},  // 0.144 / 1.5 = 0.096 s
  };
  for (const Case& c : cases) {
    load(std::string(c.header) + ONE_NOTE);
    ASSERT_TRUE(run(0, c.last_in, 1));
    EXPECT_EQ(counts(), grades(0, 0, 0, 0, 0)) << c.header;
    ASSERT_TRUE(tick_at(c.first_out));
    EXPECT_EQ(counts(), only(Grade::MISS)) << c.header;
    EXPECT_EQ(player().gauge, 256 - 30);
    // A press now finds nothing left to judge.
    ASSERT_TRUE(tick_at(c.first_out + 1, {key_event(SDLK_z, true)}));
    EXPECT_EQ(counts(), only(Grade::MISS));
    player_.reset();
  }
}

TEST_F(Tick, RankScalesTheDistance) {
  struct Case {
    const char* header;
    int offset;
    std::optional<Grade> grade;
  };
  const Case cases[] = {
      {"#RANK 3\n", -19, Grade::COOL},  // scaled 0.01425
      {"#RANK 3\n", -21, Grade::GREAT},
      {"#RANK 5\n", -57, Grade::COOL},
      {"#RANK 5\n", -330, Grade::GOOD},
      {"#RANK -1\n", -80, Grade::BAD},  // factor 1.75: the window is 82 ms wide
      {"#RANK -1\n", -84, std::nullopt},
  };
  for (const Case& c : cases) {
    load(std::string(c.header) + ONE_NOTE);
    const auto at = static_cast<std::uint32_t>(2000 + c.offset);
    ASSERT_TRUE(tick_at(at, {key_event(SDLK_z, true)}));
    EXPECT_EQ(counts(), c.grade ? only(*c.grade) : grades(0, 0, 0, 0, 0)) << c.header << c.offset;
    player_.reset();
  }
}

TEST_F(Tick, PressWithNothingInTheWindowOnlyPlaysTheClosestNote) {
  // Notes on lane 1 at 2 s (sound 01) and 3 s (sound 02); the press at 2.6 s is nearer 3 s.
  engine::Player& p = load("#BPM 120\n#00111:0000000000000000\n#00111:01000200\n");
  ASSERT_TRUE(tick_at(1500));
  ASSERT_TRUE(tick_at(1600, {key_event(SDLK_z, true), key_event(SDLK_z, false)}));
  EXPECT_TRUE(p.sndlastch[1]);
  EXPECT_FALSE(p.sndlastch[2]);
  ASSERT_TRUE(tick_at(2600, {key_event(SDLK_z, true), key_event(SDLK_z, false)}));
  EXPECT_TRUE(p.sndlastch[2]);
  EXPECT_EQ(counts(), only(Grade::MISS));  // the first one went by
  EXPECT_EQ(p.lastcombo, 0u);
  EXPECT_EQ(p.score, 0u);
}

TEST_F(Tick, PressPlaysTheNearestNoteOfItsLaneTheLaterOnATie) {
  // Lane 1: sound 01 at 2 s and 02 at 3 s; lane 2: sound 03 at 2.5 s, not lane 1's.
  engine::Player& p = load("#BPM 120\n#00111:01000200\n#00112:00030000\n");
  auto last_started = [&] { return p.lastchsnd[std::size_t(*ext::newest_in_group(0))]; };
  ASSERT_TRUE(tick_at(2450, {key_event(SDLK_z, true), key_event(SDLK_z, false)}));
  EXPECT_EQ(last_started(), format::SoundRef{{1}});
  ASSERT_TRUE(tick_at(2500, {key_event(SDLK_z, true), key_event(SDLK_z, false)}));
  EXPECT_EQ(last_started(), format::SoundRef{{2}});
  EXPECT_EQ(counts(), only(Grade::MISS));
}

TEST_F(Tick, PressPlaysAnInvisibleNoteNearerThanTheJudgedOne) {
  // Lane 1: sound 01 at 2 s, an invisible note with sound 02 at 2.125 s.
  engine::Player& p = load("#BPM 120\n#00111:01\n#00131:00020000000000000000000000000000\n");
  ASSERT_TRUE(tick_at(2080, {key_event(SDLK_z, true)}));
  EXPECT_TRUE(p.sndlastch[2]);
  EXPECT_FALSE(p.sndlastch[1]);
  EXPECT_EQ(counts(), only(Grade::GOOD));
}

TEST_F(Tick, SecondKeyOnAHeldLaneNeitherPlaysNorJudges) {
  // Two notes 1/8 measure (0.25 s) apart on lane 1.
  engine::Player& p = load("#BPM 120\n#00111:0102000000000000\n");
  ASSERT_TRUE(tick_at(2000, {key_event(SDLK_z, true)}));
  EXPECT_EQ(counts(), only(Grade::COOL));
  Mix_HaltChannel(-1);
  ASSERT_TRUE(tick_at(2250, {key_event(SDLK_x, true)}));
  EXPECT_EQ(p.keymultiplicity[1], 2u);
  EXPECT_EQ(counts(), only(Grade::COOL));
  EXPECT_EQ(ext::num_playing(std::nullopt), 0);
  // Both up, then a fresh press judges the second note.
  ASSERT_TRUE(tick_at(2254, {key_event(SDLK_z, false), key_event(SDLK_x, false)}));
  EXPECT_EQ(p.keymultiplicity[1], 0u);
  ASSERT_TRUE(tick_at(2258, {key_event(SDLK_x, true)}));
  EXPECT_EQ(counts(), only(Grade::COOL, 2));
  EXPECT_EQ(p.lastcombo, 2u);
}

TEST_F(Tick, ButtonsPlayLanesLikeKeys) {
  engine::Player& p = load(ONE_NOTE);
  ASSERT_TRUE(tick_at(2010, {button_event(0, true)}));
  EXPECT_EQ(counts(), only(Grade::COOL));
  EXPECT_EQ(p.keymultiplicity[1], 1u);
  ASSERT_TRUE(tick_at(2020, {button_event(0, false)}));
  EXPECT_EQ(p.keymultiplicity[1], 0u);
  // A release with nothing held changes nothing.
  ASSERT_TRUE(tick_at(2030, {key_event(SDLK_z, false)}));
  EXPECT_EQ(p.keymultiplicity[1], 0u);
}

TEST_F(Tick, LongNotes) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> press, release;
    std::array<unsigned, 5> want;
  };
  const Case cases[] = {
      {"held through its end", 2000, std::nullopt, grades(1, 0, 0, 0, 1)},
      {"released inside the end's window", 2000, 2900, grades(0, 0, 0, 0, 1)},
      {"released late inside the window", 2000, 3140, grades(0, 0, 0, 0, 1)},
      {"released early", 2000, 2500, grades(1, 0, 0, 0, 1)},
      {"missed start, end ungraded", std::nullopt, std::nullopt, grades(1, 0, 0, 0, 0)},
      {"pressed after the start left the window", 2200, 3000, grades(1, 0, 0, 0, 0)},
      {"missed start, pressed at the end", 3000, 3100, grades(1, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    engine::Player& p = load(LONG_NOTE);
    bool held = false;
    for (std::uint32_t t = 1500; t <= 4000; t += 4) {
      std::vector<SDL_Event> events;
      if (c.press && t == *c.press) events.push_back(key_event(SDLK_z, true)), held = true;
      if (c.release && t == *c.release) events.push_back(key_event(SDLK_z, false)), held = false;
      for (SDL_Event e : events) SDL_PushEvent(&e);
      ASSERT_TRUE(tick_at(t)) << c.what;
      if (t == 2500) {
        EXPECT_EQ(p.thru[1].has_value(), held && *c.press == 2000) << c.what;
      }
    }
    EXPECT_EQ(counts(), c.want) << c.what;
    EXPECT_FALSE(p.thru[1]) << c.what;
    player_.reset();
    queued();
  }
}

TEST_F(Tick, BombsHurtOnlyHeldLanes) {
  struct Case {
    const char* what;
    const char* chart;
    bool hold;
    bool ends;
    std::int32_t gauge;
    unsigned misses;
  };
  const Case cases[] = {
      {"gauge damage, held", "#BPM 120\n#001D1:0A\n", true, false, 256 - 25, 1},
      {"gauge damage, free", "#BPM 120\n#001D1:0A\n", false, false, 256, 0},
      {"instant death, held", "#BPM 120\n#001D1:ZZ\n", true, true, 0, 1},
      {"instant death, free", "#BPM 120\n#001D1:ZZ\n", false, false, 256, 0},
      {"other lane held", "#BPM 120\n#001D2:ZZ\n", true, false, 256, 0},
  };
  for (const Case& c : cases) {
    engine::Player& p = load(c.chart);
    if (c.hold) {
      ASSERT_TRUE(tick_at(1500, {key_event(SDLK_z, true)}));
    }
    std::optional<std::uint32_t> ended;
    for (std::uint32_t t = 1504; t <= 2500 && !ended; t += 4) {
      if (!tick_at(t)) ended = t;
    }
    EXPECT_EQ(ended.has_value(), c.ends) << c.what;
    EXPECT_EQ(p.gauge, c.gauge) << c.what;
    EXPECT_EQ(counts(), only(Grade::MISS, c.misses)) << c.what;
    if (c.ends) {
      EXPECT_EQ(ended, 2004u) << c.what;  // the tick that passed the bomb
      EXPECT_EQ(p.cur.index, p.timeline->objs.size() - 1) << c.what;
      EXPECT_TRUE(p.cur.is_end());
    }
    player_.reset();
    queued();
  }
}

TEST_F(Tick, BpmZeroEndsPlayWhereItIsReached) {
  engine::Player& p = load("#BPM 120\n#BPM01 0\n#00108:01\n#00211:01\n");
  ASSERT_TRUE(run(0, 2000));
  const std::size_t before = p.cur.index;
  EXPECT_FALSE(tick_at(2004));
  EXPECT_EQ(p.bpm.value, 0.0);
  EXPECT_EQ(p.cur.index, before);  // not written back
}

// An initial tempo of 0 puts every object at an infinite or NaN time, and so does a NaN
// one: nothing would ever come, so play ends in its first tick, in every mode.
TEST_F(Tick, InitialBpmZeroOrNaNEndsPlayAtOnce) {
  for (Mode mode : {Mode::PlayMode, Mode::AutoPlayMode, Mode::ExclusiveMode}) {
    engine::Player& p = load("#BPM 0\n#00101:01\n#00111:02\n", mode);
    EXPECT_FALSE(tick_at(4)) << int(mode);
    EXPECT_EQ(p.cur.index, p.origin.index);
    player_.reset();

    format::TimelineBuilder builder;
    builder.initbpm = format::BPM{std::nan("")};
    builder.add(0.5, format::BGM{format::SoundRef{{1}}});
    builder.add(1.0, format::Visible{format::Lane{1}, format::SoundRef{{2}}});
    builder.set_end(2.0);
    format::bms::Bms bms;
    bms.timeline = std::move(builder).build();
    EXPECT_FALSE(load(std::move(bms), mode).tick()) << int(mode);
    player_.reset();
  }
  // A chart that starts moving is not affected.
  ASSERT_TRUE(load(ONE_NOTE).tick());
}

TEST_F(Tick, NegativeBpmScrollsBackUntilBeforeTheOrigin) {
  struct Case {
    const char* what;
    const char* chart;
    double originoffset;
    std::uint32_t reverses;  // the clock at the change, measure 1
  };
  const Case cases[] = {
      {"origin at 0", "#BPM 120\n#BPM01 -120\n#00108:01\n", 0.0, 2000},
      // A note at 0 s puts the origin one measure (2 s) before the chart.
      {"origin at -1", "#BPM 120\n#BPM01 -120\n#00011:0100\n#00108:01\n", -1.0, 4000},
  };
  for (const Case& c : cases) {
    engine::Player& p = load(c.chart, Mode::AutoPlayMode);
    EXPECT_EQ(p.infos.originoffset, c.originoffset) << c.what;
    ASSERT_TRUE(run(0, c.reverses)) << c.what;
    EXPECT_FALSE(p.reverse) << c.what;
    ASSERT_TRUE(tick_at(c.reverses + 4)) << c.what;
    ASSERT_TRUE(p.reverse) << c.what;
    EXPECT_EQ(p.bpm.value, -120.0);
    // Half a measure back per second.
    ASSERT_TRUE(tick_at(c.reverses + 1000)) << c.what;
    EXPECT_NEAR(p.cur.loc.pos, 0.5, 1e-9) << c.what;
    // Play ends once the position is below the origin's.
    const auto back = static_cast<std::uint32_t>(c.reverses + 2000 * (1 - c.originoffset));
    ASSERT_TRUE(run(c.reverses + 1004, back)) << c.what;
    EXPECT_FALSE(tick_at(back + 4)) << c.what;
    EXPECT_LT(p.cur.loc.vpos, c.originoffset) << c.what;
    player_.reset();
  }
}

// A BPM of -120 at measure 1.5 (3 s), with on lane 1 a note at 1.25 (2.5 s), one at the
// change and one just after it (at an infinite time), a note on lane 2 at 1.46875
// (2.9375 s) and a bomb on lane 6 at 1.375 (2.75 s). From 3 s the chart runs back half
// a measure per second, so the cursor meets the lane 2 note again at 3.0625 s, the bomb
// at 3.25 s and the first note at 3.5 s; play ends at 6 s, back before measure 0.
constexpr const char* TURNS_BACK = "#BPM 120\n#BPM01 -120\n#00108:0001\n#00111:00010100\n"
                                   "#00111:0000000000000000000000000000000000010000000000000000000000000000\n"
                                   "#00112:0000000000000000000000000000000100000000000000000000000000000000\n"
                                   "#001D6:0000000A00000000\n";

TEST_F(Tick, PlayGoesOnByDistanceAfterANegativeBpm) {
  struct Press {
    std::uint32_t ms;
    SDL_Event event;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
    std::array<unsigned, 5> grades;  // the note passed before the change is always missed
    std::int32_t gauge;
  };
  const Case cases[] = {
      {"nothing pressed: the notes left in the window are not missed", {}, grades(1, 0, 0, 0, 0), 226},
      {"the note at the change, pressed as the cursor passes it", {{3004, key_event(SDLK_z, true)}},
       grades(1, 0, 0, 0, 1), 229},
      {"a note just before the change, met again as the chart turns back", {{3064, key_event(SDLK_c, true)}},
       grades(1, 0, 0, 0, 1), 229},
      {"the note missed before the change, met again, is not judged", {{3500, key_event(SDLK_z, true)}},
       grades(1, 0, 0, 0, 0), 226},
      {"a bomb passed backwards under a held lane does nothing", {{3004, axis_event(0, 20000)}},
       grades(1, 0, 0, 0, 0), 226},
  };
  for (const Case& c : cases) {
    engine::Player& p = load(TURNS_BACK);
    ASSERT_TRUE(run(0, 3000)) << c.what;
    ASSERT_FALSE(p.reverse) << c.what;
    std::optional<std::uint32_t> ended;
    std::size_t next = 0;
    for (std::uint32_t t = 3004; t <= 7000 && !ended; t += 4) {
      for (; next < c.presses.size() && c.presses[next].ms == t; ++next) {
        SDL_Event e = c.presses[next].event;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
      }
      ms_ = start_ + t;
      if (!player_->tick()) ended = t;
      if (t == 3004) {
        ASSERT_TRUE(p.reverse) << c.what;
        EXPECT_TRUE(std::isfinite(p.cur.loc.vtime)) << c.what << ": " << p.cur.loc.vtime;
      }
    }
    EXPECT_EQ(counts(), c.grades) << c.what;
    EXPECT_EQ(p.gauge, c.gauge) << c.what;
    EXPECT_EQ(ended, 6004u) << c.what;
    player_.reset();
    queued();
  }

  // Auto-play grades every note up to the change and none beyond it.
  engine::Player& p = load(TURNS_BACK, Mode::AutoPlayMode);
  ASSERT_TRUE(run(0, 3000));
  EXPECT_EQ(counts(), only(Grade::COOL, 2));
  ASSERT_TRUE(tick_at(3004));
  EXPECT_TRUE(std::isfinite(p.cur.loc.vtime)) << p.cur.loc.vtime;
  EXPECT_EQ(counts(), only(Grade::COOL, 3));
  EXPECT_TRUE(run(3008, 6000));
  EXPECT_FALSE(tick_at(6004));
  EXPECT_EQ(counts(), only(Grade::COOL, 3));
  EXPECT_EQ(p.gauge, 256 + 3 * 3);
}

TEST_F(Tick, SpeedKeysStepEaseAndBeep) {
  engine::Player& p = load(ONE_NOTE);
  ASSERT_TRUE(tick_at(10, {key_event(SDLK_DOWN, true)}));
  EXPECT_EQ(p.targetspeed, 0.8);
  EXPECT_EQ(p.playspeed, 1.0);  // the easing runs first, before the key
  EXPECT_EQ(ext::num_playing(0), 1);
  // Releasing does nothing; every frame eases a tenth of the way.
  ASSERT_TRUE(tick_at(20, {key_event(SDLK_DOWN, false)}));
  EXPECT_DOUBLE_EQ(p.playspeed, 0.98);
  ASSERT_TRUE(tick_at(30));
  EXPECT_DOUBLE_EQ(p.playspeed, 0.962);
  int frames = 2;
  while (p.targetspeed && frames < 200) ASSERT_TRUE(tick_at(30 + 10 * frames++));
  EXPECT_EQ(p.playspeed, 0.8);
  EXPECT_LT(frames, 200);
  // Two steps in one frame step from the target, not from the speed shown.
  ASSERT_TRUE(tick_at(3000, {key_event(SDLK_UP, true), key_event(SDLK_UP, true)}));
  EXPECT_EQ(p.targetspeed, 1.2);

  // No higher mark: no target and no beep.
  Mix_HaltChannel(-1);
  p.targetspeed.reset();
  p.playspeed = 99.0;
  ASSERT_TRUE(tick_at(3010, {key_event(SDLK_UP, true)}));
  EXPECT_FALSE(p.targetspeed);
  EXPECT_EQ(ext::num_playing(0), 0);
}

TEST_F(Tick, AxisTurnedContinuouslyHitsNoteAfterNote) {
  // Scratch notes on lane 6 every 1/16 measure (0.125 s) from 2 s.
  engine::Player& p = load("#BPM 120\n#00116:01010101000000000000000000000000\n");
  ASSERT_TRUE(tick_at(2000, {axis_event(0, 20000)}));
  EXPECT_EQ(p.joystate[6], InputState::Positive);
  EXPECT_TRUE(p.key_pressed(format::Lane{6}));
  // Further reports in the same direction are further presses.
  ASSERT_TRUE(tick_at(2125, {axis_event(0, 32767)}));
  // Straight to the other side: a release and a press.
  ASSERT_TRUE(tick_at(2250, {axis_event(0, -20000)}));
  EXPECT_EQ(p.joystate[6], InputState::Negative);
  EXPECT_EQ(counts(), only(Grade::COOL, 3));
  // Within the dead zone: rest, a release; every such report releases again.
  ASSERT_TRUE(tick_at(2300, {axis_event(0, 3200), axis_event(0, -100)}));
  EXPECT_EQ(p.joystate[6], InputState::Neutral);
  EXPECT_FALSE(p.key_pressed(format::Lane{6}));
  EXPECT_EQ(p.keymultiplicity[6], 0u);
  ASSERT_TRUE(tick_at(2375, {axis_event(0, -3201)}));
  EXPECT_EQ(counts(), only(Grade::COOL, 4));
}

TEST_F(Tick, AxisHoldsALongNoteUntilItRests) {
  engine::Player& p = load("#BPM 120\n#00156:01000200\n");
  ASSERT_TRUE(tick_at(2000, {axis_event(0, 20000)}));
  ASSERT_TRUE(p.thru[6]);
  ASSERT_TRUE(tick_at(2500, {axis_event(0, 20000)}));  // a press again, no release
  EXPECT_TRUE(p.thru[6]);
  ASSERT_TRUE(tick_at(2990, {axis_event(0, 0)}));
  EXPECT_FALSE(p.thru[6]);
  ASSERT_TRUE(run(2994, 3500));
  EXPECT_EQ(counts(), only(Grade::COOL));
}

TEST_F(Tick, AxisFlippedEndsOneLongNoteAndStartsTheNext) {
  // Scratch long notes from 2 s to 2.125 s and from 2.25 s to 3.125 s.
  engine::Player& p = load("#BPM 120\n#00156:01020300000000000400000000000000\n");
  ASSERT_TRUE(tick_at(2000, {axis_event(0, 20000)}));
  // The release completes the first within its end's window, then the press starts the
  // second; the other order would release the second at once.
  ASSERT_TRUE(tick_at(2240, {axis_event(0, -20000)}));
  ASSERT_TRUE(p.thru[6]);
  EXPECT_EQ(p.timeline->objs[p.thru[6]->index].loc.time, 2.25);
  ASSERT_TRUE(run(2244, 3120));
  ASSERT_TRUE(tick_at(3124, {axis_event(0, 0)}));
  ASSERT_TRUE(run(3128, 3500));
  EXPECT_EQ(counts(), only(Grade::COOL, 2));
}

TEST_F(Tick, AutoPlayHitsEveryNoteAndIgnoresLaneKeys) {
  // Notes, a long note, an invisible note and a bomb, a background sound and an image.
  engine::Player& p = load("#BPM 120\n#00111:0102\n#00152:03000400\n#00133:05\n#001D4:0A\n#00101:06\n"
                           "#00104:07\n#BMP07 x.bmp\n",
                           Mode::AutoPlayMode);
  ASSERT_TRUE(tick_at(1990, {key_event(SDLK_z, true)}));
  EXPECT_EQ(p.keymultiplicity[1], 0u);
  ASSERT_TRUE(run(1994, 3500));
  EXPECT_EQ(counts(), only(Grade::COOL, 3));
  EXPECT_EQ(p.lastcombo, 3u);
  EXPECT_EQ(p.gauge, 256 + 3 * 3);
  // The notes and the background sound played, not the invisible note nor the end.
  for (int k : {1, 2, 3, 6}) EXPECT_TRUE(p.sndlastch[std::size_t(k)]) << k;
  for (int k : {4, 5}) EXPECT_FALSE(p.sndlastch[std::size_t(k)]) << k;
  EXPECT_EQ(p.bga[0], format::ImageRef{{7}});
  EXPECT_EQ(p.checked.index, p.origin.index);  // misses are for play mode only
  // The speed keys still work.
  ASSERT_TRUE(tick_at(3504, {key_event(SDLK_UP, true)}));
  EXPECT_EQ(p.targetspeed, 1.2);
}

TEST_F(Tick, SetBGAChangesOnlyItsLayerAndWithoutAnImageClearsIt) {
  format::TimelineBuilder builder;
  builder.initbpm = format::BPM{120};
  builder.add(0.5, format::SetBGA{format::BGALayer::Layer2, format::ImageRef{{1}}});
  builder.add(1.0, format::SetBGA{format::BGALayer::Layer2, std::nullopt});
  builder.set_end(2.0);
  format::bms::Bms bms;
  bms.timeline = std::move(builder).build();
  engine::Player& p = load(std::move(bms), Mode::ExclusiveMode);
  const auto initial = engine::initial_bga_state();
  ASSERT_TRUE(tick_at(1004));
  EXPECT_EQ(p.bga, (engine::BGAState{initial[0], format::ImageRef{{1}}, initial[2], initial[3]}));
  ASSERT_TRUE(tick_at(2004));
  EXPECT_EQ(p.bga, initial);
}

TEST_F(Tick, ExclusiveModeIgnoresEverythingButQuit) {
  engine::Player& p = load(ONE_NOTE, Mode::ExclusiveMode);
  ASSERT_TRUE(tick_at(1000, {key_event(SDLK_UP, true), key_event(SDLK_z, true), axis_event(0, 20000)}));
  EXPECT_FALSE(p.targetspeed);
  EXPECT_EQ(p.joystate[6], InputState::Neutral);
  ASSERT_TRUE(run(1004, 2100));
  EXPECT_EQ(counts(), only(Grade::COOL));
  EXPECT_FALSE(tick_at(2104, {quit_event()}));
}

TEST_F(Tick, QuitEndsTheTickAndLeavesLaterEventsQueued) {
  for (SDL_Event quit : {key_event(SDLK_ESCAPE, true), key_event(SDLK_ESCAPE, false), quit_event()}) {
    engine::Player& p = load(ONE_NOTE);
    ASSERT_TRUE(tick_at(1000));
    const format::Pointer before = p.cur;
    EXPECT_FALSE(tick_at(2000, {key_event(SDLK_c, true), quit, key_event(SDLK_z, true)}));
    EXPECT_EQ(p.keymultiplicity[2], 1u);
    EXPECT_EQ(p.keymultiplicity[1], 0u);
    EXPECT_EQ(counts(), grades(0, 0, 0, 0, 0));
    EXPECT_EQ(p.cur.index, before.index);  // not written back
    EXPECT_EQ(queued(), std::vector<Uint8>{SDL_KEYDOWN});
    player_.reset();
  }
}

TEST_F(Tick, PlayModeEndsWhenTheBackgroundMusicEnds) {
  engine::Player& p = load("#BPM 120\n#00101:01\n#00111:02\n");
  ASSERT_TRUE(run(0, 1996));
  ASSERT_TRUE(tick_at(2000, {key_event(SDLK_z, true)}));
  ASSERT_TRUE(run(2004, 6100));
  ASSERT_EQ(p.cur.index, p.timeline->objs.size());
  // Background music and the key sound both still play; only the music holds play.
  EXPECT_EQ(ext::num_playing(std::nullopt), 2);
  EXPECT_TRUE(tick_at(6104));
  Mix_HaltGroup(1);
  EXPECT_FALSE(tick_at(6108));
}

TEST_F(Tick, OtherModesEndWhenEverySoundButTheBeepEnds) {
  for (Mode mode : {Mode::AutoPlayMode, Mode::ExclusiveMode}) {
    engine::Player& p = load("#BPM 120\n#00111:02\n", mode);
    ASSERT_TRUE(run(0, 6100));
    ASSERT_EQ(p.cur.index, p.timeline->objs.size());
    EXPECT_TRUE(tick_at(6104));
    const int key_channel = static_cast<int>(*p.sndlastch[2]);
    p.play_beep();
    Mix_HaltChannel(key_channel);
    EXPECT_EQ(ext::num_playing(0), 1);
    EXPECT_FALSE(tick_at(6108));
    player_.reset();
  }
}

TEST_F(Tick, ChartTimeSurvivesTheClockWrapping) {
  start_ = 0xFFFFFF00u;
  ms_ = start_;
  engine::Player& p = load(ONE_NOTE);
  ASSERT_TRUE(run(0, 1996));
  ASSERT_TRUE(tick_at(2000, {key_event(SDLK_z, true)}));
  EXPECT_EQ(counts(), only(Grade::COOL));
  EXPECT_LT(p.now, 0x1000u);
}

TEST_F(Tick, StopsHoldEveryDistance) {
  // A stop of one measure (2 s) at measure 1 holds a note at 2 s in place.
  load("#BPM 120\n#STOP01 192\n#00109:01\n#00111:01\n");
  ASSERT_TRUE(run(0, 3000));
  EXPECT_EQ(counts(), grades(0, 0, 0, 0, 0));
  // During the stop the note is exactly at the cursor in virtual time.
  ASSERT_TRUE(tick_at(3500, {key_event(SDLK_z, true)}));
  EXPECT_EQ(counts(), only(Grade::COOL));
}

} // namespace

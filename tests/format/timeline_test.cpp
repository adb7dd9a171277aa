/*
 * Builds timelines from short literal lists of objects and checks what the builder makes of them:
 * the order of the objects, the cleaned-up lanes, the four coordinates and the place of the End.
 * Plain cases go through build(), which feeds a list to a fresh builder and consumes it; the
 * result is then compared as text from texts() or as numbers by expect_locs(). The tests of marks,
 * reserved room and rejected input drive a TimelineBuilder directly, because they need calls that
 * build() does not make.
 */
#include "format/timeline.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace format;
using format::bms::Key;

constexpr double inf = std::numeric_limits<double>::infinity();

// The parse result is dereferenced without a check, so key has to be text that Key::from_str
// accepts.
SoundRef snd(const char* key) { return SoundRef{*Key::from_str(key)}; }
std::optional<SoundRef> none() { return std::nullopt; }

struct Add {
  double vpos;
  ObjData data;
};

// At the default 120 BPM a measure lasts 240 / 120 = 2 seconds, and the default End at 10 lies
// past the objects of the tests that rely on it. The builder is moved into its own build(), so it
// cannot be used again after that.
Timeline build(const std::vector<Add>& adds, double bpm = 120.0, double end = 10.0) {
  TimelineBuilder builder;
  builder.initbpm = BPM{bpm};
  for (const auto& a : adds) builder.add(a.vpos, a.data);
  builder.set_end(end);
  return std::move(builder).build();
}

// "vpos text" per object, End left out.
std::vector<std::string> texts(const Timeline& timeline) {
  // Of the four coordinates only vpos goes into the text, so a match here says nothing about pos
  // or the two times.
  std::vector<std::string> out;
  for (const Obj& obj : timeline.objs) {
    if (!obj.data.is_end()) out.push_back(short_decimal(obj.loc.vpos) + " " + obj.data.to_str());
  }
  return out;
}

// Lists the objects in the order they were added, before any sorting, so a failure message shows
// the input and not the result.
std::string describe(const std::vector<Add>& adds) {
  std::string out;
  for (const auto& a : adds) out += short_decimal(a.vpos) + " " + a.data.to_str() + "; ";
  return out;
}

// The object at 0.5 is added eighth and has to come out first. At position 1 the two BGMs and the
// visible note share one rank and keep their add order, while the measure factor and the bar move
// ahead of them and the BPM change and the stop go behind. The Deleted entry leaves no object.
TEST(TimelineBuilder, SortsByPositionThenKindKeepingAddOrder) {
  Timeline t = build({
      {1, Stop{Duration::Seconds(0)}},
      {1, SetBPM{BPM{60}}},
      {1, BGM{snd("02")}},
      {1, SetMeasureFactor{0.5}},
      {1, Visible{Lane{3}, snd("01")}},
      {1, MeasureBar{}},
      {1, BGM{snd("01")}},
      {0.5, SetBGA{BGALayer::Layer1, std::nullopt}},
      {1, Deleted{}},
      {2, End{}},
      {2, StopEnd{}},
  });
  // The StopEnd at 1 belongs to the Stop there, even though that stop lasts zero seconds. The
  // StopEnd added by hand at 2 does not appear.
  const std::vector<std::string> want = {
      "0.5 SetBGA(Layer1,--)",   "1 SetMeasureFactor(0.5)", "1 MeasureBar",
      "1 BGM(02)",               "1 Visible(1:03,01)",      "1 BGM(01)",
      "1 SetBPM(60)",            "1 Stop(0s)",              "1 StopEnd",
  };
  EXPECT_EQ(texts(t), want);
  // texts() leaves the End out, so it is checked here. Its position is the 10 given to set_end(),
  // not the 2 of the End in the list.
  ASSERT_TRUE(t.objs.back().data.is_end());
  EXPECT_EQ(t.objs.back().loc.vpos, 10);
  EXPECT_EQ(t.initbpm, BPM{120});
}

TEST(TimelineBuilder, CleansUpEachLane) {
  struct Case {
    std::vector<Add> adds;
    std::vector<std::string> want;
  };
  // The expected text shows a lane as side and number, with 36 lanes to a side: Lane{1} is 1:01,
  // Lane{37} is 2:01 and Lane{71} is 2:35, since 71 - 36 = 35.
  const Case cases[] = {
      // Of two objects of one type at one position the first stays.
      {{{1, Visible{Lane{1}, snd("01")}}, {1, Visible{Lane{1}, snd("02")}}},
       {"1 Visible(1:01,01)", "1 BGM(02)"}},
      // A long-note start and end at one position cancel.
      {{{1, LNStart{Lane{1}, snd("01")}}, {1, LNDone{Lane{1}, snd("02")}}}, {"1 BGM(01)", "1 BGM(02)"}},
      // Inside a long note only invisible notes stay.
      {{{1, LNStart{Lane{1}, snd("01")}},
        {1.5, Visible{Lane{1}, snd("02")}},
        {1.6, Invisible{Lane{1}, snd("03")}},
        {1.7, Bomb{Lane{1}, snd("00"), Damage::InstantDeath()}},
        {1.8, LNStart{Lane{1}, snd("04")}},
        {2, LNDone{Lane{1}, none()}}},
       {"1 LNStart(1:01,01)", "1.5 BGM(02)", "1.6 Invisible(1:01,03)", "1.8 BGM(04)", "2 LNDone(1:01,--)"}},
      // Priority at one position: visible over invisible and bomb; invisible keeps a bomb.
      {{{1, Invisible{Lane{1}, snd("01")}}, {1, Visible{Lane{1}, snd("02")}}},
       {"1 BGM(01)", "1 Visible(1:01,02)"}},
      {{{1, Bomb{Lane{1}, snd("00"), Damage::GaugeDamage(0.5)}}, {1, Invisible{Lane{1}, snd("01")}}},
       {"1 Bomb(1:01,00,GaugeDamage(0.5))", "1 Invisible(1:01,01)"}},
      {{{1, Bomb{Lane{1}, snd("00"), Damage::GaugeDamage(0.5)}}, {1, Visible{Lane{1}, snd("01")}}},
       {"1 Visible(1:01,01)"}},
      {{{1, Invisible{Lane{1}, snd("01")}}, {1, LNStart{Lane{1}, none()}}, {2, LNDone{Lane{1}, none()}}},
       {"1 BGM(01)", "1 LNStart(1:01,--)", "2 LNDone(1:01,--)"}},
      // An end without an open long note is dropped.
      {{{1, LNDone{Lane{1}, snd("01")}}, {2, LNDone{Lane{1}, none()}}}, {"1 BGM(01)"}},
      // Ends and starts at one position inside a long note cancel; the next end closes it.
      {{{1, LNStart{Lane{1}, none()}},
        {2, LNDone{Lane{1}, snd("01")}},
        {2, LNStart{Lane{1}, snd("02")}},
        {3, LNDone{Lane{1}, none()}},
        {4, LNStart{Lane{1}, none()}},
        {5, LNDone{Lane{1}, none()}}},
       {"1 LNStart(1:01,--)", "2 BGM(01)", "2 BGM(02)", "3 LNDone(1:01,--)", "4 LNStart(1:01,--)",
        "5 LNDone(1:01,--)"}},
      // A long note left open has its start dropped, also when invisible notes follow.
      {{{1, LNStart{Lane{1}, snd("01")}}}, {"1 BGM(01)"}},
      {{{1, LNStart{Lane{1}, snd("01")}}, {2, Invisible{Lane{1}, snd("02")}}},
       {"1 BGM(01)", "2 Invisible(1:01,02)"}},
      // Lanes are independent, and objects without a lane are never touched.
      {{{1, Visible{Lane{1}, snd("01")}},
        {1, Visible{Lane{37}, snd("02")}},
        {1, BGM{snd("03")}},
        {1, BGM{snd("03")}},
        {1, LNStart{Lane{71}, none()}},
        {1, Visible{Lane{0}, snd("04")}},
        {2, LNDone{Lane{71}, none()}}},
       {"1 Visible(1:01,01)", "1 Visible(2:01,02)", "1 BGM(03)", "1 BGM(03)", "1 LNStart(2:35,--)",
        "1 Visible(1:00,04)", "2 LNDone(2:35,--)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(build(c.adds)), c.want) << describe(c.adds);
}

// A mark is the index of an entry in add order, so it stays usable while further entries are
// added. Turning the visible note into a long-note start matters for the result: without it the
// LNDone would have no open long note and would end up as a BGM.
TEST(TimelineBuilder, MarksChangeEntriesInPlace) {
  TimelineBuilder builder;
  builder.initbpm = BPM{120};
  Mark mark = builder.add_and_mark(1, Visible{Lane{2}, snd("01")});
  EXPECT_EQ(mark.index, 0u);
  EXPECT_EQ(builder.add_and_mark(2, LNDone{Lane{2}, snd("02")}).index, 1u);
  builder.mutate(mark, [](const TimelineBuilder::Entry& e) {
    return TimelineBuilder::Entry{e.vpos, e.data.to_lnstart()};
  });
  // A Mark can also be made by hand from a known index. This one moves the end from 2 to 3 and
  // keeps its data.
  builder.mutate(Mark{1}, [](const TimelineBuilder::Entry& e) { return TimelineBuilder::Entry{3, e.data}; });
  EXPECT_EQ(builder.at(mark).data, (ObjData{LNStart{Lane{2}, snd("01")}}));
  builder.set_end(4);
  EXPECT_EQ(texts(std::move(builder).build()),
            (std::vector<std::string>{"1 LNStart(1:02,01)", "3 LNDone(1:02,02)"}));
}

// Expected coordinates of one object. A measure factor scales pos but not vpos, and a stop delays
// time but not vtime: after a half-second stop at vtime 2, the time is 2.5.
struct Loc {
  double vpos, pos, vtime, time;
};

// The size check has to come first: on a mismatch ASSERT_EQ returns from this function, so the
// loop does not index past the end of either list.
void expect_locs(const Timeline& t, const std::vector<Loc>& want, const std::string& what) {
  ASSERT_EQ(t.objs.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ObjLoc& got = t.objs[i].loc;
    const std::string at = what + ", object " + std::to_string(i) + " " + t.objs[i].data.to_str();
    // NaN is unequal even to itself, and the difference of two equal infinities is NaN, so neither
    // can be compared by distance. Finite values get a tolerance for rounding.
    auto near = [&](double a, double b, const char* axis) {
      if (std::isnan(b)) {
        EXPECT_TRUE(std::isnan(a)) << at << " " << axis;
      } else if (std::isinf(b)) {
        EXPECT_EQ(a, b) << at << " " << axis;
      } else {
        EXPECT_NEAR(a, b, 1e-9) << at << " " << axis;
      }
    };
    near(got.vpos, want[i].vpos, "vpos");
    near(got.pos, want[i].pos, "pos");
    near(got.vtime, want[i].vtime, "vtime");
    near(got.time, want[i].time, "time");
  }
}

TEST(TimelineBuilder, LocatesObjectsOnTheFourAxes) {
  // Seconds per measure at 130 BPM: four beats of 60 / 130 seconds each.
  const double m130 = 240.0 / 130.0;
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<Add> adds;
    double bpm, end;
    std::vector<Loc> want; // End included
  };
  // Each stop gives two rows, one for the stop and one for its StopEnd. In the case of the BPM set
  // at the stop's position, SetBPM(60) sorts before the stop, so one measure of stop lasts 240 /
  // 60 = 4 seconds and time goes from 2 to 6. The measure after it takes 4 more, which puts the
  // End at vtime 2 + 4 = 6 and time 6 + 4 = 10.
  const Case cases[] = {
      {"empty chart at 130",
       {{0, SetBGA{BGALayer::PoorBGA, ImageRef{Key{0}}}}, {0, MeasureBar{}}, {1, MeasureBar{}}},
       130, 2,
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, m130, m130}, {2, 2, 2 * m130, 2 * m130}}},
      {"stop of a quarter measure at 120",
       {{1, Visible{Lane{1}, none()}}, {1, Stop{Duration::Measures(0.25)}}, {2, MeasureBar{}}},
       120, 3,
       {{1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 2.5}, {2, 2, 4, 4.5}, {3, 3, 6, 6.5}}},
      {"stop measured at the BPM set at its position",
       {{1, Stop{Duration::Measures(1)}}, {1, SetBPM{BPM{60}}}},
       120, 2,
       {{1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 6}, {2, 2, 6, 10}}},
      {"two stops at one position",
       {{1, Stop{Duration::Seconds(1)}}, {1, Stop{Duration::Seconds(2)}}},
       120, 2,
       {{1, 1, 2, 2}, {1, 1, 2, 3}, {1, 1, 2, 3}, {1, 1, 2, 5}, {2, 2, 4, 7}}},
      {"measure factors",
       {{2, SetMeasureFactor{0.5}}, {2.5, MeasureBar{}}, {3, SetMeasureFactor{1}}, {3, MeasureBar{}}},
       240, 4,
       {{2, 2, 2, 2}, {2.5, 2.25, 2.25, 2.25}, {3, 2.5, 2.5, 2.5}, {3, 2.5, 2.5, 2.5}, {4, 3.5, 3.5, 3.5}}},
      {"BPM change",
       {{1, SetBPM{BPM{60}}}, {2, MeasureBar{}}},
       120, 3,
       {{1, 1, 2, 2}, {2, 2, 6, 6}, {3, 3, 10, 10}}},
      {"zero BPM stops time after it",
       {{4, SetBPM{BPM{0}}}, {5, MeasureBar{}}, {5, Stop{Duration::Seconds(1)}}},
       120, 6,
       {{4, 4, 8, 8}, {5, 5, inf, inf}, {5, 5, inf, inf}, {5, 5, inf, inf}, {6, 6, inf, inf}}},
      {"negative and NaN BPM changes act like zero",
       {{1, SetBPM{BPM{-60}}}, {2, SetBPM{BPM{120}}}, {3, SetBPM{BPM{nan}}}, {4, MeasureBar{}}},
       120, 5,
       {{1, 1, 2, 2}, {2, 2, inf, inf}, {3, 3, inf, inf}, {4, 4, inf, inf}, {5, 5, inf, inf}}},
      {"negative initial BPM gives negative times",
       {{1, MeasureBar{}}, {1, Stop{Duration::Measures(1)}}},
       -120, 2,
       {{1, 1, -2, -2}, {1, 1, -2, -2}, {1, 1, -2, -4}, {2, 2, -4, -6}}},
      {"zero initial BPM",
       {{0, MeasureBar{}}, {1, MeasureBar{}}},
       0, 2,
       {{0, 0, nan, nan}, {1, 1, inf, inf}, {2, 2, inf, inf}}},
      {"tiny and huge factors",
       {{1, SetMeasureFactor{1e-300}}, {2, SetMeasureFactor{1e300}}, {3, MeasureBar{}}},
       240, 4,
       {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1e300, 1e300, 1e300}, {4, 2e300, 2e300, 2e300}}},
      {"negative stop",
       {{1, Stop{Duration::Seconds(-1)}}, {2, MeasureBar{}}},
       240, 3,
       {{1, 1, 1, 1}, {1, 1, 1, 0}, {2, 2, 2, 1}, {3, 3, 3, 2}}},
  };
  for (const auto& c : cases) expect_locs(build(c.adds, c.bpm, c.end), c.want, c.what);
}

// Room reserved for the objects, too little or enough for the ends of stops, changes no object.
TEST(TimelineBuilder, RoomReservedChangesNothing) {
  // The first chart has three stops and so gains three StopEnd objects beyond what is added. Room
  // for 0, 1 or 2 more is too little for it, room for 8 is ample.
  const std::vector<std::vector<Add>> charts = {
      {{1, Stop{Duration::Seconds(1)}}, {1, Stop{Duration::Seconds(2)}}, {0.5, MeasureBar{}},
       {1, Visible{Lane{1}, snd("01")}}, {3, Stop{Duration::Measures(0.5)}}, {2, SetBPM{BPM{60}}}},
      // The open long note is dropped at the end, after the stops are placed.
      {{0, LNStart{Lane{2}, none()}}, {1, Stop{Duration::Seconds(1)}}, {2, MeasureBar{}},
       {2, Stop{Duration::Seconds(1)}}, {2, Visible{Lane{2}, none()}}},
  };
  for (const auto& adds : charts) {
    // The reference is built without reserve(). It uses build()'s defaults, so the builder below
    // has to be given the same BPM of 120 and End of 10.
    const Timeline plain = build(adds);
    for (const std::size_t room : {0, 1, 2, 3, 8}) {
      TimelineBuilder builder;
      builder.initbpm = BPM{120};
      builder.reserve(adds.size() + room);
      for (const auto& a : adds) builder.add(a.vpos, a.data);
      builder.set_end(10);
      // Before build(), size() counts the added entries only: neither the reserved room, nor the
      // End, nor the coming ends of stops.
      EXPECT_EQ(builder.size(), adds.size());
      EXPECT_EQ(std::move(builder).build().objs, plain.objs) << describe(adds) << "room " << room;
    }
  }
}

// When an object lies at or past the requested end, the End moves to the next whole measure after
// the last object: 2 gives 3, 7.5 gives 8 and 999 gives 1000. At 1e300 adding 1 does not change a
// double, so the next representable value is expected instead.
TEST(TimelineBuilder, EndStaysLastAndStrictlyAfterEveryObject) {
  struct Case {
    const char* what;
    std::vector<Add> adds;
    double end;
    double want_end;
  };
  const Case cases[] = {
      {"nothing", {}, 2, 2},
      {"all before the end", {{1.5, MeasureBar{}}}, 2, 2},
      {"a stop at the end position", {{2, Stop{Duration::Seconds(1)}}}, 2, 3},
      {"a stop past it", {{7.5, Stop{Duration::Seconds(1)}}}, 2, 8},
      {"bar lines of a far measure-length line", {{1, MeasureBar{}}, {999, MeasureBar{}}}, 3, 1000},
      {"an object too far for a whole measure", {{1e300, MeasureBar{}}}, 2,
       std::nextafter(1e300, inf)},
      {"deleted objects do not count", {{5, Deleted{}}, {5, LNDone{Lane{1}, none()}}}, 2, 2},
  };
  for (const auto& c : cases) {
    Timeline t = build(c.adds, 120, c.end);
    // back() on an empty vector is undefined, so the test stops here if there are no objects.
    ASSERT_FALSE(t.objs.empty()) << c.what;
    const Obj& end = t.objs.back();
    EXPECT_TRUE(end.data.is_end()) << c.what;
    EXPECT_EQ(end.loc.vpos, c.want_end) << c.what;
    // Written as i + 1 < size() to leave out the End itself. Positions must be strictly below the
    // End's, while times may equal it.
    for (std::size_t i = 0; i + 1 < t.objs.size(); ++i) {
      EXPECT_LT(t.objs[i].loc.vpos, end.loc.vpos) << c.what;
      EXPECT_LE(t.objs[i].loc.time, end.loc.time) << c.what;
    }
  }
}

TEST(TimelineBuilderDeathTest, RejectsNegativePositionsAndAMissingBPM) {
  TimelineBuilder builder;
  EXPECT_DEATH(builder.add(-1, MeasureBar{}), "assertion failed: vpos >= 0.0");
  EXPECT_DEATH(builder.add(std::nan(""), MeasureBar{}), "assertion failed: vpos >= 0.0");
  EXPECT_DEATH((void)builder.add_and_mark(-1, MeasureBar{}), "assertion failed: vpos >= 0.0");
  EXPECT_DEATH(builder.set_end(-0.5), "assertion failed: vpos >= 0.0");
  // Nothing has been added to this process's builder yet, so index 0 is out of range. The message
  // is matched as a regular expression, hence the escaped star and parentheses.
  EXPECT_DEATH(builder.mutate(Mark{0}, [](const auto& e) { return e; }),
               "assertion failed: \\*mark < self.objs.len\\(\\)");
  // With one entry present Mark{0} is valid, so the next mutate() gets as far as the check of the
  // new position.
  builder.add(1, MeasureBar{});
  EXPECT_DEATH(builder.mutate(Mark{0}, [](const auto& e) { return TimelineBuilder::Entry{-1, e.data}; }),
               "assertion failed: vpos >= 0.0");
  // initbpm was not set on this builder, which is what build() rejects here.
  EXPECT_DEATH((void)std::move(builder).build(), "^initial BPM should have been set, ");
}

} // namespace

/*
 * Fixes the exact texts of numbers and chart objects, and the rules by which an object changes
 * from one kind to another. ObjData holds one of fourteen kinds, and its queries, lane access and
 * conversions depend on which one it holds. The decimal functions sit beneath the object texts, so
 * a change in rounding there shows up in both groups of tests. The last tests cover the tempo
 * arithmetic and the axis lookup in ObjLoc.
 */
#include "format/obj.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace format;
using format::bms::Key;

constexpr double inf = std::numeric_limits<double>::infinity();

// The optional is dereferenced unchecked, so the key must be two valid base-36 digits.
SoundRef snd(const char* key) { return SoundRef{*Key::from_str(key)}; }
ImageRef img(const char* key) { return ImageRef{*Key::from_str(key)}; }

TEST(Decimal, ShortLongAndFixedTextsFollowTheDigitRule) {
  struct Case {
    double value;
    const char* short_text;
    const char* long_text;
    const char* fixed3;
  };
  // The short form keeps at most 6 decimals and the long form at most 8, both without trailing
  // zeros; the fixed form here has exactly 3. 0.0078125 is exact in binary and so a true tie at 6
  // decimals, and it goes up to 0.007813. A negative value that rounds to nothing keeps its sign,
  // as "-0".
  const Case cases[] = {
      {0.0, "0", "0", "0.000"},
      {-0.0, "-0", "-0", "-0.000"},
      {120.0, "120", "120", "120.000"},
      {0.5, "0.5", "0.5", "0.500"},
      {1.0 / 3.0, "0.333333", "0.33333333", "0.333"},
      {2.0 / 3.0, "0.666667", "0.66666667", "0.667"},
      {-1.0 / 3.0, "-0.333333", "-0.33333333", "-0.333"},
      {155.5, "155.5", "155.5", "155.500"},
      {0.0078125, "0.007813", "0.0078125", "0.008"},
      {0.9999999, "1", "0.9999999", "1.000"},
      {1.9999996, "2", "1.9999996", "2.000"},
      {9.9999995, "9.999999", "9.9999995", "10.000"}, // stored just below ...95
      {0.99999999999999989, "1", "1", "1.000"},
      {-2.5, "-2.5", "-2.5", "-2.500"},
      {-99.9996, "-99.9996", "-99.9996", "-100.000"},
      {99.9996, "99.9996", "99.9996", "100.000"},
      {0.0000004, "0", "0.0000004", "0.000"},
      {-0.0000004, "-0", "-0.0000004", "-0.000"},
      {5e-7, "0.000001", "0.0000005", "0.000"},
      {0.1, "0.1", "0.1", "0.100"},
      {0.0025, "0.0025", "0.0025", "0.003"},
      {12.025, "12.025", "12.025", "12.025"},
      {240.0 / 130.0, "1.846154", "1.84615385", "1.846"},
      {123456789.123456789, "123456789.123457", "123456789.12345679", "123456789.123"},
      {1e20, "100000000000000000000", "100000000000000000000", "100000000000000000000.000"},
      {1e-300, "0", "0", "0.000"},
      {-1e-300, "-0", "-0", "-0.000"},
      {inf, "inf", "inf", "inf"},
      {-inf, "-inf", "-inf", "-inf"},
      {std::nan(""), "NaN", "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_decimal(c.value), c.short_text) << "value " << c.long_text;
    EXPECT_EQ(long_decimal(c.value), c.long_text) << "value " << c.long_text;
    EXPECT_EQ(fixed_decimal(c.value, 3), c.fixed3) << "value " << c.long_text;
  }
}

TEST(Decimal, HugeValuesPrintEveryIntegerDigit) {
  // The double nearest to 1e300 is not a round number. These are all 301 digits of its exact
  // value, so output that stops at 17 significant digits and pads with zeros, or switches to an
  // exponent, fails.
  const std::string digits =
      "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
      "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
      "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
      "6842838115669472196386865459400540160";
  EXPECT_EQ(short_decimal(1e300), digits);
  EXPECT_EQ(fixed_decimal(-1e300, 2), "-" + digits + ".00");
  // The largest double is about 1.8e308, which has 309 digits before the point.
  EXPECT_EQ(short_decimal(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(Decimal, FixedTextsAlignToAWidth) {
  struct Case {
    double value;
    int digits;
    std::size_t width;
    char fill;
    const char* text;
  };
  // The width counts the whole text and is a minimum: 12345.5 needs 9 characters and is not cut to
  // 8. Zeros go between the sign and the digits, so -1.5 at width 7 becomes "-01.500", but NaN is
  // padded with spaces even when the fill is '0'. With 0 digits the point goes too, and the ties
  // 2.5 and 0.25 round away from zero to "3" and "0.3".
  const Case cases[] = {
      {1.0, 3, 8, ' ', "   1.000"},      {1234.5, 3, 8, ' ', "1234.500"},
      {12345.5, 3, 8, ' ', "12345.500"},  {-1.5, 3, 8, ' ', "  -1.500"},
      {1.5, 3, 7, '0', "001.500"},        {12.025, 3, 7, '0', "012.025"},
      {123.456, 3, 7, '0', "123.456"},    {1234.5, 3, 7, '0', "1234.500"},
      {-1.5, 3, 7, '0', "-01.500"},       {inf, 3, 8, ' ', "     inf"},
      {std::nan(""), 3, 5, '0', "  NaN"}, {2.5, 0, 0, ' ', "3"},
      {0.25, 1, 0, ' ', "0.3"},           {0.5, 10, 0, ' ', "0.5000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed_decimal(c.value, c.digits, c.width, c.fill), c.text) << c.text;
  }
  std::string out = "x=";
  // The append functions add to what is already there: "x=", then "   2.000" at width 8, then
  // "0.5" and "0.33333333" with nothing in between.
  append_fixed_decimal(out, 2.0, 3, 8);
  append_short_decimal(out, 0.5);
  append_long_decimal(out, 1.0 / 3.0);
  EXPECT_EQ(out, "x=   2.0000.50.33333333");
}

TEST(Obj, ValueTextsAndLanes) {
  EXPECT_EQ(BPM{120}.to_str(), "BPM(120)");
  // A BPM prints by the long rule here, while SetBPM prints the same value by the short rule, as
  // 0.007813.
  EXPECT_EQ(BPM{0.0078125}.to_str(), "BPM(0.0078125)");
  EXPECT_EQ(Duration::Seconds(1.5).to_str(), "Seconds(1.5)");
  EXPECT_EQ(Duration::Measures(1.0 / 3.0).to_str(), "Measures(0.33333333)");
  EXPECT_EQ(Damage::GaugeDamage(0.25).to_str(), "GaugeDamage(0.25)");
  EXPECT_EQ(Damage::InstantDeath().to_str(), "InstantDeath");
  EXPECT_EQ(to_str(BGALayer::Layer1), "Layer1");
  EXPECT_EQ(to_str(BGALayer::Layer2), "Layer2");
  EXPECT_EQ(to_str(BGALayer::Layer3), "Layer3");
  EXPECT_EQ(to_str(BGALayer::PoorBGA), "PoorBGA");
  EXPECT_EQ(to_str(ObjAxis::VirtualPos), "VirtualPos");
  EXPECT_EQ(to_str(ObjAxis::ActualPos), "ActualPos");
  EXPECT_EQ(to_str(ObjAxis::VirtualTime), "VirtualTime");
  EXPECT_EQ(to_str(ObjAxis::ActualTime), "ActualTime");
  struct LaneCase {
    unsigned lane;
    const char* text;
  };
  // The text is side, counted from 1, and lane within the side in two decimal digits: 71 is 1 * 36
  // + 35, hence "2:35".
  for (auto [lane, text] : {LaneCase{0, "1:00"}, {5, "1:05"}, {35, "1:35"}, {36, "2:00"}, {71, "2:35"}}) {
    EXPECT_EQ(lane_to_str(Lane{lane}), text);
  }
}

TEST(Obj, ObjectTexts) {
  struct Case {
    ObjData data;
    const char* text;
  };
  // An absent sound or image prints as "--", and keys come out in upper case whatever the case
  // they were read in. A stop in seconds carries an "s"; one in measures has no unit, so the
  // suffix is all that separates the two.
  const Case cases[] = {
      {Deleted{}, "Deleted"},
      {Visible{Lane{5}, snd("0A")}, "Visible(1:05,0A)"},
      {Invisible{Lane{71}, snd("zz")}, "Invisible(2:35,ZZ)"},
      {LNStart{Lane{37}, std::nullopt}, "LNStart(2:01,--)"},
      {LNDone{Lane{0}, snd("01")}, "LNDone(1:00,01)"},
      {Bomb{Lane{2}, std::nullopt, Damage::GaugeDamage(0.25)}, "Bomb(1:02,--,GaugeDamage(0.25))"},
      {Bomb{Lane{40}, snd("00"), Damage::InstantDeath()}, "Bomb(2:04,00,InstantDeath)"},
      {BGM{snd("0Z")}, "BGM(0Z)"},
      {SetBGA{BGALayer::PoorBGA, std::nullopt}, "SetBGA(PoorBGA,--)"},
      {SetBGA{BGALayer::Layer2, img("1a")}, "SetBGA(Layer2,1A)"},
      {SetBPM{BPM{120}}, "SetBPM(120)"},
      {SetBPM{BPM{0.0078125}}, "SetBPM(0.007813)"},
      {SetBPM{BPM{-inf}}, "SetBPM(-inf)"},
      {Stop{Duration::Seconds(0.5)}, "Stop(0.5s)"},
      {Stop{Duration::Measures(0.25)}, "Stop(0.25)"},
      {StopEnd{}, "StopEnd"},
      {SetMeasureFactor{0.75}, "SetMeasureFactor(0.75)"},
      {MeasureBar{}, "MeasureBar"},
      {End{}, "End"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.data.to_str(), c.text);
}

TEST(Obj, KindQueriesLanesAndSounds) {
  // The order matters: an object's position here must equal the numeric value of its kind(), and
  // the queries in tests[] below follow the same order. A new kind has to go into both lists at
  // the same place.
  const ObjData all[] = {
      Deleted{}, Visible{Lane{1}, snd("01")}, Invisible{Lane{2}, std::nullopt},
      LNStart{Lane{3}, snd("03")}, LNDone{Lane{4}, std::nullopt},
      Bomb{Lane{40}, snd("01"), Damage::InstantDeath()}, BGM{snd("0Z")},
      SetBGA{BGALayer::Layer1, img("01")}, SetBPM{BPM{1}}, Stop{Duration::Seconds(1)}, StopEnd{},
      SetMeasureFactor{2}, MeasureBar{}, End{},
  };
  for (std::size_t i = 0; i < std::size(all); ++i) {
    const ObjData& d = all[i];
    const bool tests[] = {d.is_deleted(), d.is_visible(), d.is_invisible(), d.is_lnstart(),
                          d.is_lndone(), d.is_bomb(), d.is_bgm(), d.is_setbga(), d.is_setbpm(),
                          d.is_stop(), d.is_stopend(), d.is_setmeasurefactor(), d.is_measurebar(),
                          d.is_end()};
    for (std::size_t j = 0; j < std::size(tests); ++j) EXPECT_EQ(tests[j], i == j) << d.to_str() << " test " << j;
    EXPECT_EQ(static_cast<std::size_t>(d.kind()), i);
    // Positions 1 to 5 have a lane, but the bomb at 5 is not a note, so is_note() stops at 4.
    EXPECT_EQ(d.object_lane().has_value(), i >= 1 && i <= 5) << d.to_str();
    EXPECT_EQ(d.is_lane_object(), i >= 1 && i <= 5) << d.to_str();
    EXPECT_EQ(d.is_note(), i >= 1 && i <= 4) << d.to_str();
  }
  EXPECT_EQ(all[5].object_lane(), Lane{40});
  // A bomb reports its sound as well. The list is empty for a note without a sound and for SetBGA,
  // whose reference is an image.
  EXPECT_EQ(all[5].sounds(), SoundList(snd("01")));
  EXPECT_EQ(all[6].sounds(), SoundList(snd("0Z")));
  EXPECT_TRUE(all[2].sounds().empty());
  EXPECT_TRUE(all[7].sounds().empty());
  int count = 0;
  for (SoundRef s : all[1].sounds()) {
    EXPECT_EQ(s, snd("01"));
    ++count;
  }
  EXPECT_EQ(count, 1);

  ObjData moved = all[5];
  moved.set_object_lane(Lane{3});
  EXPECT_EQ(moved, (ObjData{Bomb{Lane{3}, snd("01"), Damage::InstantDeath()}}));
  ObjData bgm = all[6];
  // Setting a lane on an object that has none does nothing, so callers need not test the kind
  // first.
  bgm.set_object_lane(Lane{3});
  EXPECT_EQ(bgm, all[6]);
}

TEST(Obj, ConversionsForUnplayedLanesAndLongNotes) {
  struct Case {
    ObjData from;
    ObjData effect;
  };
  // A note with a sound turns into BGM so that the sound still plays, and one without a sound
  // turns into Deleted. A bomb is deleted even when it has a sound, because that sound belongs to
  // hitting it. Objects without a lane come back unchanged.
  const Case cases[] = {
      {Visible{Lane{1}, snd("0A")}, BGM{snd("0A")}},
      {Invisible{Lane{1}, snd("0B")}, BGM{snd("0B")}},
      {LNStart{Lane{1}, snd("0C")}, BGM{snd("0C")}},
      {LNDone{Lane{1}, std::nullopt}, Deleted{}},
      {Visible{Lane{1}, std::nullopt}, Deleted{}},
      {Bomb{Lane{1}, snd("01"), Damage::GaugeDamage(1)}, Deleted{}},
      {SetBPM{BPM{120}}, SetBPM{BPM{120}}},
      {MeasureBar{}, MeasureBar{}},
      {End{}, End{}},
      {BGM{snd("01")}, BGM{snd("01")}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.from.to_effect(), c.effect) << c.from.to_str();

  // Any of the four note kinds can become a long note start, and both lane and sound carry over.
  for (ObjData note : {ObjData{Visible{Lane{7}, snd("02")}}, ObjData{Invisible{Lane{7}, snd("02")}},
                       ObjData{LNStart{Lane{7}, snd("02")}}, ObjData{LNDone{Lane{7}, snd("02")}}}) {
    EXPECT_EQ(note.to_lnstart(), (ObjData{LNStart{Lane{7}, snd("02")}})) << note.to_str();
  }
}

TEST(ObjDeathTest, LongNoteStartOfANonNoteIsAnInternalError) {
  const ObjData bomb = Bomb{Lane{1}, std::nullopt, Damage::InstantDeath()};
  // Having a lane is not enough: a bomb has one and is still refused.
  EXPECT_DEATH((void)bomb.to_lnstart(), "^to_lnstart for non-object, ");
  EXPECT_DEATH((void)ObjData{BGM{snd("01")}}.to_lnstart(), "^to_lnstart for non-object, ");
}

TEST(Obj, UnitsAndEquality) {
  // A measure lasts 240 / BPM seconds, so 2 s at 120 BPM and 4 s at 60, where half a measure gives
  // the 2 s below.
  EXPECT_DOUBLE_EQ(BPM{120}.measure_to_sec(1), 2.0);
  EXPECT_DOUBLE_EQ(BPM{120}.sec_to_measure(2), 1.0);
  EXPECT_DOUBLE_EQ(Duration::Measures(0.5).to_sec(BPM{60}), 2.0);
  EXPECT_DOUBLE_EQ(Duration::Seconds(1.5).to_sec(BPM{60}), 1.5);
  // A length in seconds never touches the BPM, so 0 is harmless here; a length in measures divides
  // by it and becomes infinite.
  EXPECT_DOUBLE_EQ(Duration::Seconds(1.5).to_sec(BPM{0}), 1.5);
  EXPECT_TRUE(std::isinf(Duration::Measures(1).to_sec(BPM{0})));
  EXPECT_NE(BPM{std::nan("")}, BPM{std::nan("")});
  EXPECT_NE(Duration::Seconds(1), Duration::Measures(1));
  EXPECT_EQ(Damage::InstantDeath(), Damage::InstantDeath());
  EXPECT_NE(Damage::GaugeDamage(0.5), Damage::GaugeDamage(0.25));
  ObjLoc loc{1, 2, 3, 4};
  EXPECT_EQ(loc[ObjAxis::VirtualPos], 1);
  EXPECT_EQ(loc[ObjAxis::ActualPos], 2);
  EXPECT_EQ(loc[ObjAxis::VirtualTime], 3);
  EXPECT_EQ(loc[ObjAxis::ActualTime], 4);
  // The index operator returns a reference, so this writes through to the named field.
  loc[ObjAxis::ActualTime] = 9;
  EXPECT_EQ(loc.time, 9);
}

} // namespace

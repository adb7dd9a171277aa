/*
 * Pins down two things about BMS commands: the number that tag returns for a command type, and the
 * exact text that to_str writes. Both use tables of sample commands, and death tests cover the
 * field combinations that have no text form.
 */
#include "format/bms/command.hpp"

#include <gtest/gtest.h>

namespace {

using namespace format::bms;
using format::Duration;

constexpr Key k(int v) { return Key{v}; }

// Inserting or moving an alternative shifts the tags after it, and these samples spread over the
// range will show it.
TEST(BmsCommand, TagsFollowTheVariantOrder) {
  const std::vector<std::pair<BmsCommand, std::size_t>> cases = {
      {BmsUnknown{}, 0},  {BmsTitle{}, 1},     {BmsBPM{}, 11},     {BmsLanes{}, 14},
      {BmsExRank{}, 19},  {BmsExWAV{}, 25},    {BmsBGA{}, 31},     {BmsSwBGA{}, 33},
      {BmsStop{}, 39},    {BmsStp{}, 40},      {BmsEndRandom{}, 46}, {BmsEndIf{}, 50},
      {BmsDef{}, 56},     {BmsShorten{}, 57},  {BmsData{}, 58},
  };
  for (const auto& [cmd, tag] : cases) EXPECT_EQ(cmd.tag(), tag) << cmd.to_str();
}

TEST(BmsCommand, CanonicalTexts) {
  const BmsLanePair pairs[] = {{k(37), "a"}, {k(38), "bb"}};
  // Keys print as two base-36 digits: 37 is 11 and 1295 is ZZ. BPM is rounded to six decimals and
  // loses trailing zeros, so 1.9999996 becomes 2. #STOP counts 192nds of a measure, so 0.5 gives
  // 96. #STP pads its position to 001.500, rounds 99.9996 up to 100.000, and cuts 1.5 ms down to
  // 1. Padding sets a minimum width only, so measure 1000 keeps its four digits.
  const std::vector<std::pair<BmsCommand, std::string>> cases = {
      {BmsUnknown{"FOO bar"}, "#FOO bar"},
      {BmsTitle{""}, "#TITLE "},
      {BmsBPM{1.0 / 3}, "#BPM 0.333333"},
      {BmsBPM{0.0000004}, "#BPM 0"},
      {BmsBPM{1.9999996}, "#BPM 2"},
      {BmsExBPM{k(1), 130}, "#BPM01 130"},
      {BmsLanes{}, "#QRVN:LANES"},
      {BmsLanes{pairs}, "#QRVN:LANES 11 a 12 bb"},
      {BmsExRank{k(1), -3}, "#EXRANK 01 -3"},
      {BmsWAVCmd{5, k(10), 60}, "#WAVCMD 05 0A60"},
      {BmsWAVCmd{123, k(0), 0}, "#WAVCMD 123 000"},
      {BmsWAVCmd{-12, k(0), 1}, "#WAVCMD -12 001"},
      {BmsExWAV{k(1), -20, std::nullopt, 22050, "a.wav"}, "#EXWAV01 pf -20 22050 a.wav"},
      {BmsExWAV{k(1), std::nullopt, 7, std::nullopt, "a"}, "#EXWAV01 v 7 a"},
      {BmsExBMP{k(1), ARGB{255, 0, 128, 64}, "p.bmp"}, "#EXBMP01 255,0,128,64 p.bmp"},
      {BmsBGA{BlitCmd{ImageRef{k(1)}, ImageRef{k(2)}, 1, 2, 3, 4, -5, 6}},
       "#BGA01 02 1 2 3 4 -5 6"},
      {BmsSwBGA{k(1), 10, 200, k(37), false, ARGB{255, 1, 2, 3}, "01 02"},
       "#SWBGA01 10:200:11:0:255,1,2,3 01 02"},
      {BmsStop{k(1), Duration::Measures(0.5)}, "#STOP01 96"},
      {BmsStop{k(1), Duration::Measures(-1.0 / 192)}, "#STOP01 -1"},
      {BmsStp{1.5, Duration::Seconds(1)}, "#STP 001.500 1000"},
      {BmsStp{12.025, Duration::Seconds(0.25)}, "#STP 012.025 250"},
      {BmsStp{1234.5, Duration::Seconds(0.0015)}, "#STP 1234.500 1"},
      {BmsStp{99.9996, Duration::Seconds(0)}, "#STP 100.000 0"},
      {BmsShorten{7, 0.75}, "#00702:0.75"},
      {BmsShorten{1000, 1}, "#100002:1"},
      {BmsData{5, k(1295), "0101"}, "#005ZZ:0101"},
      {BmsCanvasSize{640, 480}, "#QRVN:CANVASSIZE 640 480"},
  };
  for (const auto& [cmd, text] : cases) EXPECT_EQ(cmd.to_str(), text) << "tag " << cmd.tag();
  EXPECT_EQ(argb_to_str(ARGB{0, 255, 7, 10}), "0,255,7,10");
}

TEST(BmsCommandDeathTest, FormsTheReaderNeverMakesAreInternalErrors) {
  // Each statement runs in a child process that must die with this word on stderr. #EXWAV needs at
  // least one of its three optional values, #STOP a length in measures, and #STP one in seconds.
  EXPECT_DEATH((void)BmsCommand(BmsExWAV{k(1), std::nullopt, std::nullopt, std::nullopt, "a"}).to_str(),
               "unsupported");
  EXPECT_DEATH((void)BmsCommand(BmsStop{k(1), Duration::Seconds(1)}).to_str(), "unsupported");
  EXPECT_DEATH((void)BmsCommand(BmsStp{1, Duration::Measures(1)}).to_str(), "unsupported");
}

} // namespace

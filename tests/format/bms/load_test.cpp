#include "format/bms/load.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using format::Obj;
using format::bms::Bms;
using format::bms::load_bms_from_reader;
using format::bms::MemoryStream;

const std::array<std::uint32_t, 1> SEED = {2024};

Bms load(std::string_view chart, util::IsaacRng& rng) {
  MemoryStream stream(chart);
  auto bms = load_bms_from_reader(stream, rng);
  EXPECT_TRUE(bms.ok());
  return std::move(bms).value();
}

Bms load(std::string_view chart) {
  util::IsaacRng rng(SEED);
  return load(chart, rng);
}

// "vpos:object" for every object, separated by spaces. Bar lines, the end mark and the
// default poor-BGA image are left out unless asked for: most cases are about the rest.
std::string objects(const Bms& bms, bool all = false) {
  std::string out;
  for (const Obj& obj : bms.timeline.objs) {
    const std::string text = obj.data.to_str();
    if (!all && (obj.data.is_measurebar() || obj.data.is_end() ||
                 (obj.loc.vpos == 0.0 && text == "SetBGA(PoorBGA,00)"))) {
      continue;
    }
    if (!out.empty()) out += ' ';
    out += format::short_decimal(obj.loc.vpos) + ":" + text;
  }
  return out;
}

std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }

std::string meta_text(const Bms& bms) {
  const auto& m = bms.meta;
  std::string out = "title=" + opt(m.title) + " genre=" + opt(m.genre) + " artist=" +
                    opt(m.artist) + " stagefile=" + opt(m.stagefile) + " basepath=" +
                    opt(m.basepath) + " player=" + std::to_string(m.player) +
                    " playlevel=" + std::to_string(m.playlevel) +
                    " rank=" + std::to_string(m.rank) +
                    " bpm=" + format::short_decimal(bms.timeline.initbpm.value);
  for (int k = 0; k < format::bms::MAXKEY; ++k) {
    const std::string key = format::bms::Key{k}.to_str();
    if (m.sndpath[k]) out += " wav" + key + "=" + *m.sndpath[k];
    if (m.imgpath[k]) out += " bmp" + key + "=" + *m.imgpath[k];
  }
  for (const auto& b : m.blitcmd) {
    out.append(" bga").append(b.dst.to_str()).append("<").append(b.src.to_str());
    for (int v : {b.x1, b.y1, b.x2, b.y2, b.dx, b.dy}) out.append(",").append(std::to_string(v));
  }
  return out;
}

struct Case {
  std::string_view chart;
  std::string_view expected;
};

constexpr std::string_view DEFAULTS =
    "title=- genre=- artist=- stagefile=- basepath=- player=1 playlevel=0 rank=2 bpm=130";

TEST(LoadBms, HeaderCommandsFillTheMetadata) {
  const Case cases[] = {
      {"", DEFAULTS},
      {"#TITLE a\n#TITLE b\n", "title=b genre=- artist=- stagefile=- basepath=- player=1 "
                               "playlevel=0 rank=2 bpm=130"},
      {"#GENLE Rock\n#ARTIST x y\n#STAGEFILE s.bmp\n#PATH_WAV snd/\n",
       "title=- genre=Rock artist=x y stagefile=s.bmp basepath=snd/ player=1 playlevel=0 "
       "rank=2 bpm=130"},
      {"#PLAYER 3\n#PLAYLEVEL -2\n#RANK 0\n#BPM 150.5\n",
       "title=- genre=- artist=- stagefile=- basepath=- player=3 playlevel=-2 rank=0 "
       "bpm=150.5"},
      {"#BPM 0\n", "title=- genre=- artist=- stagefile=- basepath=- player=1 playlevel=0 "
                   "rank=2 bpm=0"},
      {"#BPM -60\n", "title=- genre=- artist=- stagefile=- basepath=- player=1 playlevel=0 "
                     "rank=2 bpm=-60"},
      {"#WAV01 a.wav\n#WAV01 b.wav\n#wavzz z.ogg\n#BMP0A p.bmp\n",
       "title=- genre=- artist=- stagefile=- basepath=- player=1 playlevel=0 rank=2 bpm=130 "
       "wav01=b.wav bmp0A=p.bmp wavZZ=z.ogg"},
      {"#BGA01 02 1 2 3 4 5 6\n#@BGA03 04 10 20 30 40 0 0\n",
       "title=- genre=- artist=- stagefile=- basepath=- player=1 playlevel=0 rank=2 bpm=130 "
       "bga01<02,1,2,3,4,5,6 bga03<04,10,20,40,60,0,0"},
      // Commands the loaded chart has no use for leave no trace.
      {"#SUBTITLE s\n#MAKER m\n#TOTAL 300\n#SWITCH 1\n#CASE 1\n#TITLE\n", DEFAULTS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meta_text(load(c.chart)), c.expected) << "chart: " << c.chart;
  }
}

// Which #TITLE lines take effect says which branches were taken.
TEST(LoadBms, BlocksChooseBranches) {
  const Case cases[] = {
      {"#IF 1\n#TITLE a\n#ENDIF\n", "-"},
      {"#IF 1\n#TITLE a\n#ELSE\n#TITLE b\n#ENDIF\n", "b"},
      {"#SETRANDOM 2\n#IF 1\n#TITLE a\n#ELSEIF 2\n#TITLE b\n#ELSE\n#TITLE c\n#ENDIF\n"
       "#ENDRANDOM\n",
       "b"},
      {"#SETRANDOM 3\n#IF 1\n#TITLE a\n#ELSEIF 2\n#TITLE b\n#ELSE\n#TITLE c\n#ENDIF\n", "c"},
      {"#SETRANDOM 1\n#IF 1\n#TITLE a\n#ELSEIF 1\n#TITLE b\n#ELSE\n#TITLE c\n#ENDIF\n", "a"},
      // Once a branch is taken, a later #ELSEIF is not tested even when it would hold.
      {"#SETRANDOM 2\n#IF 2\n#TITLE a\n#ELSEIF 1\n#TITLE b\n#ELSEIF 2\n#TITLE c\n#ENDIF\n", "a"},
      {"#RANDOM 0\n#IF 1\n#TITLE a\n#ENDIF\n", "-"},
      {"#SETRANDOM -1\n#IF -1\n#TITLE a\n#ENDIF\n", "-"},
      {"#RANDOM 1\n#IF 1\n#TITLE a\n#ENDIF\n", "a"},
      {"#ENDRANDOM\n#ENDIF\n#TITLE a\n", "a"},
      // A branch closed by #ENDIF lets the lines after it through.
      {"#SETRANDOM 2\n#IF 1\n#TITLE a\n#ENDIF\n#TITLE b\n", "b"},
      // #ENDIF closes a #RANDOM left open inside the branch.
      {"#SETRANDOM 1\n#IF 1\n#SETRANDOM 3\n#IF 3\n#TITLE x\n#ENDIF\n#ENDIF\n#TITLE y\n", "y"},
      {"#SETRANDOM 2\n#IF 1\n#SETRANDOM 3\n#IF 3\n#TITLE x\n#ENDIF\n#ENDIF\n", "-"},
      {"#SETRANDOM 1\n#IF 1\n#SETRANDOM 3\n#IF 3\n#TITLE x\n#ENDIF\n#TITLE y\n#ENDIF\n", "y"},
      // A block opened in a skipped branch stays inactive whatever its value.
      {"#SETRANDOM 1\n#IF 2\n#SETRANDOM 1\n#IF 1\n#TITLE x\n#ENDIF\n#ENDIF\n", "-"},
      // #ELSEIF or #ELSE without an #IF skips up to the next #ENDIF.
      {"#ELSEIF 1\n#TITLE a\n#ENDIF\n#TITLE b\n", "b"},
      {"#ELSE\n#TITLE a\n", "-"},
      // A second #IF in the same block is tested again.
      {"#SETRANDOM 1\n#IF 2\n#IF 1\n#TITLE a\n#ENDIF\n", "a"},
      // Inside a chosen branch the inner block is tested on its own value.
      {"#SETRANDOM 2\n#IF 2\n#SETRANDOM 5\n#IF 5\n#TITLE a\n#ENDIF\n#ENDRANDOM\n#ENDIF\n", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opt(load(c.chart).meta.title), c.expected) << "chart:\n" << c.chart;
  }
}

TEST(LoadBms, RandomDrawsOnlyWhileActive) {
  // Inactive and non-positive #RANDOMs draw nothing; the one active #RANDOM 6 draws once.
  const std::string_view chart =
      "#RANDOM 0\n#SETRANDOM 1\n#IF 2\n#RANDOM 5\n#ENDIF\n#ENDRANDOM\n#RANDOM 6\n"
      "#IF 1\n#TITLE 1\n#ENDIF\n#IF 2\n#TITLE 2\n#ENDIF\n#IF 3\n#TITLE 3\n#ENDIF\n"
      "#IF 4\n#TITLE 4\n#ENDIF\n#IF 5\n#TITLE 5\n#ENDIF\n#IF 6\n#TITLE 6\n#ENDIF\n";
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    const std::array<std::uint32_t, 1> s = {seed};
    util::IsaacRng used(s), reference(s);
    const Bms bms = load(chart, used);
    EXPECT_EQ(opt(bms.meta.title), std::to_string(reference.gen_range(1, 6))) << "seed " << seed;
    EXPECT_EQ(used.next_u32(), reference.next_u32()) << "seed " << seed;
  }
}

TEST(LoadBms, SkippedBranchesLeaveNoTrace) {
  const std::string_view skipped =
      "#IF 1\n#WAV01 a.wav\n#BMP01 a.bmp\n#BGA01 02 1 2 3 4 5 6\n#BPM 90\n#BPM01 90\n"
      "#STOP01 96\n#LNOBJ 02\n#LNTYPE 2\n#STP001.000 500\n#00111:01\n#00102:0.5\n#ENDIF\n";
  const Bms bms = load(std::string(skipped) + "#00208:01\n#00209:01\n#00151:0303\n");
  EXPECT_EQ(meta_text(bms), DEFAULTS);
  // #BPM01 and #STOP01 kept their defaults and #LNTYPE 2 did not apply.
  EXPECT_EQ(objects(bms),
            "1:LNStart(1:01,03) 1.5:LNDone(1:01,03) 2:SetBPM(130) 2:Stop(0s) 2:StopEnd");
}

TEST(LoadBms, DeepAndUnbalancedBlocksLoad) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "#RANDOM 2\n#IF 1\n";
  for (int i = 0; i < 100000; ++i) deep += "#ENDIF\n";
  deep += "#TITLE after\n";
  EXPECT_EQ(opt(load(deep).meta.title), "after");

  std::string open;
  for (int i = 0; i < 100000; ++i) open += "#SETRANDOM 1\n#IF 1\n";
  open += "#TITLE inner\n";
  for (int i = 0; i < 100000; ++i) open += "#ENDRANDOM\n#ENDIF\n#ENDIF\n";
  EXPECT_EQ(opt(load(open).meta.title), "inner");
}

TEST(LoadBms, ChannelDataBecomesObjects) {
  const Case cases[] = {
      {"#00111:0X0Y0Z00\n", "1:Visible(1:01,0X) 1.25:Visible(1:01,0Y) 1.5:Visible(1:01,0Z)"},
      {"#00111:01020\n", "1:Visible(1:01,01) 1.5:Visible(1:01,02)"},
      {"#00111:01--02\n", "1:Visible(1:01,01) 1.666667:Visible(1:01,02)"},
      {"#00111:01\xc3\xa9" "x02\n", "1:Visible(1:01,01) 1.666667:Visible(1:01,02)"},
      {"#00111:01\n#00111:0002\n", "1:Visible(1:01,01) 1.5:Visible(1:01,02)"},
      {"#0012Z:0A\n", "1:Visible(2:35,0A)"},
      {"#00131:0A\n#00149:0B\n", "1:Invisible(1:01,0A) 1:Invisible(2:09,0B)"},
      {"#00101:0A0B\n", "1:BGM(0A) 1.5:BGM(0B)"},
      {"#00103:FF\n#00103:0G\n", "1:SetBPM(255)"},
      {"#00108:01\n", "1:SetBPM(130)"},
      {"#BPM01 -5\n#00108:01\n", "1:SetBPM(-5)"},
      {"#00109:01\n", "1:Stop(0s) 1:StopEnd"},
      {"#STOP01 96\n#00109:01\n", "1:Stop(0.5) 1:StopEnd"},
      {"#00104:01\n#00107:02\n#0010A:03\n#00106:04\n",
       "1:SetBGA(Layer1,01) 1:SetBGA(PoorBGA,04) 1:SetBGA(Layer2,02) 1:SetBGA(Layer3,03)"},
      {"#00105:01\n#00119:01\n#001Z1:01\n", "1:Visible(1:09,01)"},
      {"#001D1:0A\n", "1:Bomb(1:01,00,GaugeDamage(0.05))"},
      {"#001D1:5K\n", "1:Bomb(1:01,00,GaugeDamage(1))"},
      {"#001D1:5L\n", ""},
      {"#001E1:ZZ\n", "1:Bomb(2:01,00,InstantDeath)"},
      {"#LNOBJ ZZ\n#00111:01ZZ\n", "1:LNStart(1:01,01) 1.5:LNDone(1:01,ZZ)"},
      {"#LNOBJ ZZ\n#00111:ZZ01\n", "1.5:Visible(1:01,01)"},
      {"#LNOBJ ZZ\n#00111:01ZZ00ZZ\n", "1:LNStart(1:01,01) 1.25:LNDone(1:01,ZZ)"},
      {"#LNOBJ ZZ\n#00111:01\n#00211:00ZZ\n", "1:LNStart(1:01,01) 2.5:LNDone(1:01,ZZ)"},
      // Positions sort first, so the last #LNOBJ wins wherever it stands.
      {"#00111:0102\n#LNOBJ 01\n#LNOBJ 02\n", "1:LNStart(1:01,01) 1.5:LNDone(1:01,02)"},
      {"#00151:AK00BK00\n", "1:LNStart(1:01,AK) 1.5:LNDone(1:01,BK)"},
      {"#00151:AK\n", "1:LNStart(1:01,AK) 2:LNDone(1:01,--)"},
      {"#LNTYPE 2\n#00151:AKAK0000\n", "1:LNStart(1:01,AK) 1.5:LNDone(1:01,AK)"},
      {"#LNTYPE 2\n#00151:AK00AK00\n",
       "1:LNStart(1:01,AK) 1.25:LNDone(1:01,AK) 1.5:LNStart(1:01,AK) 1.75:LNDone(1:01,AK)"},
      {"#LNTYPE 2\n#00151:00AK\n#00251:BK00\n", "1.5:LNStart(1:01,AK) 2.5:LNDone(1:01,AK)"},
      {"#LNTYPE 2\n#LNTYPE 1\n#00151:AKAK\n", "1:LNStart(1:01,AK) 1.5:LNDone(1:01,AK)"},
      {"#LNTYPE 3\n#00151:AKAK\n", "1:LNStart(1:01,AK) 1.5:LNDone(1:01,AK)"},
      {"#STP002.500 1500\n#00111:01\n", "1:Visible(1:01,01) 2.5:Stop(1.5s) 2.5:StopEnd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objects(load(c.chart)), c.expected) << "chart:\n" << c.chart;
  }
}

// Objects at one position keep the order of the chart within their kind: #STP stops
// before channel stops, lines by channel then by file order, whatever the route to
// the builder.
TEST(LoadBms, TiesKeepTheChartOrder) {
  const std::string far_apart = "#00111:" + std::string(2016, '0') + "01\n" +
                                "#00112:01" + std::string(2024, '0') + "\n";
  const Case cases[] = {
      {"#00109:01\n#STP001.000 500\n", "1:Stop(0.5s) 1:StopEnd 1:Stop(0s) 1:StopEnd"},
      {"#00112:0001\n#00111:01\n#00101:0101\n#00111:0002\n",
       "1:BGM(01) 1:Visible(1:01,01) 1.5:BGM(01) 1.5:Visible(1:01,02) 1.5:Visible(1:02,01)"},
      {"#00103:78\n#00109:01\n#00111:01\n", "1:Visible(1:01,01) 1:SetBPM(120) 1:Stop(0s) 1:StopEnd"},
      // A second-type long note growing over a bar line.
      {"#LNTYPE 2\n#00151:0A\n#00251:0A\n#00212:01\n",
       "1:LNStart(1:01,0A) 2:Visible(1:02,01) 3:LNDone(1:01,0A)"},
      // Denominators 2018 and 2026 share no grid worth counting on.
      {far_apart, "1:Visible(1:02,01) 1.999009:Visible(1:01,01)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objects(load(c.chart)), c.expected) << "chart:\n" << c.chart.substr(0, 80);
  }
}

// Long lines are decoded piece by piece (8192 characters at a time): objects keep their
// places across the pieces and a second-type long note grows over a boundary.
TEST(LoadBms, LongLinesLoadWhole) {
  // 5000 pairs of 00 with the keys put in; pair 4096 begins the second piece.
  const auto pairs = [](const std::vector<std::pair<std::size_t, std::string>>& keys) {
    std::string data(10000, '0');
    for (const auto& [pair, key] : keys) data.replace(2 * pair, 2, key);
    return data;
  };
  const auto line = [](std::string head, std::string_view data) { return head.append(data) + "\n"; };
  const std::string notes = line("#00111:", pairs({{0, "01"}, {4095, "02"}, {4096, "03"}, {4999, "04"}}));
  const std::string lntype2 = line("#LNTYPE 2\n#00151:", pairs({{4095, "AK"}, {4096, "AK"}}));
  // One character of two bytes in place of the first 0: the pairs stay where they were.
  const std::string accented = line("#00101:\xc3\xa9", std::string_view(pairs({{4096, "05"}})).substr(1));
  const Case cases[] = {
      {notes, "1:Visible(1:01,01) 1.819:Visible(1:01,02) 1.8192:Visible(1:01,03) 1.9998:Visible(1:01,04)"},
      {lntype2, "1.819:LNStart(1:01,AK) 1.8194:LNDone(1:01,AK)"},
      {accented, "1.8192:BGM(05)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objects(load(c.chart)), c.expected) << "chart:\n" << c.chart.substr(0, 80);
  }
}

TEST(LoadBms, EndOfChartObjects) {
  const Case cases[] = {
      {"", "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:End"},
      {"#00301:01\n",
       "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:MeasureBar 3:MeasureBar 3:BGM(01) "
       "4:MeasureBar 5:End"},
      {"#00301:01\n#00202:0.5\n",
       "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:MeasureBar 2:SetMeasureFactor(0.5) "
       "3:MeasureBar 3:SetMeasureFactor(1) 3:BGM(01) 4:MeasureBar 5:End"},
      // A factor for the end measure itself is reset.
      {"#00101:01\n#00202:0.5\n#00102:0\n#00102:-1\n",
       "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 1:BGM(01) 2:MeasureBar 3:End"},
      {"#00102:0.5\n#00102:1.5\n#00206:01\n",
       "0:MeasureBar 1:MeasureBar 1:SetMeasureFactor(1.5) 2:MeasureBar 2:SetMeasureFactor(1) "
       "2:SetBGA(PoorBGA,01) 3:MeasureBar 4:End"},
      // A channel-06 line without objects keeps the default poor image; one key anywhere
      // replaces it.
      {"#00006:00\n", "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:End"},
      {"#00006:000\n", "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:End"},
      {"#00006:@[`{/:-0 0\n", "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:End"},
      {"#00006:\xc3\xa9" "0000000000000000\n", "0:MeasureBar 0:SetBGA(PoorBGA,00) 1:MeasureBar 2:End"},
      {"#00006:00000000000000000a\n", "0:MeasureBar 0.888889:SetBGA(PoorBGA,0A) 1:MeasureBar 2:End"},
      {"#00006:\xc3\xa9" "0000000Z0000000\n", "0:MeasureBar 0.5:SetBGA(PoorBGA,Z0) 1:MeasureBar 2:End"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objects(load(c.chart), true), c.expected) << "chart:\n" << c.chart;
  }
}

// Extreme values in a chart must load without failing, and the end mark stays last
// and after everything else.
TEST(LoadBms, ExtremeChartsStillLoad) {
  const std::string_view charts[] = {
      "#99911:01\n#99902:0.5\n",
      "#00111:01\n#99902:0.5\n",
      "#00102:1e-300\n#00111:01\n#00202:0.000000000000000000000000000001\n#00211:01\n",
      "#00102:100000000000000000000000000000000000000000000000000000000000\n#00211:01\n",
      "#BPM 0\n#00111:01\n#00211:01\n",
      "#BPM -120\n#00111:01\n#BPM01 -1\n#00108:01\n#00311:01\n",
      "#STOP01 -192\n#00109:01\n#00111:01\n#00211:01\n",
      "#STP999.999 1\n#STP001.4294967295 2000\n#00111:01\n",
      "#LNTYPE 2\n#00151:0101010101\n#99951:01\n",
  };
  for (std::string_view chart : charts) {
    const Bms bms = load(chart);
    const auto& objs = bms.timeline.objs;
    ASSERT_FALSE(objs.empty()) << chart;
    EXPECT_TRUE(objs.back().data.is_end()) << chart;
    for (std::size_t i = 0; i + 1 < objs.size(); ++i) {
      EXPECT_LT(objs[i].loc.vpos, objs.back().loc.vpos) << chart << objs[i].data.to_str();
    }
  }
}

TEST(LoadBms, FileErrorsAndPath) {
  util::IsaacRng rng(SEED);
  const std::string data = QV_TEST_DATA "/format/bms/";
  auto missing = format::bms::load_bms(data + "no-such-chart.bms", rng);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto dir = format::bms::load_bms(data, rng);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Is a directory");

  // Opens, then fails at the first read: the read error, not an empty chart.
  auto unreadable = format::bms::load_bms("/proc/self/mem", rng);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Input/output error");

  auto chart = format::bms::load_bms(data + "loader-basic.bms", rng);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->bmspath, data + "loader-basic.bms");
  EXPECT_EQ(opt(chart->meta.title), "Loader basic");
  EXPECT_EQ(objects(*chart), "1:Visible(1:01,01) 1.5:LNStart(1:02,02) 2:LNDone(1:02,02)");
}

} // namespace

#include "engine/player.hpp"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ui::Modf;

// One note per played lane at each of 12 times, its sound naming the lane it started on.
format::bms::Bms chart(const std::vector<unsigned>& lanes) {
  format::bms::Bms bms;
  bms.meta.player = 2;
  bms.timeline.initbpm = format::BPM{120};
  for (int t = 1; t <= 12; ++t) {
    for (unsigned lane : lanes) {
      const format::SoundRef sound{format::bms::Key{static_cast<int>(lane)}};
      bms.timeline.objs.push_back({{t / 2.0, t / 2.0, double(t), double(t)}, format::Visible{format::Lane{lane}, sound}});
    }
  }
  bms.timeline.objs.push_back({{7, 7, 14, 14}, format::End{}});
  return bms;
}

// The lanes to which the objects of each lane went, over several seeds.
std::map<unsigned, std::set<unsigned>> targets(const char* left, const char* right, Modf modf, std::size_t begin,
                                               std::size_t end) {
  const std::vector<unsigned> lanes = {6, 1, 2, 7, 37, 38};
  std::map<unsigned, std::set<unsigned>> out;
  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    format::bms::Bms bms = chart(lanes);
    const auto keyspec = engine::key_spec(bms, std::nullopt, left, right);
    EXPECT_TRUE(keyspec) << keyspec.error();
    util::IsaacRng rng(std::array<std::uint32_t, 1>{seed});
    engine::apply_modf(bms, modf, rng, *keyspec, begin, end);
    for (const format::Obj& o : bms.timeline.objs) {
      if (const auto lane = o.data.object_lane()) out[unsigned(o.data.sounds()[0].key.value)].insert(lane->value);
    }
  }
  return out;
}

TEST(ApplyModf, PermutesTheChosenGroupOnly) {
  using Targets = std::map<unsigned, std::set<unsigned>>;
  const Targets still = {{6, {6}}, {1, {1}}, {2, {2}}, {7, {7}}, {37, {37}}, {38, {38}}};
  const std::set<unsigned> keys = {1, 2}, side = {6, 1, 2, 7};
  struct Case {
    const char* what;
    const char* left;
    Modf modf;
    std::size_t begin, end;
    Targets want;
  };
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

} // namespace

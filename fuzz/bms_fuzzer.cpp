// Any bytes are a chart: the reader must take them without crashing, reading out of bounds
// or hanging, and the canonical text of what it accepts must read back to itself. The
// loader then builds a timeline from them, which must keep the order the player relies
// on, and the operations before play (pruning, summary, lane maps, duration) run on it.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "format/bms/load.hpp"
#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"
#include "format/timeline.hpp"
#include "util/random.hpp"

namespace {

using namespace format::bms;

// Commands whose canonical text the reader does not take back in the same form: the
// layouts of #EXRANK, #WAVCMD and #STP, and numbers too large to be written as digits.
bool reads_back(const BmsCommand& cmd) {
  if (std::holds_alternative<BmsUnknown>(cmd) || std::holds_alternative<BmsExRank>(cmd) ||
      std::holds_alternative<BmsWAVCmd>(cmd) || std::holds_alternative<BmsStp>(cmd))
    return false;
  if (const auto* c = std::get_if<BmsBPM>(&cmd)) return std::isfinite(c->bpm);
  if (const auto* c = std::get_if<BmsExBPM>(&cmd)) return std::isfinite(c->bpm);
  if (const auto* c = std::get_if<BmsShorten>(&cmd)) return std::isfinite(c->factor);
  return true;
}

void check_load(std::string_view input) {
  // The seed and the lanes kept come from the input, so a finding replays.
  std::array<std::uint32_t, 2> seed{};
  for (std::size_t i = 0; i < input.size() && i < 8; ++i) {
    seed[i / 4] |= std::uint32_t(static_cast<unsigned char>(input[i])) << (8 * (i % 4));
  }
  util::IsaacRng rng(seed);
  MemoryStream stream(input);
  auto loaded = load_bms_from_reader(stream, rng);
  if (!loaded) std::abort();
  format::Timeline& timeline = loaded->timeline;

  const auto& objs = timeline.objs;
  if (objs.empty() || !objs.back().data.is_end()) std::abort();
  for (std::size_t i = 0; i + 1 < objs.size(); ++i) {
    if (!(objs[i].loc.vpos <= objs[i + 1].loc.vpos)) std::abort();
    if (!(objs[i].loc.vpos < objs.back().loc.vpos)) std::abort();
    if (objs[i].data.is_stop() && !objs[i + 1].data.is_stopend()) std::abort();
  }

  std::vector<format::Lane> lanes;
  const unsigned pick = seed[0] | 1u;
  for (unsigned lane = 0; lane < format::NLANES; ++lane) {
    if ((pick >> (lane % 32)) & 1u) lanes.push_back(format::Lane{lane});
  }
  format::prune_unused_lanes(timeline, lanes);
  const format::TimelineInfo info = timeline.analyze();
  if (info.originoffset != 0.0 && info.originoffset != -1.0) std::abort();
  const std::span<const format::Lane> group(lanes.data(), std::min<std::size_t>(lanes.size(), 7));
  format::map_object_lanes(timeline, format::shuffle_lane_map(group, rng));
  format::map_random_lanes(timeline, group, rng);
  (void)timeline.duration(info.originoffset, [](format::SoundRef s) { return s.key.value * 0.01; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte also decides after how many diagnostics the reader is told to stop.
  const int stop_after = size > 0 ? data[0] % 8 : 0;
  int notes = 0;
  MemoryStream stream(input);
  // A stream of memory is always read whole.
  const util::Result<bool> read = each_bms_command(
      stream,
      [&](std::optional<std::uint32_t> line, BmsMessage) {
        if (!line) std::abort();
        return stop_after == 0 || ++notes < stop_after;
      },
      [](const BmsCommand& cmd) {
        const std::string text = cmd.to_str();
        if (!reads_back(cmd)) return true;
        int seen = 0;
        each_bms_command(text, nullptr, [&](const BmsCommand& again) {
          if (++seen != 1 || again.tag() != cmd.tag() || again.to_str() != text) std::abort();
          return true;
        });
        if (seen != 1) std::abort();
        return true;
      });
  if (!read) std::abort();
  check_load(input);
  return 0;
}

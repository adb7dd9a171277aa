// Builds timelines from arbitrary objects at arbitrary positions and checks what the
// player relies on: ascending positions, `End` last and strictly after the rest, each
// stop followed by its end, and long-note starts and ends alternating on every lane with
// only invisible notes between them.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format/timeline.hpp"
#include "util/check.hpp"

namespace {

using namespace format;

double read_double(const std::uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

ObjData make(std::uint8_t kind, std::uint8_t lane_byte, double payload) {
  Lane lane{lane_byte % 80u}; // a few lanes out of range too
  std::optional<SoundRef> sound;
  if (lane_byte & 0x80) sound = SoundRef{bms::Key{lane_byte & 0x7f}};
  switch (kind % 14) {
    case 0: return Deleted{};
    case 1: return Visible{lane, sound};
    case 2: return Invisible{lane, sound};
    case 3: return LNStart{lane, sound};
    case 4: return LNDone{lane, sound};
    case 5: return Bomb{lane, sound, kind & 0x40 ? Damage::InstantDeath() : Damage::GaugeDamage(payload)};
    case 6: return BGM{SoundRef{bms::Key{lane_byte}}};
    case 7: return SetBGA{static_cast<BGALayer>(lane_byte % 4), std::nullopt};
    case 8: return SetBPM{BPM{payload}};
    case 9: return Stop{kind & 0x40 ? Duration::Measures(payload) : Duration::Seconds(payload)};
    case 10: return StopEnd{};
    case 11: return SetMeasureFactor{payload};
    case 12: return MeasureBar{};
    default: return End{};
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Record: kind, lane, position (8 bytes), payload (8 bytes).
  constexpr std::size_t record = 18;
  if (size < 16) return 0;
  TimelineBuilder builder;
  builder.initbpm = BPM{read_double(data)};
  double end = std::fabs(read_double(data + 8));
  builder.set_end(std::isnan(end) ? 0.0 : end);
  for (std::size_t at = 16; at + record <= size; at += record) {
    double vpos = std::fabs(read_double(data + at + 2));
    if (std::isnan(vpos)) continue;
    builder.add(vpos, make(data[at], data[at + 1], read_double(data + at + 10)));
  }
  const Timeline timeline = std::move(builder).build();

  const auto& objs = timeline.objs;
  QV_ASSERT(!objs.empty() && objs.back().data.is_end());
  std::array<bool, NLANES> inside{};
  for (std::size_t i = 0; i + 1 < objs.size(); ++i) {
    const ObjData& d = objs[i].data;
    QV_ASSERT(objs[i].loc.vpos <= objs[i + 1].loc.vpos);
    QV_ASSERT(objs[i].loc.vpos < objs.back().loc.vpos || std::isinf(objs[i].loc.vpos));
    QV_ASSERT(!d.is_end() && !d.is_deleted());
    QV_ASSERT(d.is_stop() == objs[i + 1].data.is_stopend());
    if (auto lane = d.object_lane()) {
      QV_ASSERT(lane->value < NLANES);
      bool& in = inside[lane->value];
      if (d.is_lnstart()) {
        QV_ASSERT(!in);
        in = true;
      } else if (d.is_lndone()) {
        QV_ASSERT(in);
        in = false;
      } else {
        QV_ASSERT(!in || d.is_invisible());
      }
    }
  }
  for (bool in : inside) QV_ASSERT(!in);
  return 0;
}

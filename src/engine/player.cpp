#include "engine/player.hpp"

#include <vector>

#include "format/timeline.hpp"

namespace engine {

void apply_modf(format::bms::Bms& bms, ui::Modf modf, util::IsaacRng& rng, const KeySpec& keyspec,
                std::size_t begin, std::size_t end) {
  QV_ASSERT(begin <= end && end <= keyspec.order.size());
  const bool everything = modf == ui::Modf::ShuffleExModf || modf == ui::Modf::RandomExModf;
  std::vector<format::Lane> group;
  for (std::size_t i = begin; i < end; ++i) {
    const format::Lane lane = keyspec.order[i];
    const std::optional<KeyKind> kind = keyspec.kinds[lane.value];
    if (everything || (kind && *kind != KeyKind::Scratch && *kind != KeyKind::FootPedal)) {
      group.push_back(lane);
    }
  }

  format::Timeline& timeline = bms.timeline;
  switch (modf) {
  case ui::Modf::MirrorModf:
    format::map_object_lanes(timeline, format::mirror_lane_map(group));
    break;
  case ui::Modf::ShuffleModf:
  case ui::Modf::ShuffleExModf:
    format::map_object_lanes(timeline, format::shuffle_lane_map(group, rng));
    break;
  case ui::Modf::RandomModf:
  case ui::Modf::RandomExModf:
    format::map_random_lanes(timeline, group, rng);
    break;
  }
}

} // namespace engine

/*
 * Sets up the state of one play and applies its results: grades to score, combo and gauge, and
 * sounds to mixer channels. The constructor takes over the chart, indexes its notes by lane and
 * claims channels. The update_grade variants all end in update_grade, whose false return means
 * instant death. play_sound keeps two tables in step, from sound to channel and from channel to
 * sound, so that a repeated sound cuts only itself. apply_modf works on a chart that no Player has
 * taken yet, since a Player holds its timeline as const.
 */
#include "engine/player.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ext/sdl_mixer.hpp"
#include "format/timeline.hpp"

namespace engine {

namespace {

constexpr int BGM_VOLUME = 96;
constexpr int KEY_VOLUME = 128;
constexpr std::size_t BEEP_FRAMES = 12000;

// Rank 0 gives 1.5, rank 2 gives 1.0 and rank 4 gives 0.5; from 5 up the factor stays at 0.25.
double gradefactor_of(std::int32_t rank) { return rank < 5 ? 1.5 - 0.25 * rank : 0.25; }

format::Pointer origin_of(const std::shared_ptr<const format::Timeline>& timeline, double originoffset) {
  const std::vector<format::Obj>& objs = timeline->objs;
  // The binary search relies on objects sorted by vpos. When all of them lie before the offset,
  // index equals the object count.
  const auto first = std::lower_bound(objs.begin(), objs.end(), originoffset,
                                      [](const format::Obj& o, double v) { return o.loc.vpos < v; });
  const auto index = static_cast<std::size_t>(first - objs.begin());
  return format::Pointer{timeline, index,
                         format::interpolate_loc(*timeline, index, format::ObjAxis::VirtualPos, originoffset)};
}

// Saturating, so that a chart of absurd length keeps its largest score instead of
// wrapping to a small one.
std::uint32_t add_score(std::uint32_t score, double increment) {
  constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  // The negated test also turns away NaN, which must not reach the integer cast below.
  if (!(increment >= 1.0)) return score;
  if (increment >= static_cast<double>(top - score)) return top;
  return score + static_cast<std::uint32_t>(increment);
}

// The gauge has no lower bound; it only stops at the ends of its type.
std::int32_t lower_gauge(std::int32_t gauge, double fraction) {
  // The loss is cut to whole points: MISS_DAMAGE takes trunc(0.059 * 512) = 30 and BAD_DAMAGE
  // takes 15.
  const double lowered = static_cast<double>(gauge) - std::trunc(fraction * MAXGAUGE);
  if (std::isnan(lowered)) return gauge;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(lowered, low, high));
}

// Whether every channel that a sound may take (all but the beep's) is playing.
bool every_channel_busy() {
  // Asking for -1 channels only reads the count. The beep's channel is left out on both sides of
  // the comparison.
  const int busy = ext::num_playing(std::nullopt) - ext::num_playing(BEEP_CHANNEL);
  return busy >= Mix_AllocateChannels(-1) - 1;
}

} // namespace

std::uint32_t sdl_clock() { return SDL_GetTicks(); }

// Marks rise, so the last one passed is the nearest below: 1.1 gives 1.0, and 0.1 gives none. The
// 0.001 margin keeps a speed that sits on a mark, give or take rounding, from finding that same
// mark.
std::optional<double> next_speed_mark(double speed) {
  std::optional<double> found;
  for (double mark : SPEED_MARKS) {
    if (!(mark < speed - 0.001)) return found;
    found = mark;
  }
  return std::nullopt;
}

// The mirror of next_speed_mark, walking down from the top: 1.0 gives 1.2, and 99.0 gives none.
std::optional<double> previous_speed_mark(double speed) {
  std::optional<double> found;
  for (auto it = SPEED_MARKS.rbegin(); it != SPEED_MARKS.rend(); ++it) {
    if (!(*it > speed + 0.001)) return found;
    found = *it;
  }
  return std::nullopt;
}

BGAState initial_bga_state() {
  return {std::nullopt, std::nullopt, std::nullopt, format::ImageRef{format::bms::Key{0}}};
}

SharedChunk create_beep() {
  Samples samples(2 * BEEP_FRAMES);
  for (std::size_t i = 0; i < BEEP_FRAMES; ++i) {
    const auto rest = static_cast<std::int64_t>(BEEP_FRAMES - i);
    // Level at 2000 for the first 2000 frames, until rest falls to 10000, then a quadratic fade.
    // The sawtooth below runs from -14 to 13, so the peak of 28000 still fits a 16-bit sample.
    const std::int64_t envelope = std::min<std::int64_t>(2000, rest * rest / 50000);
    // One signed 32-bit little-endian word per frame: its low half is the left sample.
    const auto word = static_cast<std::uint32_t>((static_cast<std::int64_t>(i % 28) - 14) * envelope);
    samples[2 * i] = static_cast<std::int16_t>(word & 0xFFFF);
    samples[2 * i + 1] = static_cast<std::int16_t>(word >> 16);
  }
  auto chunk = make_chunk(std::move(samples));
  if (!chunk) return nullptr;
  (*chunk)->volume = MIX_MAX_VOLUME;
  return std::move(*chunk);
}

// Members are initialised in the order the class declares them, not the order written here.
// timeline and sndres must stay declared before the members sized or derived from them, and now
// before clock_, because clock is called before it is moved away.
Player::Player(ui::Options opts_, format::bms::Bms bms, format::TimelineInfo infos_, double duration_,
               KeySpec keyspec_, KeyMap keymap_, std::vector<SoundResource> sndres_, Clock clock)
    : opts(std::move(opts_)),
      meta(std::move(bms.meta)),
      timeline(std::make_shared<const format::Timeline>(std::move(bms.timeline))),
      infos(infos_),
      duration(duration_),
      keyspec(std::move(keyspec_)),
      keymap(std::move(keymap_)),
      nograding(timeline->objs.size(), false),
      sndres(std::move(sndres_)),
      beep(create_beep()),
      sndlastch(sndres.size()),
      bga(initial_bga_state()),
      playspeed(opts.playspeed),
      bpm(timeline->initbpm),
      now(clock()),
      origintime(now),
      origin(origin_of(timeline, infos.originoffset)),
      cur(origin),
      checked(origin),
      gradefactor(gradefactor_of(meta.rank)),
      clock_(std::move(clock)) {
  const std::vector<format::Obj>& objs = timeline->objs;
  // The lane lists store object indices in 32 bits.
  QV_ASSERT(objs.size() <= std::numeric_limits<std::uint32_t>::max());
  for (std::size_t i = 0; i < objs.size(); ++i) {
    const format::ObjData& data = objs[i].data;
    if (!data.is_note()) continue;
    const unsigned lane = data.object_lane()->value;
    if (lane >= format::NLANES) continue;
    // Indices go in ascending, which closest expects of its lists.
    lane_notes_[lane].push_back(static_cast<std::uint32_t>(i));
    if (!data.is_invisible()) lane_judgeables_[lane].push_back(static_cast<std::uint32_t>(i));
  }
  allocate_more_channels(64);
  // SDL_mixer passes over reserved channels when asked for any free one, which keeps chart sounds
  // off the beep's channel.
  ext::reserve_channels(BEEP_CHANNEL + 1);
}

bool Player::key_pressed(format::Lane lane) const {
  return keymultiplicity[lane.value] > 0 || joystate[lane.value] != InputState::Neutral;
}

double Player::nominal_playspeed() const { return targetspeed.value_or(playspeed); }

bool Player::update_grade(Grade grade, double scoredelta, std::optional<format::Damage> damage) {
  gradecounts[static_cast<std::size_t>(grade)] += 1;
  lastgrade = std::pair{grade, now};
  if (infos.nnotes > 0) {
    // Uses the combo from before this grade. With 100 notes and a combo of 50, a full scoredelta
    // earns trunc(300 * 1.5) = 450. The check above avoids dividing by zero.
    const double combofactor = static_cast<double>(lastcombo) / infos.nnotes + 1.0;
    score = add_score(score, std::trunc(scoredelta * SCOREPERNOTE * combofactor));
  }

  const unsigned combo = lastcombo;
  switch (grade) {
  case Grade::MISS:
  case Grade::BAD:
    lastcombo = 0;
    break;
  case Grade::GOOD:
    break;
  case Grade::GREAT:
  case Grade::COOL:
    lastcombo += 1;
    // The combo bonus is 0 below 50, 1 from 50 and 2 from 100, so a COOL at combo 75 adds 2 + 1 +
    // 1 = 4.
    gauge += 2 + (grade == Grade::COOL ? 1 : 0) + (combo < 100 ? static_cast<std::int32_t>(combo / 50) : 2);
    gauge = std::min(gauge, MAXGAUGE);
    break;
  }
  bestcombo = std::max(bestcombo, lastcombo);

  if (!damage) return true;
  if (damage->is_instant_death()) {
    // A gauge already below zero keeps its value. Ordinary damage returns true however low the
    // gauge falls.
    gauge = std::min(gauge, 0);
    return false;
  }
  gauge = lower_gauge(gauge, damage->fraction());
  return true;
}

bool Player::update_grade_from_distance(double dist) {
  // Early and late count alike. A distance of 0.036 gives the fraction 0.75 and a GREAT; the
  // limits are exclusive, so exactly 0.048 is a GOOD.
  const double a = std::abs(dist);
  // Written so that a NaN distance falls through to a miss with no score.
  const double fraction = a < BAD_CUTOFF ? 1.0 - a / BAD_CUTOFF : 0.0;
  if (a < COOL_CUTOFF) return update_grade(Grade::COOL, fraction, std::nullopt);
  if (a < GREAT_CUTOFF) return update_grade(Grade::GREAT, fraction, std::nullopt);
  if (a < GOOD_CUTOFF) return update_grade(Grade::GOOD, fraction, std::nullopt);
  if (a < BAD_CUTOFF) return update_grade(Grade::BAD, fraction, BAD_DAMAGE);
  return update_grade(Grade::MISS, fraction, MISS_DAMAGE);
}

bool Player::update_grade_from_damage(format::Damage damage) { return update_grade(Grade::MISS, 0.0, damage); }

bool Player::update_grade_to_miss() { return update_grade(Grade::MISS, 0.0, MISS_DAMAGE); }

void Player::play_sound(format::SoundRef sref, bool bgm) {
  const int key = sref.key.value;
  if (key < 0 || static_cast<std::size_t>(key) >= sndres.size()) return;
  const SharedChunk& chunk = sndres[static_cast<std::size_t>(key)].chunk();
  if (!chunk) return;

  // A sound started again goes to its last channel, cutting its previous instance.
  const std::optional<unsigned> last = sndlastch[static_cast<std::size_t>(key)];
  // -1 lets the mixer pick any free channel that is not reserved.
  const int wanted = last ? static_cast<int>(*last) : -1;
  int channel = Mix_PlayChannelTimed(wanted, chunk.get(), 0, -1);
  // Refused on a channel of its own, or while a channel is free, it is the chunk that the
  // mixer refuses (one of no whole frames), which more channels would not change: the
  // sound is dropped. Only when every channel plays do more come.
  if (channel < 0 && wanted < 0 && every_channel_busy()) {
    allocate_more_channels(32);
    channel = Mix_PlayChannelTimed(wanted, chunk.get(), 0, -1);
  }
  if (channel < 0) return;
  // Set on each play, since the channel may still carry the volume and group of the sound it
  // played before.
  ext::set_channel_volume(channel, bgm ? BGM_VOLUME : KEY_VOLUME);
  ext::group_channel(channel, bgm ? BGM_GROUP : KEY_GROUP);

  const auto ch = static_cast<std::size_t>(channel);
  if (ch >= lastchsnd.size()) lastchsnd.resize(ch + 1);
  if (const std::optional<format::SoundRef> previous = lastchsnd[ch]) {
    // The sound that used this channel before must forget it, or its next start would cut the new
    // one. This has to come before the assignment below: when both are the same sound, a later
    // reset would wipe the fresh entry.
    sndlastch[static_cast<std::size_t>(previous->key.value)].reset();
  }
  sndlastch[static_cast<std::size_t>(key)] = static_cast<unsigned>(channel);
  lastchsnd[ch] = sref;
}

void Player::play_sound_if_nonzero(format::SoundRef sref, bool bgm) {
  // Key 0 stands for no sound here, while play_sound itself accepts it.
  if (sref.key.value > 0) play_sound(sref, bgm);
}

void Player::allocate_more_channels(std::size_t n) {
  const int count = Mix_AllocateChannels(-1);
  const int now_count = Mix_AllocateChannels(count + static_cast<int>(n));
  // The mixer may grant fewer channels than asked, so the table follows the count it returns, and
  // it never shrinks here.
  if (now_count > 0 && static_cast<std::size_t>(now_count) > lastchsnd.size()) {
    lastchsnd.resize(static_cast<std::size_t>(now_count));
  }
}

void Player::play_beep() {
  // A beep still sounding is cut and restarted, as there is one channel for it.
  if (beep) Mix_PlayChannelTimed(BEEP_CHANNEL, beep.get(), 0, -1);
}

void apply_modf(format::bms::Bms& bms, ui::Modf modf, util::IsaacRng& rng, const KeySpec& keyspec,
                std::size_t begin, std::size_t end) {
  QV_ASSERT(begin <= end && end <= keyspec.order.size());
  const bool everything = modf == ui::Modf::ShuffleExModf || modf == ui::Modf::RandomExModf;
  std::vector<format::Lane> group;
  for (std::size_t i = begin; i < end; ++i) {
    const format::Lane lane = keyspec.order[i];
    const std::optional<KeyKind> kind = keyspec.kinds[lane.value];
    // For the left side of the "7" preset the group holds seven lanes, without 16s; the Ex forms
    // take all eight.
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
    // One map is drawn from rng and applied to the whole timeline.
    format::map_object_lanes(timeline, format::shuffle_lane_map(group, rng));
    break;
  case ui::Modf::RandomModf:
  case ui::Modf::RandomExModf:
    format::map_random_lanes(timeline, group, rng);
    break;
  }
}

} // namespace engine

#pragma once

// The state of one play: the chart, the cursors into its timeline, the judgement
// results, the per-lane key state, the current background images and the mixer
// channel bookkeeping. `tick` (tick.cpp) advances it once per frame; the displays read
// its fields.

#include <SDL_mixer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/input.hpp"
#include "engine/keyspec.hpp"
#include "engine/sound.hpp"
#include "format/bms/load.hpp"
#include "format/obj.hpp"
#include "format/pointer.hpp"
#include "format/timeline.hpp"
#include "ui/options.hpp"
#include "util/random.hpp"

namespace engine {

// Applies a lane modifier to the lanes at positions [begin, end) of the key model's
// order. Mirror, shuffle and random leave scratch and foot-pedal lanes alone; their
// "Ex" forms move them too. Lanes outside the group never change.
void apply_modf(format::bms::Bms& bms, ui::Modf modf, util::IsaacRng& rng, const KeySpec& keyspec,
                std::size_t begin, std::size_t end);

enum class Grade : std::uint8_t { MISS = 0, BAD = 1, GOOD = 2, GREAT = 3, COOL = 4 };
inline constexpr std::size_t NGRADES = 5;

inline constexpr double COOL_CUTOFF = 0.0144;
inline constexpr double GREAT_CUTOFF = 0.048;
inline constexpr double GOOD_CUTOFF = 0.084;
inline constexpr double BAD_CUTOFF = 0.144;
inline constexpr std::int32_t MAXGAUGE = 512;  // also the scale of a GaugeDamage fraction
inline constexpr double SCOREPERNOTE = 300.0;
inline constexpr format::Damage MISS_DAMAGE = format::Damage::GaugeDamage(0.059);
inline constexpr format::Damage BAD_DAMAGE = format::Damage::GaugeDamage(0.03);

inline constexpr std::array<double, 25> SPEED_MARKS = {
    0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0,
    4.5, 5.0, 5.5, 6.0, 7.0, 8.0, 10.0, 15.0, 25.0, 40.0, 60.0, 99.0};

// Background music plays in this mixer group, key sounds in the other; the beep has a
// channel of its own that chart sounds never take.
inline constexpr int BGM_GROUP = 1;
inline constexpr int KEY_GROUP = 0;
inline constexpr int BEEP_CHANNEL = 0;

// The one seam between play and the SDL millisecond clock: tests drive time through it.
using Clock = std::function<std::uint32_t()>;
std::uint32_t sdl_clock();

std::optional<double> next_speed_mark(double speed);      // the next lower mark
std::optional<double> previous_speed_mark(double speed);  // the next higher mark
// The image slot each background layer shows, indexed by BGALayer.
using BGAState = std::array<std::optional<format::ImageRef>, format::NLAYERS>;
BGAState initial_bga_state();
// Null when the mixer is not open.
SharedChunk create_beep();

class Player {
public:
  // Needs the mixer open: allocates 64 more channels and reserves channel 0 for the beep.
  Player(ui::Options opts, format::bms::Bms bms, format::TimelineInfo infos, double duration,
         KeySpec keyspec, KeyMap keymap, std::vector<SoundResource> sndres, Clock clock = sdl_clock);

  // One frame: false when play is over.
  bool tick();

  bool key_pressed(format::Lane lane) const;
  double nominal_playspeed() const;
  bool update_grade(Grade grade, double scoredelta, std::optional<format::Damage> damage);
  bool update_grade_from_distance(double dist);
  bool update_grade_from_damage(format::Damage damage);
  bool update_grade_to_miss();
  void play_sound(format::SoundRef sref, bool bgm);
  void play_sound_if_nonzero(format::SoundRef sref, bool bgm);
  void allocate_more_channels(std::size_t n);
  void play_beep();

  ui::Options opts;
  format::bms::BmsMeta meta;
  std::shared_ptr<const format::Timeline> timeline;
  format::TimelineInfo infos;
  double duration;
  KeySpec keyspec;
  KeyMap keymap;
  std::vector<bool> nograding;
  std::vector<SoundResource> sndres;
  SharedChunk beep;
  std::vector<std::optional<unsigned>> sndlastch;
  std::vector<std::optional<format::SoundRef>> lastchsnd;
  BGAState bga;
  double playspeed;
  std::optional<double> targetspeed;
  format::BPM bpm;
  std::uint32_t now;
  std::uint32_t origintime;
  format::Pointer origin;
  format::Pointer cur;
  format::Pointer checked;
  std::array<std::optional<format::Pointer>, format::NLANES> thru;
  std::optional<format::Pointer> reverse;
  double gradefactor;
  std::optional<std::pair<Grade, std::uint32_t>> lastgrade;
  std::array<unsigned, NGRADES> gradecounts{};
  unsigned lastcombo = 0;
  unsigned bestcombo = 0;
  std::uint32_t score = 0;
  std::int32_t gauge = 256;
  std::int32_t survival = 150;
  std::array<unsigned, format::NLANES> keymultiplicity{};
  std::array<InputState, format::NLANES> joystate{};

private:
  // What one tick moves; written back into the player only when the tick runs to its end.
  struct Cursors {
    format::Pointer cur;
    format::Pointer checked;
    std::array<std::optional<format::Pointer>, format::NLANES> thru;
  };

  void press(format::Lane lane, Cursors& c);
  void release(format::Lane lane, Cursors& c);
  // The object nearest to `cur` along virtual time among the lane's entries of `objs`
  // (ascending object indices); on a tie the later one.
  std::optional<std::uint32_t> closest(const std::vector<std::uint32_t>& objs, const format::Pointer& cur) const;
  double distance(std::size_t index, const format::Pointer& cur) const;

  Clock clock_;
  // Per lane, the indices of its notes and of its judgeable objects (notes but invisible
  // ones), so that a press finds its object without walking the chart.
  std::array<std::vector<std::uint32_t>, format::NLANES> lane_notes_;
  std::array<std::vector<std::uint32_t>, format::NLANES> lane_judgeables_;
};

} // namespace engine

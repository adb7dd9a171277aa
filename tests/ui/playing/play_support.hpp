#pragma once

// What the display tests share: small charts made object by object, a real player
// around them whose fields the tests then set, image slots of plain colours, and the
// frame captured at the moment a display swaps buffers.

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/input.hpp"
#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "format/bms/load.hpp"
#include "format/obj.hpp"
#include "support/screen.hpp"
#include "ui/options.hpp"
#include "ui/screen.hpp"
#include "util/gl.hpp"

namespace playtest {

// Defined beside the buffer-swap and draw-call hooks of the test program: the next
// swap keeps the finished frame and the number of draw calls since the previous swap.
void arm_capture();
const testsupport::Frame& captured_frame();
unsigned captured_draw_calls();

// At 120 BPM without stops or length factors: a measure is 2 seconds on every axis pair.
inline format::ObjLoc at(double vpos) { return {vpos, vpos, vpos * 2, vpos * 2}; }

// Objects in play order (the tests give them sorted); End goes after the last one.
struct ChartObj {
  double vpos;
  format::ObjData data;
};

inline format::bms::Bms make_chart(const std::vector<ChartObj>& objs, double end = 8.0) {
  format::bms::Bms bms;
  bms.timeline.initbpm = format::BPM{120};
  for (const ChartObj& o : objs) bms.timeline.objs.push_back({at(o.vpos), o.data});
  bms.timeline.objs.push_back({at(end), format::End{}});
  return bms;
}

inline format::Visible visible(unsigned lane) { return {format::Lane{lane}, std::nullopt}; }
inline format::Invisible invisible(unsigned lane) { return {format::Lane{lane}, std::nullopt}; }
inline format::LNStart lnstart(unsigned lane) { return {format::Lane{lane}, std::nullopt}; }
inline format::LNDone lndone(unsigned lane) { return {format::Lane{lane}, std::nullopt}; }
inline format::Bomb bomb(unsigned lane) {
  return {format::Lane{lane}, std::nullopt, format::Damage::GaugeDamage(0.5)};
}

// Scratch, then seven keys: white, black, white, yellow, white, black, white.
inline constexpr unsigned SCRATCH = 6;
inline constexpr unsigned KEYS[7] = {1, 2, 3, 4, 5, 8, 9};

inline engine::KeySpec seven_keys() {
  using engine::KeyKind;
  engine::KeySpec spec;
  spec.order = {format::Lane{SCRATCH}};
  spec.kinds[SCRATCH] = KeyKind::Scratch;
  const KeyKind kinds[7] = {KeyKind::WhiteKey, KeyKind::BlackKey, KeyKind::WhiteKey, KeyKind::WhiteKeyAlt,
                            KeyKind::WhiteKey, KeyKind::BlackKey, KeyKind::WhiteKey};
  for (int i = 0; i < 7; ++i) {
    spec.order.push_back(format::Lane{KEYS[i]});
    spec.kinds[KEYS[i]] = kinds[i];
  }
  spec.split = spec.order.size();
  return spec;
}

// SDL video and audio (the dummy driver in tests) and the mixer, once per process.
inline bool open_devices() {
  static const bool ok = [] {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return false;
    return Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) == 0;
  }();
  return ok;
}

inline std::optional<ui::Screen> make_screen(unsigned width, unsigned height) {
  if (!open_devices()) return std::nullopt;
  auto screen = ui::Screen::create(width, height, false);
  if (!screen) return std::nullopt;
  return std::move(*screen);
}

// A player at the chart's origin whose clock stands at 1000 ms; the tests set `now`.
inline std::unique_ptr<engine::Player> make_player(const format::bms::Bms& bms, ui::Options opts = {},
                                                   engine::KeySpec keyspec = seven_keys()) {
  if (!open_devices()) return nullptr;
  format::TimelineInfo infos = bms.timeline.analyze();
  infos.originoffset = 0.0;  // play starts at measure 0 even with a note in the first beat
  const double duration = bms.timeline.objs.back().loc.time;
  return std::make_unique<engine::Player>(std::move(opts), bms, infos, duration, std::move(keyspec),
                                          engine::KeyMap{}, std::vector<engine::SoundResource>(1296),
                                          [] { return std::uint32_t{1000}; });
}

// Moves the player's cursor to a chart position (measures).
inline void move_to(engine::Player& player, double vpos) {
  player.cur.seek(format::ObjAxis::VirtualPos, vpos - player.cur.loc.vpos);
}

// A 256 by 256 picture: `colour` where `inside` holds, else `outside` (alpha 0 leaves
// what lies below).
template <class Inside>
engine::ImageResource picture(std::uint32_t colour, Inside&& inside, std::uint32_t outside = 0) {
  const bool alpha = outside >> 24 != 0xFF;
  auto surface = util::PreparedSurface::create(256, 256, alpha);
  SDL_Surface& s = surface->surface();
  const std::size_t bpp = s.format->BytesPerPixel;
  for (int y = 0; y < 256; ++y) {
    auto* row = static_cast<std::uint8_t*>(s.pixels) + y * s.pitch;
    for (int x = 0; x < 256; ++x) {
      const std::uint32_t c = inside(x, y) ? colour : outside;
      std::uint8_t* p = row + x * bpp;
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      if (alpha) p[3] = static_cast<std::uint8_t>(c >> 24);
    }
  }
  return engine::Image{std::make_shared<util::PreparedSurface>(std::move(*surface))};
}

// An opaque picture of one colour (0xRRGGBB).
inline engine::ImageResource plain_picture(std::uint32_t rgb) {
  return picture(0xFF000000u | rgb, [](int, int) { return true; }, 0xFF000000u | rgb);
}

inline std::vector<engine::ImageResource> no_images() { return std::vector<engine::ImageResource>(1296); }

inline format::ImageRef image_key(int key) { return format::ImageRef{format::bms::Key{key}}; }

} // namespace playtest

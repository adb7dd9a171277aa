// Plays fuzzed charts in play mode with scripted presses through SDL's own event queue,
// the clock stepped by the script, and checks what the displays and the result screen
// rely on after every tick.
//
// Input: one byte n, then n press records of 3 bytes (frames to wait, what, value),
// then the chart text. Needs no display: the dummy video driver gives SDL's event
// queue, the dummy audio driver a mixer.

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/bms/stream.hpp"
#include "util/check.hpp"

namespace {

constexpr unsigned KEY_BASE = 1;  // lane L is the key code KEY_BASE + L
constexpr std::size_t MAX_TICKS = 600;

engine::SharedChunk& chunk() {
  static engine::SharedChunk c = std::move(engine::make_chunk(engine::Samples(2 * 441))).value();
  return c;
}

engine::KeyMap keymap() {
  using engine::Input;
  using engine::VirtualInput;
  engine::KeyMap map;
  for (unsigned lane = 0; lane < format::NLANES; ++lane) {
    map.emplace(Input::key(KEY_BASE + lane), VirtualInput::lane_input(format::Lane{lane}));
  }
  map.emplace(Input::button(0), VirtualInput::lane_input(format::Lane{1}));
  map.emplace(Input::button(1), VirtualInput::lane_input(format::Lane{6}));
  map.emplace(Input::axis(0), VirtualInput::lane_input(format::Lane{6}));
  map.emplace(Input::axis(1), VirtualInput::speed_up());
  map.emplace(Input::key(SDLK_UP), VirtualInput::speed_up());
  map.emplace(Input::key(SDLK_DOWN), VirtualInput::speed_down());
  return map;
}

void push(std::uint8_t what, std::uint8_t value) {
  SDL_Event e{};
  switch (what % 7) {
  case 0:
  case 1:
    e.type = what % 7 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = static_cast<SDLKey>(KEY_BASE + value % format::NLANES);
    break;
  case 2:
  case 3:
    e.type = what % 7 == 2 ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.button = value % 3;
    break;
  case 4:
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = (what >> 3) & 1;
    e.jaxis.value = static_cast<Sint16>((value - 128) * 256);
    break;
  case 5:
    e.type = what & 8 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = what & 16 ? SDLK_UP : SDLK_DOWN;
    break;
  default:
    return;
  }
  SDL_PushEvent(&e);
}

void check(const engine::Player& p, std::size_t checked_before, std::uint32_t score_before) {
  const auto& objs = p.timeline->objs;
  QV_ASSERT(p.cur.index <= objs.size());
  QV_ASSERT(p.cur.timeline == p.timeline && p.checked.timeline == p.timeline);
  QV_ASSERT(p.checked.index >= checked_before);
  QV_ASSERT(p.score >= score_before);
  QV_ASSERT(p.gauge <= engine::MAXGAUGE);
  QV_ASSERT(p.lastcombo <= p.bestcombo);
  QV_ASSERT(p.playspeed > 0.0 && p.playspeed <= 99.0);
  for (std::size_t lane = 0; lane < format::NLANES; ++lane) {
    if (const auto& held = p.thru[lane]) {
      QV_ASSERT(held->index < objs.size() && held->is_lnstart() && held->object_lane()->value == lane);
      QV_ASSERT(p.nograding[held->index]);
    }
  }
  for (std::size_t k = 0; k < p.sndlastch.size(); ++k) {
    if (const auto ch = p.sndlastch[k]) {
      QV_ASSERT(*ch >= 1 && *ch < p.lastchsnd.size());  // channel 0 is the beep's
      QV_ASSERT(p.lastchsnd[*ch] && p.lastchsnd[*ch]->key.value == static_cast<int>(k));
    }
  }
  unsigned graded = 0;
  for (unsigned n : p.gradecounts) graded += n;
  QV_ASSERT(graded >= p.lastcombo);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) QV_FAIL("SDL did not start");
  if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) != 0) QV_FAIL("the mixer did not open");
  if (!chunk()) QV_FAIL("no chunk");
  // The presses must reach the player: the queue works without a display.
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  if (SDL_PushEvent(&e) != 0 || !SDL_PollEvent(&e) || e.type != SDL_USEREVENT) QV_FAIL("no event queue");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t nrecords = std::min<std::size_t>(data[0], (size - 1) / 3);
  const std::uint8_t* records = data + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + 3 * nrecords), size - 1 - 3 * nrecords);

  util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
  format::bms::MemoryStream stream(text);
  auto loaded = format::bms::load_bms_from_reader(stream, rng);
  if (!loaded.ok()) return 0;
  format::bms::Bms bms = std::move(loaded).value();
  const format::TimelineInfo infos = bms.timeline.analyze();
  const double duration = bms.timeline.duration(infos.originoffset, [](format::SoundRef) { return 0.01; });

  std::vector<engine::SoundResource> sounds(format::bms::MAXKEY);
  for (std::size_t k = 1; k < sounds.size(); k += 2) sounds[k] = engine::SoundResource(chunk());

  // Starts just before the millisecond clock wraps, so chart time must survive it.
  std::uint32_t now = 0xFFFFF000u;
  ui::Options opts;
  {
    engine::Player player(opts, std::move(bms), infos, duration, engine::KeySpec{}, keymap(), std::move(sounds),
                          [&now] { return now; });
    const engine::Player& p = player;
    for (std::size_t t = 0; t < MAX_TICKS; ++t) {
      if (t < nrecords) {
        const std::uint8_t* r = records + 3 * t;
        now += 4u * r[0];
        push(r[1], r[2]);
      } else {
        now += 250;
      }
      const std::size_t checked_before = p.checked.index;
      const std::uint32_t score_before = p.score;
      const bool going = player.tick();
      check(p, checked_before, score_before);
      if (!going) break;
    }
  }

  // Leave nothing behind for the next input.
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  Mix_HaltChannel(-1);
  Mix_AllocateChannels(8);
  return 0;
}

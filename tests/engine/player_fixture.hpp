#pragma once

// A player over a chart given as text, with its clock in the test's hand, sounds made in
// memory and SDL's real event queue and mixer (the dummy driver plays in real time, so a
// long sound stays playing for the whole test).

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/bms/stream.hpp"

namespace engine::testing_support {

// Seconds of silence in the mixer's format (44100 Hz, signed 16-bit, stereo).
inline SharedChunk silent_chunk(double seconds) {
  auto chunk = make_chunk(Samples(static_cast<std::size_t>(seconds * 44100) * 2));
  return chunk ? std::move(*chunk) : nullptr;
}

inline SDL_Event key_event(SDLKey key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  return e;
}

inline SDL_Event button_event(Uint8 button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
  e.jbutton.button = button;
  e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

inline SDL_Event axis_event(Uint8 axis, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.axis = axis;
  e.jaxis.value = value;
  return e;
}

inline SDL_Event quit_event() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

// z and x hold lane 1, c lane 2, button 0 lane 1, axis 0 the scratch lane 6; the
// arrow keys change the speed.
inline KeyMap test_keymap() {
  using format::Lane;
  return {
      {Input::key(SDLK_z), VirtualInput::lane_input(Lane{1})},
      {Input::key(SDLK_x), VirtualInput::lane_input(Lane{1})},
      {Input::key(SDLK_c), VirtualInput::lane_input(Lane{2})},
      {Input::button(0), VirtualInput::lane_input(Lane{1})},
      {Input::axis(0), VirtualInput::lane_input(Lane{6})},
      {Input::key(SDLK_DOWN), VirtualInput::speed_down()},
      {Input::key(SDLK_UP), VirtualInput::speed_up()},
  };
}

// SDL with video (for the event queue) and audio, the mixer open as in play.
class PlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
    ASSERT_EQ(Mix_AllocateChannels(-1), 8);
    long_sound_ = silent_chunk(30.0);
    ASSERT_TRUE(long_sound_) << Mix_GetError();
  }

  void TearDown() override {
    player_.reset();
    long_sound_.reset();
    Mix_CloseAudio();
    SDL_Quit();
  }

  // Every slot from 01 to `nsounds` holds a long silent sound.
  Player& load(std::string_view chart, ui::Mode mode = ui::Mode::PlayMode, int nsounds = 16) {
    util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
    format::bms::MemoryStream stream(chart);
    auto bms = format::bms::load_bms_from_reader(stream, rng);
    EXPECT_TRUE(bms.ok());
    return load(std::move(bms).value(), mode, nsounds);
  }

  Player& load(format::bms::Bms chart_, ui::Mode mode = ui::Mode::PlayMode, int nsounds = 16) {
    const format::TimelineInfo infos = chart_.timeline.analyze();
    const double duration = chart_.timeline.duration(infos.originoffset, [](format::SoundRef) { return 0.0; });
    std::vector<SoundResource> sounds(format::bms::MAXKEY);
    for (int k = 1; k <= nsounds; ++k) sounds[static_cast<std::size_t>(k)] = SoundResource(long_sound_);
    ui::Options opts;
    opts.mode = mode;
    ms_ = start_;
    player_ = std::make_unique<Player>(opts, std::move(chart_), infos, duration, KeySpec{}, test_keymap(),
                                       std::move(sounds), [this] { return ms_; });
    return *player_;
  }

  Player& player() { return *player_; }

  // One frame at `ms` after the start, with these events queued before it.
  bool tick_at(std::uint32_t ms, std::initializer_list<SDL_Event> events = {}) {
    for (SDL_Event e : events) EXPECT_EQ(SDL_PushEvent(&e), 0);
    ms_ = start_ + ms;
    return player_->tick();
  }

  // Frames of `step` milliseconds from `from` to `to`, both included; false when one
  // of them ends play (the rest are not run).
  bool run(std::uint32_t from, std::uint32_t to, std::uint32_t step = 4) {
    for (std::uint32_t t = from; t <= to; t += step) {
      if (!tick_at(t)) return false;
    }
    return true;
  }

  unsigned count(Grade g) const { return player_->gradecounts[static_cast<std::size_t>(g)]; }

  // Where the clock stands when the player is built; nonzero, so that play's own
  // clock arithmetic is exercised.
  std::uint32_t start_ = 1000;
  std::uint32_t ms_ = start_;
  SharedChunk long_sound_;
  std::unique_ptr<Player> player_;
};

} // namespace engine::testing_support

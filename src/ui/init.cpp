#include "ui/init.hpp"

#include <SDL_image.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <string>

#include "engine/sound.hpp"
#include "quorvane/version.hpp"
#include "ui/common.hpp"

namespace ui {

namespace {

void init_subsystem(Uint32 flags) {
  if (SDL_Init(flags) != 0) die(std::string("SDL Initialization Failure: ") + SDL_GetError());
}

} // namespace

void init_audio() {
  init_subsystem(SDL_INIT_AUDIO);
  const engine::MixerFormat& f = engine::MIXER_FORMAT;
  if (Mix_OpenAudio(f.frequency, f.format, f.channels, f.chunksize) != 0) die("SDL Mixer Initialization Failure");
}

Joystick init_joystick(unsigned index) {
  init_subsystem(SDL_INIT_JOYSTICK);
  SDL_JoystickEventState(SDL_ENABLE);
  Joystick joystick(SDL_JoystickOpen(static_cast<int>(index)));
  // SDL_JoystickOpen gives null when no device has this index, so the check covers a wrong index
  // as well as a device that will not open.
  if (!joystick) die(std::string("SDL Joystick Initialization Failure: ") + SDL_GetError());
  return joystick;
}

Screen init_video(bool exclusive, bool fullscreen) {
  // The GL layer takes its window from X11. Without a display SDL would otherwise fall
  // back to a text-mode driver that takes the terminal over before the window fails; X11's
  // fails at once with "No available video device". A driver the user chose is kept.
  setenv("SDL_VIDEODRIVER", "x11", 0);
  init_subsystem(SDL_INIT_VIDEO);
  // A format that fails here only makes its images fail to load later.
  (void)IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
  auto screen = exclusive ? Screen::create(256, 256, false) : Screen::create(SCREENW, SCREENH, fullscreen);
  if (!screen) die("Failed to initialize screen: " + screen.error());
  if (!exclusive) SDL_ShowCursor(0);
  std::string title = quorvane::version();
  SDL_WM_SetCaption(title.c_str(), "");
  return std::move(*screen);
}

} // namespace ui

#pragma once

// Starting the devices of the play task, one SDL subsystem at a time. Each failure is
// fatal. Nothing is shut down explicitly: the devices go with the process.

#include <SDL.h>

#include <memory>

#include "ui/screen.hpp"

namespace ui {

// The play window, the logical screen of the loading and play displays.
inline constexpr unsigned SCREENW = 800;
inline constexpr unsigned SCREENH = 600;

struct JoystickCloser {
  void operator()(SDL_Joystick* joystick) const noexcept { SDL_JoystickClose(joystick); }
};
// Joystick events arrive only while this is open.
using Joystick = std::unique_ptr<SDL_Joystick, JoystickCloser>;

// The mixer in engine::MIXER_FORMAT (44100 Hz, signed 16-bit little-endian stereo,
// 2048-frame buffers), the format every sound chunk is made in.
void init_audio();

// Opens joystick `index` with joystick events enabled.
Joystick init_joystick(unsigned index);

// The window with its GL context and SDL_image: 256 by 256 windowed in exclusive mode
// (whatever `fullscreen` says) with the cursor visible, else SCREENW by SCREENH with
// the cursor hidden.
Screen init_video(bool exclusive, bool fullscreen);

} // namespace ui

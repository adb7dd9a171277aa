#include "ext/sdl.hpp"

#include <cstring>

#include <SDL.h>
#include <SDL_syswm.h>

namespace ext {

static_assert(::SDL_SYSWM_X11 == SYSWM_X11);
static_assert(sizeof(Window) == sizeof(unsigned long));

SDL_SysWMinfo new_wm_info() {
  SDL_SysWMinfo info;
  info.version.major = 1;
  info.version.minor = 2;
  info.version.patch = 14;
  return info;
}

std::optional<SDL_SysWMinfo> get_wm_info() {
  // Handles that SDL leaves alone keep all bits set, as a bogus value and not a
  // plausible one.
  ::SDL_SysWMinfo raw;
  std::memset(&raw, 0xff, sizeof raw);
  raw.version = new_wm_info().version;
  if (SDL_GetWMInfo(&raw) == 0) return std::nullopt;
  SDL_SysWMinfo info = new_wm_info();
  info.version = raw.version;
  info.subsystem = raw.subsystem;
  info.x11.display = raw.info.x11.display;
  info.x11.window = raw.info.x11.window;
  info.x11.wmwindow = raw.info.x11.wmwindow;
  return info;
}

} // namespace ext

#pragma once

// Window-manager information of the SDL window, which the EGL set-up needs.
//
// On this platform SDL 1.2 reports its X11 record: the display connection, which
// EGL takes as its native display, and the window it draws into (SDL's
// `info.x11.window`, not `wmwindow`, the managed frame around it). The record is
// copied out of SDL's own so that this header stays free of Xlib and its macros
// (None, Bool, Status...), which break ordinary C++ that includes it.

#include <cstdint>
#include <optional>

#include <SDL_version.h>

namespace ext {

// SDL_SYSWM_X11, the only subsystem SDL 1.2 has on X11.
inline constexpr int SYSWM_X11 = 0;

struct SDL_SysWMinfo {
  SDL_version version;
  int subsystem;
  struct X11 {
    void* display;        // Xlib Display*, for eglGetDisplay
    unsigned long window; // Xlib Window (an XID), for eglCreateWindowSurface
    unsigned long wmwindow; // the frame around it, where SDL takes the keyboard
  } x11;
};

// A record that asks SDL for version 1.2.14 of the information; the rest is unset.
SDL_SysWMinfo new_wm_info();

// The information of the current video mode's window, or nothing when SDL has
// none to give (no video mode set).
std::optional<SDL_SysWMinfo> get_wm_info();

} // namespace ext

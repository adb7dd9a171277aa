#pragma once

// Escape in the SDL window, seen without SDL. SDL 1.2 reads X events only when the main
// thread pumps them, so a main thread stuck inside a library never learns of the key; an X
// connection of its own on another thread still does (X hands key events to every client
// that selected them on a window).

#include "util/result.hpp"

namespace ext {

// From now on calls `on_escape`, on a thread of its own, for every press and release of
// Escape in the window of the current video mode. Fails when there is no X11 window or its
// display cannot be opened a second time. In full screen SDL grabs the keyboard, and then
// only SDL gets the keys.
util::Result<void> watch_escape(void (*on_escape)() noexcept);

} // namespace ext

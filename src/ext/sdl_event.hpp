#pragma once

// SDL's event queue with the quit signals of ext::platform in it. Without a window SDL 1.2
// runs no event queue at all (it starts one with video) and so never hears of SIGINT or
// SIGTERM; with one, it leaves a handler that is already there alone.

#include <SDL_events.h>

namespace ext {

// SDL_PollEvent, except that a quit signal caught since the last call comes first, as
// SDL_QUIT.
bool poll_event(SDL_Event& event);

} // namespace ext

#pragma once

// SDL's event queue with the quit signals of ext::platform in it. Without a window SDL 1.2
// runs no event queue at all (it starts one with video), so a signal could never reach it
// as an event; with one, SDL installs its own handlers only where none was set before.

#include <SDL_events.h>

namespace ext {

// SDL_PollEvent, except that a quit signal caught since the last call comes first, as
// SDL_QUIT.
bool poll_event(SDL_Event& event);

} // namespace ext

#include "ext/escape_watch.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "ext/sdl.hpp"

namespace ext {

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

[[noreturn]] void listen(DisplayPtr display, void (*on_escape)() noexcept) {
  XEvent event;
  while (true) {
    XNextEvent(display.get(), &event);
    if ((event.type == KeyPress || event.type == KeyRelease) && XLookupKeysym(&event.xkey, 0) == XK_Escape)
      on_escape();
  }
}

} // namespace

util::Result<void> watch_escape(void (*on_escape)() noexcept) {
  const std::optional<SDL_SysWMinfo> info = get_wm_info();
  if (!info || info->subsystem != SYSWM_X11) return util::Err{"no X11 window"};
  DisplayPtr display(XOpenDisplay(DisplayString(static_cast<Display*>(info->x11.display))));
  if (!display) return util::Err{"Couldn't open X11 display"};
  // On the frame, as SDL does: a client selecting keys on the inner window would keep them
  // from propagating to the frame, and so from SDL.
  XSelectInput(display.get(), info->x11.wmwindow, KeyPressMask | KeyReleaseMask);
  // Selected before this returns, so that no key after it is missed.
  XSync(display.get(), False);
  // Detached: it waits on its connection for as long as the process lives.
  std::thread(listen, std::move(display), on_escape).detach();
  return {};
}

} // namespace ext

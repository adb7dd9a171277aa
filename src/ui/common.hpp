#pragma once

// How the application layer ends the program, talks to the console, lets the user quit
// while it is busy outside the main loop, paces periodic updates and asks for a chart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui {

// Ends the process with `code` through the C library's exit, after flushing standard
// output and error. Another running thread is not waited for.
[[noreturn]] void exit(int code);

// Reports a fatal error to the person (captioned with the program's name) and exits with
// code 1. This is the only way the application layer ends on an error.
[[noreturn]] void die(std::string_view message);

// A text the program had to print on standard output did not go out whole: fatal, with
// "Couldn't write the " + what + ": " + reason, since the person would otherwise take a
// lost result for a success.
[[noreturn]] void die_unwritten(std::string_view what, std::string_view reason);

// Writes `text` on standard output and flushes it; a failure is fatal (die_unwritten).
void print_stdout(std::string_view text, std::string_view what);

// "*** Warning: " + message and a newline on standard error.
void warn(std::string_view message);

// Rewrites the console status line on standard error in one write: carriage return, 72
// spaces, carriage return, then `text` without a newline. The empty text clears the line.
void update_line(std::string_view text);

// The bytes update_line writes for `text`.
std::string update_line_bytes(std::string_view text);

// Drains the SDL event queue; true when an Escape key (pressed or released) or the window's
// close request was among the events. The other events are dropped.
bool poll_quit_request();

// Drains the SDL event queue and, if the user asked to quit, runs `atexit` and exits with
// code 0. Returns normally otherwise.
template <class AtExit>
void check_exit(AtExit&& atexit) {
  if (poll_quit_request()) {
    std::forward<AtExit>(atexit)();
    exit(0);
  }
}

// Rate limiter for console and screen updates, driven by the SDL millisecond clock.
struct Ticker {
  std::uint32_t interval = 47;
  std::optional<std::uint32_t> lastinfo;

  // Runs `action` if it never ran or at least `interval` ms passed since it last did; the
  // difference wraps like the 32-bit clock does.
  template <class Action>
  void on_tick(std::uint32_t now, Action&& action) {
    if (lastinfo && static_cast<std::uint32_t>(now - *lastinfo) < interval) return;
    lastinfo = now;
    std::forward<Action>(action)();
  }

  // The next on_tick runs its action.
  void reset() { lastinfo.reset(); }

  friend bool operator==(const Ticker&, const Ticker&) = default;
};

// Asks for a chart with the platform's file chooser; none when it was cancelled, failed or
// is not available.
std::optional<std::string> get_path_from_dialog();

} // namespace ui

#pragma once

// A run stuck in loading: its status line shows a file, and its main thread never comes
// back from a library call, as a decoder looping for ever leaves it.

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "ext/platform.hpp"
#include "ui/common.hpp"

namespace testsupport {

// What standard error holds once such a run was ended: the status line, and that line
// cleared, once.
inline constexpr const char* LOADING_CLEARED = "^\r {72}\rLoading: a\\.gif\r {72}\r$";

// The watchdog as the program starts it, with a short grace so that a test need not wait
// long, and the status line.
inline void start_loading() {
  ext::platform::start_quit_watchdog(ui::update_line_bytes(""), std::chrono::milliseconds(50));
  ui::update_line("Loading: a.gif");
}

// Blocks on a pipe nobody writes to; the call is restarted after every signal handler, as
// SA_RESTART makes the libraries' own calls.
[[noreturn]] inline void stay_stuck() {
  // A bound, so that a test whose program is never ended fails (killed by SIGALRM)
  // instead of hanging. SDL's start-up sets SIGALRM to be ignored.
  signal(SIGALRM, SIG_DFL);
  alarm(10);
  int fds[2];
  if (pipe(fds) != 0) _exit(4);
  char byte;
  while (true) (void)read(fds[0], &byte, 1);
}

} // namespace testsupport

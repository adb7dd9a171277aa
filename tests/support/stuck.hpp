#pragma once

// A main thread that never comes back from a library call, as a decoder looping for ever
// leaves it: it blocks on a pipe nobody writes to, and the call is restarted after every
// signal handler, as SA_RESTART makes the libraries' own calls.

#include <signal.h>
#include <unistd.h>

namespace testsupport {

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

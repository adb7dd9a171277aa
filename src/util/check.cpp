/*
 * Flushes pending stdout output, which abort may drop, then reports to stderr and aborts.
 */
#include "util/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace util {

void fail_at(const char* message, const char* file, int line) noexcept {
  std::fflush(stdout);
  std::fprintf(stderr, "%s, %s:%d\n", message, file, line);
  std::fflush(stderr);
  std::abort();
}

} // namespace util

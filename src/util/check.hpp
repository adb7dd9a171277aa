#pragma once

// Broken internal invariants. Chart input never reaches these; when one fires the
// program is wrong, so it says where and aborts at once.

namespace util {

[[noreturn]] void fail_at(const char* message, const char* file, int line) noexcept;

} // namespace util

// Ends the program quoting the failed expression, the source file and the line.
#define QV_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::util::fail_at("assertion failed: " #expr, __FILE__, __LINE__))

// Ends the program with a fixed internal failure message in place of an expression.
#define QV_FAIL(message) ::util::fail_at(message, __FILE__, __LINE__)

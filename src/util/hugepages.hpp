#pragma once

// Asking the kernel to back a large fresh buffer with huge pages. A timeline of 650,000
// objects takes 42 MB: in 4 KB pages its first touch costs some 10,000 page faults,
// more than the rest of the load; in 2 MB pages a few dozen.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace util {

// Huge pages are worth asking for only this far apart.
inline constexpr std::size_t HUGE_PAGE_SIZE = std::size_t{2} << 20;

// Advises the whole huge pages inside [data, data + bytes), which should not have been
// touched yet (touched pages keep their small pages). Only a hint: where the kernel
// has no huge pages, or off Linux, nothing happens and nothing fails.
inline void advise_huge_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_SIZE - 1);
  if (bytes < HUGE_PAGE_SIZE || first >= last) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace util

#pragma once

// An allocator over malloc, for buffers as large as a whole resource. Its failure throws
// std::bad_alloc as operator new's does, which the loading step turns into a warning and
// an empty slot. Under AddressSanitizer, operator new that cannot allocate ends the
// process whatever allocator_may_return_null says, while malloc returns null: with this,
// a test can make the allocation fail for real and see play go on.

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace util {

template <class T>
struct MallocAllocator {
  using value_type = T;

  MallocAllocator() = default;
  template <class U>
  MallocAllocator(const MallocAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = std::malloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  friend bool operator==(const MallocAllocator&, const MallocAllocator&) noexcept { return true; }
};

} // namespace util

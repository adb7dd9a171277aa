#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "util/check.hpp"
#include "util/result.hpp"

namespace util {

// The ISAAC generator of Bob Jenkins (32-bit words, 256-word state). One instance
// serves a whole run: first the chart's random blocks, then the lane modifiers.
class IsaacRng {
public:
  static constexpr std::size_t SIZE = 256;

  // Seeded from the operating system's random source (getrandom, else /dev/urandom).
  static Result<IsaacRng> from_os();

  // Seeded with the given words, the rest of the 256 being zero; for tests and replays.
  explicit IsaacRng(std::span<const std::uint32_t> seed);

  // Words come out from the end of each block downwards, as the reference hands them
  // out; for the all-zero seed the first output is 0x7a68710f.
  std::uint32_t next_u32() {
    if (count_ == 0) {
      refill();
      count_ = SIZE;
    }
    return results_[--count_];
  }

  // A uniform value in [0, bound); bound must be positive. Unbiased: the rare draws
  // that would favour low values are rejected and drawn again.
  std::uint32_t gen_below(std::uint32_t bound);

  // A uniform value in [lo, hi], both inclusive; lo must not exceed hi.
  std::int32_t gen_range(std::int32_t lo, std::int32_t hi);

  // A uniformly random permutation of the items, in place (Fisher-Yates).
  template <class T, std::size_t N>
  void shuffle(std::span<T, N> items) {
    QV_ASSERT(items.size() <= UINT32_MAX);
    for (std::size_t i = items.size(); i > 1; --i) {
      const std::size_t j = gen_below(static_cast<std::uint32_t>(i));
      using std::swap;
      swap(items[i - 1], items[j]);
    }
  }

private:
  void refill();

  std::array<std::uint32_t, SIZE> results_{};
  std::array<std::uint32_t, SIZE> memory_{};
  std::uint32_t a_ = 0;
  std::uint32_t b_ = 0;
  std::uint32_t c_ = 0;
  std::size_t count_ = 0;
};

} // namespace util

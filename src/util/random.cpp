#include "util/random.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

#include "util/syscall.hpp"

namespace util {

namespace {

constexpr std::uint32_t GOLDEN_RATIO = 0x9e3779b9;

void mix(std::array<std::uint32_t, 8>& s) {
  auto& [a, b, c, d, e, f, g, h] = s;
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
}

// Fills the buffer from the kernel; getrandom first, the device file when the
// system call is missing (old kernels, some sandboxes).
Result<void> read_os_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = retry_interrupted([&] { return getrandom(out.data() + done, out.size() - done, 0); });
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == out.size()) return {};

  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{std::string("cannot open /dev/urandom: ") + std::strerror(errno)};
  while (done < out.size()) {
    const ssize_t n = retry_interrupted([&] { return ::read(fd, out.data() + done, out.size() - done); });
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return Err{std::string("cannot read /dev/urandom: ") + std::strerror(err)};
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

} // namespace

Result<IsaacRng> IsaacRng::from_os() {
  std::array<std::uint32_t, SIZE> seed{};
  if (auto r = read_os_random(std::as_writable_bytes(std::span(seed))); !r) {
    return std::move(r).take_error();
  }
  return IsaacRng(seed);
}

IsaacRng::IsaacRng(std::span<const std::uint32_t> seed) {
  QV_ASSERT(seed.size() <= SIZE);
  std::copy(seed.begin(), seed.end(), results_.begin());

  std::array<std::uint32_t, 8> s;
  s.fill(GOLDEN_RATIO);
  for (int i = 0; i < 4; ++i) mix(s);

  // Two passes, so that every seed word affects every word of the state.
  for (const auto* source : {&results_, &memory_}) {
    for (std::size_t i = 0; i < SIZE; i += 8) {
      for (std::size_t k = 0; k < 8; ++k) s[k] += (*source)[i + k];
      mix(s);
      for (std::size_t k = 0; k < 8; ++k) memory_[i + k] = s[k];
    }
  }
  // The reference fills a first block here and its published vector is the block
  // after it; the stream starts there, so the vector is the first thing handed out.
  refill();
  count_ = 0;
}

void IsaacRng::refill() {
  std::uint32_t a = a_;
  std::uint32_t b = b_ + ++c_;
  for (std::size_t i = 0; i < SIZE; ++i) {
    switch (i % 4) {
    case 0: a ^= a << 13; break;
    case 1: a ^= a >> 6; break;
    case 2: a ^= a << 2; break;
    default: a ^= a >> 16; break;
    }
    const std::uint32_t x = memory_[i];
    a += memory_[(i + SIZE / 2) % SIZE];
    const std::uint32_t y = memory_[(x >> 2) % SIZE] + a + b;
    memory_[i] = y;
    b = memory_[(y >> 10) % SIZE] + x;
    results_[i] = b;
  }
  a_ = a;
  b_ = b;
}

std::uint32_t IsaacRng::gen_below(std::uint32_t bound) {
  QV_ASSERT(bound > 0);
  // Multiply-and-shift maps a 32-bit word onto [0, bound); the low word tells
  // whether the draw falls in the short tail that would bias the result.
  std::uint64_t m = std::uint64_t{next_u32()} * bound;
  auto low = static_cast<std::uint32_t>(m);
  if (low < bound) {
    const std::uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      m = std::uint64_t{next_u32()} * bound;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

std::int32_t IsaacRng::gen_range(std::int32_t lo, std::int32_t hi) {
  QV_ASSERT(lo <= hi);
  const auto span = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  const std::uint32_t offset = span == UINT32_MAX ? next_u32() : gen_below(span + 1);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + offset);
}

} // namespace util

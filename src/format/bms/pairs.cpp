#include "format/bms/pairs.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace format::bms {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101u;
constexpr std::uint64_t HIGH = ONES * 0x80;
// Eight bytes are four pairs; a pair's mark is the high bit of its first byte.
constexpr std::uint64_t FIRST = 0x0080008000800080u;

// How many pairs are marked, without the library call that std::popcount is on the
// baseline instruction set: the four marks add up in the top 16 bits.
std::size_t marks(std::uint64_t bits) noexcept {
  return static_cast<std::size_t>(((bits >> 7) * 0x0001000100010001u) >> 48);
}

// The high bit of each byte in [lo, hi]; for ASCII bytes no sum carries over.
std::uint64_t in_range(std::uint64_t x, unsigned lo, unsigned hi) noexcept {
  return (x + ONES * (0x80 - lo)) & ~(x + ONES * (0x7F - hi)) & HIGH;
}

template <bool RUNS>
std::optional<PairCount> count_in(std::string_view chars) noexcept {
  PairCount count;
  std::uint64_t seen = 0;   // every byte or'ed together
  std::uint64_t before = 0; // the mark of the pair before the word, moved to the first pair
  const auto add_word = [&](std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    seen |= x;
    // Digits 0-9, A-Z and a-z: letters fold to lower case with one bit.
    const std::uint64_t digit = in_range(x, '0', '9') | in_range(x | ONES * 0x20, 'a', 'z');
    const std::uint64_t zeros = x ^ (ONES * '0');
    const std::uint64_t either = zeros | (zeros >> 8); // of the pair, in its first byte
    const std::uint64_t nonzero = (((either & ~HIGH) + ~HIGH) | either) & FIRST;
    const std::uint64_t counted = digit & (digit >> 8) & nonzero;
    count.objects += marks(counted);
    if constexpr (RUNS) {
      count.runs += marks(counted & ~((counted << 16) | before));
      before = counted >> 48;
    }
  };
  std::size_t i = 0;
  for (; i + 8 <= chars.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, chars.data() + i, 8);
    add_word(x);
  }
  if (i < chars.size()) {
    // Zero bytes are no digits: a trailing odd character pairs with one and counts not.
    std::uint64_t x = 0;
    std::memcpy(&x, chars.data() + i, chars.size() - i);
    add_word(x);
  }
  if (seen & HIGH) return std::nullopt;
  return count;
}

} // namespace

std::optional<PairCount> count_key_pairs(std::string_view chars, bool runs) noexcept {
  return runs ? count_in<true>(chars) : count_in<false>(chars);
}

} // namespace format::bms

#pragma once

// Counting the pairs of a channel line that can name objects, fast enough to run over
// every line of a chart as it is read.

#include <cstddef>
#include <optional>
#include <string_view>

namespace format::bms {

struct PairCount {
  std::size_t objects = 0; // pairs of two base-36 digits other than 00
  std::size_t runs = 0;    // unbroken runs of such pairs, when asked for
};

// Over the characters of a channel line's data, paired from the first; a trailing odd
// character is no pair. None when the text is not all ASCII, whose pairs are of
// characters, not bytes.
std::optional<PairCount> count_key_pairs(std::string_view chars, bool runs) noexcept;

} // namespace format::bms

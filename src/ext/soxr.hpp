#pragma once

// Sample-rate conversion with libsoxr, at its high quality (20-bit precision, a
// passband to 91% of the lower rate's Nyquist frequency).

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace ext {

// Interleaved 16-bit frames of `channels` channels from `from` Hz to `to` Hz, in one
// go: all the input, with the filter's tail flushed, about frames * to / from frames
// out. Clipped to 16 bits, without dither, so silence stays silent.
util::Result<std::vector<std::int16_t>> resample(std::span<const std::int16_t> in, unsigned channels, double from,
                                                 double to);

} // namespace ext

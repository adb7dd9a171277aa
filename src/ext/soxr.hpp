#pragma once

// Sample-rate conversion with libsoxr, at its high quality (20-bit precision, a
// passband to 91% of the lower rate's Nyquist frequency), as a stream: the input comes
// in blocks and the output goes wherever the caller has room, so that no whole copy of
// a sound is needed on either side.

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "util/result.hpp"

namespace ext {

// Interleaved 16-bit frames of `channels` channels from `from` Hz to `to` Hz, clipped
// to 16 bits, without dither, so silence stays silent. All of it, the flushed tail
// included, is about frames * to / from frames, and the same to the sample whatever the
// blocks.
class Resampler {
public:
  static util::Result<Resampler> create(unsigned channels, double from, double to);

  // Takes all of `in` (whole frames) and writes into `out` what is ready; what does not
  // fit stays inside for the next call, which may have an empty `in`. Frames written.
  util::Result<std::size_t> process(std::span<const std::int16_t> in, std::span<std::int16_t> out);
  // After the last input: the rest, in as many calls as `out` needs; 0 when all is out.
  util::Result<std::size_t> flush(std::span<std::int16_t> out);

private:
  struct Delete {
    void operator()(soxr_t resampler) const noexcept { soxr_delete(resampler); }
  };

  Resampler(soxr_t resampler, unsigned channels) : resampler_(resampler), channels_(channels) {}
  util::Result<std::size_t> run(const std::int16_t* in, std::size_t in_frames, std::span<std::int16_t> out);

  std::unique_ptr<soxr, Delete> resampler_;
  unsigned channels_;
};

} // namespace ext

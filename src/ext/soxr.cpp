#include "ext/soxr.hpp"

#include <soxr.h>

#include <cmath>
#include <string>

#include "util/check.hpp"

namespace ext {

util::Result<std::vector<std::int16_t>> resample(std::span<const std::int16_t> in, unsigned channels, double from,
                                                 double to) {
  QV_ASSERT(channels > 0 && from > 0 && to > 0);
  const std::size_t in_frames = in.size() / channels;
  // soxr gives the exact length rounded; one frame more covers the rounding.
  const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(in_frames) * to / from)) + 1;
  std::vector<std::int16_t> out(room * channels);
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: a sound is short, and starting threads would cost more than it saves.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t done = 0;
  const soxr_error_t error = soxr_oneshot(from, to, channels, in.data(), in_frames, nullptr, out.data(), room, &done,
                                          &io, &quality, &runtime);
  if (error) return util::Err{std::string("soxr: ") + error};
  out.resize(done * channels);
  return out;
}

} // namespace ext

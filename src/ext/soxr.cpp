#include "ext/soxr.hpp"

#include <string>

#include "util/check.hpp"

namespace ext {

util::Result<Resampler> Resampler::create(unsigned channels, double from, double to) {
  QV_ASSERT(channels > 0 && from > 0 && to > 0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: a sound is short, and starting threads would cost more than it saves.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  Resampler made(soxr_create(from, to, channels, &error, &io, &quality, &runtime), channels);
  if (error) return util::Err{std::string("soxr: ") + error};
  return made;
}

util::Result<std::size_t> Resampler::process(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
  // A null input would mean the end; an empty block is not that.
  static constexpr std::int16_t none = 0;
  return run(in.empty() ? &none : in.data(), in.size() / channels_, out);
}

util::Result<std::size_t> Resampler::flush(std::span<std::int16_t> out) { return run(nullptr, 0, out); }

util::Result<std::size_t> Resampler::run(const std::int16_t* in, std::size_t in_frames, std::span<std::int16_t> out) {
  std::size_t done = 0;
  // Without a count of input used, soxr takes all of it and keeps what does not fit out.
  const soxr_error_t error =
      soxr_process(resampler_.get(), in, in_frames, nullptr, out.data(), out.size() / channels_, &done);
  if (error) return util::Err{std::string("soxr: ") + error};
  return done;
}

} // namespace ext

#include "engine/sound.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/resource.hpp"
#include "ext/sndfile.hpp"
#include "ext/soxr.hpp"

namespace engine {
namespace {

static_assert(MIXER_FORMAT.format == AUDIO_S16LSB && MIXER_FORMAT.channels == 2,
              "chunks are made of 16-bit stereo frames");
static_assert(std::endian::native == std::endian::little, "samples are kept in AUDIO_S16LSB's byte order");

constexpr std::array<std::string_view, 3> SOUND_EXTS = {".WAV", ".OGG", ".MP3"};

// Frames decoded at a time: small enough to stay in the cache on their way to the
// chunk, large enough that the calls per block cost nothing.
constexpr std::size_t BLOCK_FRAMES = 16384;

// Frames at the mixer's rate that `frames` at `rate` become, give or take the one that
// soxr's rounding adds.
double mixer_frames(std::uint64_t frames, int rate) {
  return static_cast<double>(frames) * MIXER_FORMAT.frequency / rate;
}

bool too_long(std::uint64_t frames, int rate) { return mixer_frames(frames, rate) > MAX_SOUND_FRAMES; }

util::Err too_long_error(const std::string& path) {
  return util::Err{"sound longer than " + std::to_string(MAX_SOUND_SECONDS / 60) + " minutes: " + path};
}

// Rounded to the nearest, and clipped: a decoder's overshoot past full scale (or the sum
// of a mix) must not wrap around into a click.
std::int16_t to_16_bits(float x) {
  float v = x * 32768.0f;
  v = v < 32767.0f ? v : 32767.0f;
  v = v > -32768.0f ? v : -32768.0f;
  return static_cast<std::int16_t>(v + (v < 0.0f ? -0.5f : 0.5f));
}

// Where one channel of a file goes in stereo.
struct Gains {
  float left, right;
};

constexpr float MINUS_3_DB = 0.70710678f;

// Fronts as they are; every other side channel (surround, back, side, height) into its
// own side and every centre into both, at -3 dB; the low-frequency channel is left out,
// as the others carry the sound down to it.
Gains gains_of(int position) {
  switch (position) {
  case SF_CHANNEL_MAP_LEFT:
  case SF_CHANNEL_MAP_FRONT_LEFT: return {1, 0};
  case SF_CHANNEL_MAP_RIGHT:
  case SF_CHANNEL_MAP_FRONT_RIGHT: return {0, 1};
  case SF_CHANNEL_MAP_LFE: return {0, 0};
  case SF_CHANNEL_MAP_REAR_LEFT:
  case SF_CHANNEL_MAP_SIDE_LEFT:
  case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
  case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
  case SF_CHANNEL_MAP_TOP_REAR_LEFT: return {MINUS_3_DB, 0};
  case SF_CHANNEL_MAP_REAR_RIGHT:
  case SF_CHANNEL_MAP_SIDE_RIGHT:
  case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
  case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
  case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return {0, MINUS_3_DB};
  default: return {MINUS_3_DB, MINUS_3_DB};
  }
}

// A file's frames block by block as 16-bit samples of one channel (mono) or two. Of
// integer PCM the 16 bits are read exactly (deeper samples lose their low bits);
// float-coded samples would wrap around past full scale, so they are read as floats and
// clipped here; more than two channels are read as floats and mixed down to stereo.
class FrameReader {
public:
  explicit FrameReader(ext::SoundFile& file) : file_(file) {
    if (file.channels() <= 2) return;
    for (int position : file.channel_map()) gains_.push_back(gains_of(position));
  }

  unsigned channels() const { return file_.channels() == 1 ? 1 : 2; }
  // Whether frames go from the decoder to `out` as they are, with no block between.
  bool reads_straight() const { return gains_.empty() && !file_.float_coded(); }
  std::uint64_t frames_read() const { return frames_read_; }

  // Whole frames of channels() into `out`; how many, 0 at the end.
  std::size_t read(std::span<std::int16_t> out) {
    const std::size_t got = read_block(out);
    frames_read_ += got;
    return got;
  }

private:
  std::size_t read_block(std::span<std::int16_t> out) {
    if (reads_straight()) return file_.read(out);
    const std::size_t frames = out.size() / channels();
    const std::size_t width = gains_.empty() ? channels() : gains_.size();
    floats_.resize(frames * width);
    const std::size_t got = file_.read(std::span(floats_));
    if (gains_.empty()) {
      std::transform(floats_.begin(), floats_.begin() + static_cast<std::ptrdiff_t>(got * width), out.begin(),
                     to_16_bits);
      return got;
    }
    for (std::size_t i = 0; i < got; ++i) {
      float left = 0, right = 0;
      const float* frame = &floats_[i * width];
      for (std::size_t c = 0; c < width; ++c) left += gains_[c].left * frame[c], right += gains_[c].right * frame[c];
      out[2 * i] = to_16_bits(left);
      out[2 * i + 1] = to_16_bits(right);
    }
    return got;
  }

  ext::SoundFile& file_;
  std::vector<Gains> gains_;  // one per channel of the file, when it has more than two
  std::vector<float> floats_;
  std::uint64_t frames_read_ = 0;
};

// A sound in the mixer's format as it comes, written once, where it stays: room for it
// is reserved from the header's length, which libsndfile reads no further than.
class MixerSamples {
public:
  // One frame more than expected, so that the read that finds the end has room.
  explicit MixerSamples(std::size_t expected_frames) { samples_.reserve(2 * (expected_frames + 1)); }

  std::size_t frames() const { return samples_.size() / 2; }

  // Up to `frames` frames of `channels` (1 or 2) from `fill`, which writes whole frames
  // into the span it is given and returns a util::Result of how many. Mono goes to both
  // sides.
  template <class Fill>
  util::Result<std::size_t> put(std::size_t frames, unsigned channels, Fill&& fill) {
    if (channels == 2) {
      const std::span<std::int16_t> into = room(std::min(frames, left()));
      QV_TRY(got, fill(into));
      samples_.resize(samples_.size() - into.size() + 2 * got);
      return got;
    }
    mono_.resize(frames);
    QV_TRY(got, fill(std::span(mono_)));
    const std::span<std::int16_t> into = room(got);
    for (std::size_t i = 0; i < got; ++i) into[2 * i] = into[2 * i + 1] = mono_[i];
    return got;
  }

  Samples take() && {
    // A header that said far too much (an MP3's estimate) leaves unused room behind.
    if (samples_.size() < samples_.capacity() / 4 * 3) samples_.shrink_to_fit();
    return std::move(samples_);
  }

private:
  // Frames that fit in what is left of the reserved room; at least one, so that a read
  // can find the end.
  std::size_t left() const { return std::max<std::size_t>((samples_.capacity() - samples_.size()) / 2, 1); }

  // `frames` frames more at the end. Past the reserved room, which the header's length
  // keeps a sound within, the buffer would grow as a vector does.
  std::span<std::int16_t> room(std::size_t frames) {
    const std::size_t at = samples_.size();
    samples_.resize(at + 2 * frames);
    return std::span(samples_).subspan(at);
  }

  Samples samples_;
  Samples mono_;  // a block on its way to both sides
};

// Keeps the samples alive for exactly as long as the chunk that plays them.
struct ChunkWithSamples {
  Samples samples;
  Mix_Chunk* chunk = nullptr;

  ChunkWithSamples() = default;
  ChunkWithSamples(const ChunkWithSamples&) = delete;
  ChunkWithSamples& operator=(const ChunkWithSamples&) = delete;
  // Mix_FreeChunk halts the channels still playing the samples before they go.
  ~ChunkWithSamples() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

// How many frames the file holds, read through to its end without keeping any.
util::Result<std::uint64_t> count_frames(ext::SoundFile& file) {
  FrameReader reader(file);
  Samples block(BLOCK_FRAMES * reader.channels());
  while (reader.read(block) > 0)
    if (too_long(reader.frames_read(), file.rate())) break;
  if (auto rewound = file.rewind(); !rewound) return std::move(rewound).take_error();
  return reader.frames_read();
}

} // namespace

double SoundResource::duration() const { return chunk_ ? chunk_->alen / BYTESPERSEC : 0.0; }

util::Result<Samples> decode_sound(const std::string& path) {
  QV_TRY(file, ext::SoundFile::open(path));
  const int rate = file.rate();
  // A header that does not tell is made to: the sound is read through once to count.
  std::optional<std::int64_t> said = file.frames();
  if (!said) {
    QV_TRY(counted, count_frames(file));
    said = static_cast<std::int64_t>(counted);
  }
  if (too_long(static_cast<std::uint64_t>(*said), rate)) return too_long_error(path);
  // A header that says too little is held to the limit as frames come. soxr's rounding
  // and the filter's tail add a frame or two.
  const auto expected = static_cast<std::size_t>(mixer_frames(static_cast<std::uint64_t>(*said), rate));
  MixerSamples out(expected + (rate == MIXER_FORMAT.frequency ? 0 : 2));
  FrameReader reader(file);
  const unsigned channels = reader.channels();
  const auto read = [&](std::span<std::int16_t> into) { return util::Result<std::size_t>(reader.read(into)); };

  if (rate == MIXER_FORMAT.frequency) {
    // Stereo 16-bit PCM at the mixer's rate, the usual sound, is read whole in one go.
    const std::size_t block = channels == 2 && reader.reads_straight() ? std::max(BLOCK_FRAMES, expected + 1) : BLOCK_FRAMES;
    for (;;) {
      QV_TRY(got, out.put(block, channels, read));
      if (got == 0) break;
      if (too_long(reader.frames_read(), rate)) return too_long_error(path);
    }
    return std::move(out).take();
  }

  QV_TRY(resampler, ext::Resampler::create(channels, rate, MIXER_FORMAT.frequency));
  // A block of the file at its own rate becomes about this many frames, which soxr
  // gives out over one call or more.
  const std::size_t out_block = static_cast<std::size_t>(mixer_frames(BLOCK_FRAMES, rate)) + 64;
  Samples block(BLOCK_FRAMES * channels);
  // All that soxr has ready, over as many calls as it takes.
  const auto drain = [&](auto&& produce) -> util::Result<void> {
    for (;;) {
      QV_TRY(got, out.put(out_block, channels, produce));
      if (got == 0) return {};
      if (out.frames() > MAX_SOUND_FRAMES) return too_long_error(path);
    }
  };
  for (;;) {
    const std::size_t got = reader.read(block);
    if (got == 0) break;
    if (too_long(reader.frames_read(), rate)) return too_long_error(path);
    std::span<const std::int16_t> in = std::span(block).first(got * channels);
    auto drained = drain([&](std::span<std::int16_t> into) { return resampler.process(std::exchange(in, {}), into); });
    if (!drained) return std::move(drained).take_error();
  }
  auto flushed = drain([&](std::span<std::int16_t> into) { return resampler.flush(into); });
  if (!flushed) return std::move(flushed).take_error();
  return std::move(out).take();
}

util::Result<SharedChunk> make_chunk(Samples samples) {
  QV_ASSERT(samples.size() % MIXER_FORMAT.channels == 0);
  const std::size_t bytes = samples.size() * sizeof(std::int16_t);
  if (bytes > std::numeric_limits<Uint32>::max()) return util::Err{"sound too long for the mixer"};
  auto held = std::make_shared<ChunkWithSamples>();
  held->samples = std::move(samples);
  held->chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(held->samples.data()), static_cast<Uint32>(bytes));
  if (!held->chunk) return util::Err{Mix_GetError()};
  return SharedChunk(held, held->chunk);
}

util::Result<SoundResource> load_sound(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, SOUND_EXTS));
  QV_TRY(samples, decode_sound(resolved));
  if (samples.empty()) return util::Err{"no whole frame of sound: " + resolved};
  QV_TRY(chunk, make_chunk(std::move(samples)));
  return SoundResource(std::move(chunk));
}

} // namespace engine

#include "engine/sound.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <span>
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

// A header whose length is absurd must not make a huge buffer at once: past this the
// buffer grows as the frames come (about 95 seconds at 44100 Hz).
constexpr std::size_t MAX_FIRST_READ = std::size_t{1} << 22;

// Every frame to the end of the file. The first read asks for one frame more than the
// header says, so that a file holding just that many ends it without a second buffer.
template <class T>
std::vector<T> read_all(ext::SoundFile& file) {
  const auto channels = static_cast<std::size_t>(file.channels());
  const std::size_t said = file.frames() > 0 ? static_cast<std::size_t>(file.frames()) : 0;
  std::size_t room = std::min(said, MAX_FIRST_READ) + 1;
  std::size_t frames = 0;
  std::vector<T> out;
  for (;;) {
    out.resize(room * channels);
    frames += file.read(std::span(out).subspan(frames * channels));
    if (frames < room) break;
    room += room / 2 + 4096;
  }
  out.resize(frames * channels);
  return out;
}

// Rounded to the nearest, and clipped: a decoder's overshoot past full scale must not
// wrap around into a click.
Samples clip_to_16_bits(std::span<const float> in) {
  Samples out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    float v = in[i] * 32768.0f;
    v = v < 32767.0f ? v : 32767.0f;
    v = v > -32768.0f ? v : -32768.0f;
    out[i] = static_cast<std::int16_t>(v + (v < 0.0f ? -0.5f : 0.5f));
  }
  return out;
}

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

} // namespace

double SoundResource::duration() const { return chunk_ ? chunk_->alen / BYTESPERSEC : 0.0; }

util::Result<DecodedSound> decode_sound(const std::string& path) {
  QV_TRY(file, ext::SoundFile::open(path));
  // Integers read as 16 bits exactly (deeper ones lose their low bits); floats would
  // wrap around past full scale, so they are read as floats and clipped here.
  Samples samples = file.float_coded() ? clip_to_16_bits(read_all<float>(file)) : read_all<std::int16_t>(file);
  return DecodedSound{file.rate(), file.channels(), std::move(samples)};
}

util::Result<Samples> to_mixer_format(DecodedSound sound) {
  Samples& samples = sound.samples;
  auto channels = static_cast<std::size_t>(sound.channels);
  if (channels > 2) {
    const std::size_t frames = samples.size() / channels;
    for (std::size_t i = 0; i < frames; ++i) {
      samples[2 * i] = samples[channels * i];
      samples[2 * i + 1] = samples[channels * i + 1];
    }
    samples.resize(2 * frames);
    channels = 2;
  }
  if (sound.rate != MIXER_FORMAT.frequency) {
    QV_TRY(resampled, ext::resample(samples, static_cast<unsigned>(channels), sound.rate, MIXER_FORMAT.frequency));
    samples = std::move(resampled);
  }
  if (channels == 1) {
    Samples stereo(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
    return stereo;
  }
  return std::move(samples);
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
  QV_TRY(decoded, decode_sound(resolved));
  QV_TRY(samples, to_mixer_format(std::move(decoded)));
  if (samples.empty()) return util::Err{"no whole frame of sound: " + resolved};
  QV_TRY(chunk, make_chunk(std::move(samples)));
  return SoundResource(std::move(chunk));
}

} // namespace engine

#pragma once

// The chart's sounds, one slot per key. Every sound takes one road, whatever its file
// holds: decoded at its own rate and channel count, brought to the mixer's format, and
// held in a chunk that owns its samples.

#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/malloc_allocator.hpp"
#include "util/result.hpp"

namespace engine {

// The format the mixer is opened in (ui::init_audio) and every chunk is made in.
struct MixerFormat {
  int frequency;
  Uint16 format;
  int channels;
  int chunksize;  // sample frames per mixing buffer
};
inline constexpr MixerFormat MIXER_FORMAT{44100, AUDIO_S16LSB, 2, 2048};

// Decoded bytes per second of mixer audio: 44100 Hz, 16-bit, stereo.
inline constexpr double BYTESPERSEC =
    static_cast<double>(MIXER_FORMAT.frequency * MIXER_FORMAT.channels * sizeof(std::int16_t));

// Interleaved 16-bit samples; in the mixer's format, left and right of each frame. As
// large as a sound, so their memory may fail to come (see util::MallocAllocator).
using Samples = std::vector<std::int16_t, util::MallocAllocator<std::int16_t>>;

// Shared between the slot table and the player's channel bookkeeping; the last holder
// frees the chunk and its samples.
using SharedChunk = std::shared_ptr<Mix_Chunk>;

class SoundResource {
public:
  SoundResource() = default;  // NoSound
  explicit SoundResource(SharedChunk chunk) : chunk_(std::move(chunk)) {}

  bool is_sound() const { return chunk_ != nullptr; }
  // Null for NoSound.
  const SharedChunk& chunk() const { return chunk_; }
  // Seconds of decoded audio; 0.0 for NoSound.
  double duration() const;

private:
  SharedChunk chunk_;
};

// The longest sound loaded: whole songs as one key sound run to about 10 minutes. Its
// chunk is 158,760,000 bytes; the mixer's own bound (32-bit lengths) is 6.7 hours.
inline constexpr int MAX_SOUND_SECONDS = 15 * 60;
inline constexpr std::size_t MAX_SOUND_FRAMES = std::size_t{MAX_SOUND_SECONDS} * MIXER_FORMAT.frequency;

// Every frame the file holds, in whatever format libsndfile reads (WAV of any PCM depth
// or of floats, OGG, FLAC, MP3...), brought to the mixer's rate and to stereo: mono on
// both sides, more channels mixed down (see the source), float-coded samples clipped to
// 16 bits. A header that runs past the end of the file gives what the file holds. A
// sound longer than MAX_SOUND_SECONDS at the mixer's rate is refused ("sound longer
// than 15 minutes"), from its header when it tells, before any buffer is made for it.
// The one place that converts a rate.
util::Result<Samples> decode_sound(const std::string& path);
// A chunk that owns `samples`, whole frames in the mixer's format. Needs the mixer open.
util::Result<SharedChunk> make_chunk(Samples samples);

// "file not found", or why the file does not play (it has no whole frame at the
// mixer's rate, is too long, or cannot be decoded). Needs the mixer open.
util::Result<SoundResource> load_sound(std::string_view path, std::string_view basedir);

} // namespace engine

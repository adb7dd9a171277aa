#pragma once

// An owned libsndfile reader: WAV of every PCM depth and of floats, FLAC, OGG Vorbis
// and Opus, MP3 (through mpg123), AIFF and the rest that libsndfile knows, told apart
// by their contents.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace ext {

class SoundFile {
public:
  // libsndfile's message when it cannot read the file ("Channel count is zero." and
  // the like, for a header it does not accept).
  static util::Result<SoundFile> open(const std::string& path);

  int rate() const { return info_.samplerate; }
  int channels() const { return info_.channels; }
  // As the header says, or none when it does not say (a FLAC stream written without
  // its length): a truncated file holds fewer, and for some formats (MP3) it is only an
  // estimate. Reads stop there in any case.
  std::optional<std::int64_t> frames() const;
  // Where each channel of three or more is meant to sound (SF_CHANNEL_MAP_ values): as
  // the file says (a WAV's channel mask), else in its format's order for the count
  // (Vorbis' own, or the usual WAV order); empty for mono and stereo without a mask.
  std::vector<int> channel_map() const;
  // Whether the samples are coded as floating point (float WAV, Vorbis, Opus, MP3).
  // libsndfile reads these as integers without clipping (and float WAVs unscaled, as
  // -1, 0 or 1): read them as floats.
  bool float_coded() const;

  // Whole interleaved frames into `out`, normalised to the type's full range (floats
  // to -1..1); how many frames were read, 0 at the end.
  std::size_t read(std::span<std::int16_t> out);
  std::size_t read(std::span<float> out);

  // Back to the first frame, as when opened; libsndfile's message when it cannot.
  util::Result<void> rewind();

  // Larger sound files are refused from their size.
  static constexpr std::size_t MAX_FILE_BYTES = std::size_t{1} << 30;

  struct Source;
  SoundFile(SoundFile&&) noexcept;
  SoundFile& operator=(SoundFile&&) noexcept;
  ~SoundFile();

private:
  struct Close {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
  };

  SoundFile(std::unique_ptr<Source> source, SNDFILE* file, const SF_INFO& info);

  // The file that libsndfile reads. Goes after the reader that uses it.
  std::unique_ptr<Source> source_;
  std::unique_ptr<SNDFILE, Close> file_;
  SF_INFO info_;
};

} // namespace ext

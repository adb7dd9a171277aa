#pragma once

// WAV files for the sound tests: sines at chosen pitches or silence, in every PCM coding
// the loader reads, with a header that may say what the data is not.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace testsupport {

enum class Coding { U8, S16, S24, S32, F32 };

inline int bits(Coding c) {
  switch (c) {
  case Coding::U8: return 8;
  case Coding::S16: return 16;
  case Coding::S24: return 24;
  case Coding::S32:
  case Coding::F32: return 32;
  }
  return 0;
}

struct Wav {
  Coding coding = Coding::S16;
  std::uint32_t rate = 44100;
  std::uint16_t channels = 1;
  double seconds = 0.5;
  // Hz of a sine from phase 0 on each channel from the first, at `level` of full scale;
  // 0, and every channel past the list, is silence.
  std::vector<double> tones = {1000, 1500};
  double level = 0.5;
  // Written as WAVE_FORMAT_EXTENSIBLE with this channel mask.
  std::optional<std::uint32_t> channel_mask;
  // What the header says, when not the truth.
  std::optional<std::uint16_t> header_channels;
  std::optional<std::uint32_t> header_rate;
  std::optional<std::uint32_t> header_data_bytes;
  // Bytes of sample data written, when not all of them.
  std::optional<std::size_t> data_bytes;
};

namespace wav_detail {

inline void put_le(std::vector<char>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_sample(std::vector<char>& out, Coding c, double x) {
  switch (c) {
  case Coding::U8: put_le(out, static_cast<std::uint8_t>(std::lround(128 + 127 * x)), 1); break;
  case Coding::S16: put_le(out, static_cast<std::uint16_t>(std::lround(32767 * x)), 2); break;
  case Coding::S24: put_le(out, static_cast<std::uint32_t>(std::lround(8388607 * x)), 3); break;
  case Coding::S32: put_le(out, static_cast<std::uint32_t>(std::llround(2147483647.0 * x)), 4); break;
  case Coding::F32: {
    const auto f = static_cast<float>(x);
    std::uint32_t word;
    std::memcpy(&word, &f, 4);
    put_le(out, word, 4);
    break;
  }
  }
}

} // namespace wav_detail

inline std::vector<char> wav_bytes(const Wav& w) {
  using wav_detail::put_le;
  const auto frames = static_cast<std::size_t>(std::lround(w.seconds * w.rate));
  const int bytes_per_sample = bits(w.coding) / 8;
  std::vector<char> samples;
  samples.reserve(frames * w.channels * static_cast<std::size_t>(bytes_per_sample));
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t ch = 0; ch < w.channels; ++ch) {
      const double hz = ch < w.tones.size() ? w.tones[ch] : 0;
      const double x = hz > 0 ? w.level * std::sin(2 * M_PI * hz * static_cast<double>(i) / w.rate) : 0;
      wav_detail::put_sample(samples, w.coding, x);
    }
  samples.resize(w.data_bytes.value_or(samples.size()));

  const std::uint16_t channels = w.header_channels.value_or(w.channels);
  const std::uint32_t rate = w.header_rate.value_or(w.rate);
  const auto data_bytes = w.header_data_bytes.value_or(static_cast<std::uint32_t>(samples.size()));
  const std::uint16_t format = w.coding == Coding::F32 ? 3 : 1;
  const std::uint32_t fmt_bytes = w.channel_mask ? 40 : 16;
  std::vector<char> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF"), put_le(out, 20 + fmt_bytes + data_bytes, 4), tag("WAVE");
  tag("fmt "), put_le(out, fmt_bytes, 4), put_le(out, w.channel_mask ? 0xFFFE : format, 2), put_le(out, channels, 2);
  put_le(out, rate, 4), put_le(out, rate * channels * bytes_per_sample, 4);
  put_le(out, channels * bytes_per_sample, 2), put_le(out, bits(w.coding), 2);
  if (w.channel_mask) {
    // Valid bits, the mask, and the sub-format GUID whose first two bytes are the format.
    put_le(out, 22, 2), put_le(out, bits(w.coding), 2), put_le(out, *w.channel_mask, 4), put_le(out, format, 2);
    const unsigned char guid_rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), std::begin(guid_rest), std::end(guid_rest));
  }
  tag("data"), put_le(out, data_bytes, 4);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

inline void write_wav(const std::filesystem::path& path, const Wav& w) {
  const std::vector<char> bytes = wav_bytes(w);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport

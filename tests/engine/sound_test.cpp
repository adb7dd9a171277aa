#include "engine/sound.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Made by make-fixtures.sh beside them.
const std::string data = QV_TEST_DATA "/engine/resource";

constexpr double MIXER_RATE = 44100;
// Pitch and length of every sound within half a percent of its own.
constexpr double TOLERANCE = 0.005;

using testsupport::TempDir;

// ---- WAV files written here ----

enum class Coding { U8, S16, S24, S32, F32 };

struct Wav {
  Coding coding = Coding::S16;
  std::uint32_t rate = 44100;
  std::uint16_t channels = 1;
  double seconds = 0.5;
  // Hz of the tone on the left and on the right (any further channels: the left's).
  double left = 1000, right = 1500;
  // What the header says, when not the truth.
  std::optional<std::uint16_t> header_channels;
  std::optional<std::uint32_t> header_rate;
  std::optional<std::uint32_t> header_data_bytes;
  // Bytes of sample data written, when not all of them.
  std::optional<std::size_t> data_bytes;
};

int bits(Coding c) {
  switch (c) {
  case Coding::U8: return 8;
  case Coding::S16: return 16;
  case Coding::S24: return 24;
  case Coding::S32:
  case Coding::F32: return 32;
  }
  return 0;
}

void put_le(std::vector<char>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_sample(std::vector<char>& out, Coding c, double x) {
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

// Sines at half of full scale, starting at phase 0.
void write_wav(const fs::path& path, const Wav& w) {
  const auto frames = static_cast<std::size_t>(std::lround(w.seconds * w.rate));
  const int bytes_per_sample = bits(w.coding) / 8;
  std::vector<char> samples;
  for (std::size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < w.channels; ++ch) {
      const double hz = ch == 1 ? w.right : w.left;
      put_sample(samples, w.coding, 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / w.rate));
    }
  samples.resize(w.data_bytes.value_or(samples.size()));

  const std::uint16_t channels = w.header_channels.value_or(w.channels);
  const std::uint32_t rate = w.header_rate.value_or(w.rate);
  const auto data_bytes = w.header_data_bytes.value_or(static_cast<std::uint32_t>(samples.size()));
  std::vector<char> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF"), put_le(out, 36 + data_bytes, 4), tag("WAVE");
  tag("fmt "), put_le(out, 16, 4), put_le(out, w.coding == Coding::F32 ? 3 : 1, 2), put_le(out, channels, 2);
  put_le(out, rate, 4), put_le(out, rate * channels * bytes_per_sample, 4);
  put_le(out, channels * bytes_per_sample, 2), put_le(out, bits(w.coding), 2);
  tag("data"), put_le(out, data_bytes, 4);
  out.insert(out.end(), samples.begin(), samples.end());
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// ---- Measuring what plays ----

struct Tone {
  double hz = 0;       // from the upward zero crossings
  double seconds = 0;  // from the first to the last sample above half the peak
};

// One channel of interleaved 16-bit stereo at the mixer's rate.
Tone measure(std::span<const std::int16_t> stereo, int channel) {
  std::vector<double> x;
  for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2) x.push_back(stereo[i]);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  if (peak == 0) return {};
  const auto loud = [&](double v) { return std::abs(v) > peak / 2; };
  const auto first = static_cast<std::size_t>(std::find_if(x.begin(), x.end(), loud) - x.begin());
  const auto last = static_cast<std::size_t>(x.rend() - std::find_if(x.rbegin(), x.rend(), loud)) - 1;
  // Where each upward crossing falls between two samples.
  std::vector<double> ups;
  for (std::size_t i = first + 1; i <= last; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) ups.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  Tone tone;
  // A sine passes half its peak a twelfth of a period after its start and before its end.
  if (ups.size() >= 2) tone.hz = static_cast<double>(ups.size() - 1) / (ups.back() - ups.front()) * MIXER_RATE;
  tone.seconds = static_cast<double>(last - first) / MIXER_RATE + (tone.hz > 0 ? 1 / (6 * tone.hz) : 0);
  return tone;
}

std::span<const std::int16_t> samples_of(const Mix_Chunk& chunk) {
  return {reinterpret_cast<const std::int16_t*>(chunk.abuf), chunk.alen / sizeof(std::int16_t)};
}

void expect_tone(std::span<const std::int16_t> stereo, double left, double right, double seconds) {
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch == 0 ? "left" : "right");
    const Tone got = measure(stereo, ch);
    const double hz = ch == 0 ? left : right;
    EXPECT_NEAR(got.hz, hz, hz * TOLERANCE);
    EXPECT_NEAR(got.seconds, seconds, seconds * TOLERANCE);
  }
}

// The mixer in the format the program opens it with, on the driver given.
class Sounds : public testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
  }
  void TearDown() override {
    Mix_CloseAudio();
    SDL_Quit();
  }

  TempDir dir;
};

// ---- Pitch and length ----

TEST_F(Sounds, WavsOfEveryRateAndSampleFormatKeepTheirPitchAndLength) {
  const std::uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000};
  const Coding codings[] = {Coding::U8, Coding::S16, Coding::S24, Coding::S32, Coding::F32};
  for (std::uint32_t rate : rates)
    for (Coding coding : codings)
      for (std::uint16_t channels : {1, 2, 6}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << bits(coding) << " bits"
                                        << (coding == Coding::F32 ? " float, " : ", ") << channels << " channels");
        Wav w;
        w.rate = rate, w.coding = coding, w.channels = channels;
        write_wav(dir.path / "tone.wav", w);
        auto loaded = engine::load_sound("tone.wav", dir.path.string());
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_NEAR(loaded->duration(), 0.5, 0.5 * TOLERANCE);
        // Mono plays on both sides; of more channels, the first two.
        expect_tone(samples_of(*loaded->chunk()), 1000, channels == 1 ? 1000 : 1500, 0.5);
      }
}

TEST_F(Sounds, OggMp3AndFlacKeepTheirPitchAndLength) {
  struct Case {
    const char* name;
    double left, right, seconds;
  };
  // In stereo the right is another tone. The 8 and 11.025 kHz MP3s are MPEG-2.5.
  const Case cases[] = {
      {"tone48k.ogg", 1000, 1500, 0.5}, {"tone96k.ogg", 1000, 1000, 0.5}, {"BGM.ogg", 330, 330, 0.5},
      {"tone8k.mp3", 1000, 1000, 0.5},  {"tone11k.mp3", 1000, 1000, 0.5}, {"tone48k.mp3", 1000, 1500, 0.5},
      {"Voice.MP3", 550, 550, 0.5},     {"hit.mp3", 660, 660, 0.5},         {"tone8k.flac", 1000, 1000, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::load_sound(c.name, data);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Decoded to the file's own length: no encoder padding, no tail lost.
    EXPECT_NEAR(loaded->duration(), c.seconds, c.seconds * TOLERANCE);
    expect_tone(samples_of(*loaded->chunk()), c.left, c.right, c.seconds);
  }
}

TEST_F(Sounds, LoudFloatsAreClippedNotWrapped) {
  // 1.6 times full scale: wrapping would turn the top of each wave into its bottom.
  Wav w;
  w.coding = Coding::F32;
  write_wav(dir.path / "loud.wav", w);
  std::vector<char> bytes;
  {
    std::ifstream in(dir.path / "loud.wav", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    float f;
    std::memcpy(&f, &bytes[at], 4);
    f *= 3.2f;
    std::memcpy(&bytes[at], &f, 4);
  }
  std::ofstream(dir.path / "loud.wav", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  auto loaded = engine::load_sound("loud.wav", dir.path.string());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const auto samples = samples_of(*loaded->chunk());
  // A quarter period in: the crest, held at full scale.
  EXPECT_EQ(samples[2 * 11], 32767);
  EXPECT_EQ(samples[2 * 33], -32768);
  for (std::size_t i = 2; i < samples.size(); i += 2)
    ASSERT_LT(std::abs(samples[i] - samples[i - 2]), 32768) << "a jump at frame " << i / 2;
}

// ---- In the mixed output ----

// SDL's disk driver writes what the mixer mixes into a file, a few times faster than
// real time.
class MixedOutput : public testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
  }
  void TearDown() override {
    if (SDL_WasInit(SDL_INIT_AUDIO)) {
      Mix_CloseAudio();
      SDL_Quit();
    }
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

  // Plays the chunk to its end and gives back all that the mixer put out.
  std::vector<std::int16_t> play(const engine::SharedChunk& chunk) {
    const int channel = Mix_PlayChannel(-1, chunk.get(), 0);
    EXPECT_GE(channel, 0) << Mix_GetError();
    const Uint32 start = SDL_GetTicks();
    while (channel >= 0 && Mix_Playing(channel) && SDL_GetTicks() - start < 10000) SDL_Delay(2);
    SDL_Delay(50);  // the last buffer out
    Mix_CloseAudio();
    SDL_Quit();
    std::ifstream in(out_, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  TempDir dir;
  const std::string out_ = (dir.path / "mixed.raw").string();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MixedOutput, SoundsPlayAtTheirOwnPitchAndLength) {
  Wav w;
  w.rate = 48000, w.channels = 2;
  write_wav(dir.path / "tone48k.wav", w);
  struct Case {
    std::string name, basedir;
    double left, right;
  };
  const Case cases[] = {
      {"tone48k.wav", dir.path.string(), 1000, 1500},
      {"tone8k.mp3", data, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
      ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
      ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
    }
    auto loaded = engine::load_sound(c.name, c.basedir);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const std::vector<std::int16_t> mixed = play(loaded->chunk());
    ASSERT_GT(mixed.size(), 2 * 22050u);
    expect_tone(mixed, c.left, c.right, 0.5);
  }
}

// ---- Bad headers and tiny sounds ----

TEST_F(Sounds, BadHeadersAreAMessageAndShortDataPlaysWhatThereIs) {
  struct Case {
    const char* what;
    std::function<void(Wav&)> change;
    double seconds;  // negative: the load fails
  };
  const Case cases[] = {
      {"0 channels", [](Wav& w) { w.header_channels = 0; }, -1},
      {"a rate of 0", [](Wav& w) { w.header_rate = 0; }, -1},
      // The header says 0.5 s; the file holds 0.125 s.
      {"data past the end", [](Wav& w) { w.header_data_bytes = 44100, w.data_bytes = 11026; }, 0.125},
      {"data past the end at 48 kHz", [](Wav& w) { w.rate = 48000, w.header_data_bytes = 48000, w.data_bytes = 12000; },
       0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wav w;
    c.change(w);
    write_wav(dir.path / "bad.wav", w);
    auto loaded = engine::load_sound("bad.wav", dir.path.string());
    if (c.seconds < 0) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_NE(loaded.error(), "");
      EXPECT_NE(loaded.error(), "file not found");
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_NEAR(loaded->duration(), c.seconds, c.seconds * TOLERANCE);
    expect_tone(samples_of(*loaded->chunk()), 1000, 1000, c.seconds);
  }
}

TEST_F(Sounds, ASoundOfLessThanAFrameIsWholeFramesOrAMessage) {
  struct Case {
    Coding coding;
    std::uint32_t rate;
    std::size_t data_bytes;
  };
  const Case cases[] = {
      {Coding::S16, 44100, 1}, {Coding::S16, 44100, 2}, {Coding::S16, 44100, 3}, {Coding::U8, 44100, 1},
      {Coding::S16, 48000, 2}, {Coding::S16, 96000, 2}, {Coding::S16, 8000, 2},  {Coding::S16, 44100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data_bytes << " bytes of " << bits(c.coding) << " bits at " << c.rate);
    Wav w;
    w.coding = c.coding, w.rate = c.rate, w.data_bytes = c.data_bytes;
    write_wav(dir.path / "tiny.wav", w);
    auto loaded = engine::load_sound("tiny.wav", dir.path.string());
    if (!loaded) {
      EXPECT_NE(loaded.error(), "");
      continue;
    }
    const Mix_Chunk& chunk = *loaded->chunk();
    EXPECT_GT(chunk.alen, 0u);
    EXPECT_EQ(chunk.alen % 4, 0u);
    EXPECT_LE(chunk.alen, 4u * 6);
    // The mixer takes it.
    const int channel = Mix_PlayChannel(-1, loaded->chunk().get(), 0);
    EXPECT_GE(channel, 0) << Mix_GetError();
    Mix_HaltChannel(-1);
  }
}

// ---- Chunks ----

TEST_F(Sounds, AChunkOwnsItsSamplesInTheMixersFormat) {
  engine::Samples samples{1, -1, 2, -2, 32767, -32768};
  auto chunk = engine::make_chunk(samples);
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  ASSERT_EQ((*chunk)->alen, 12u);
  // Little-endian 16-bit, left first.
  const Uint8 want[] = {1, 0, 0xff, 0xff, 2, 0, 0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80};
  EXPECT_TRUE(std::equal(std::begin(want), std::end(want), (*chunk)->abuf));
  EXPECT_EQ((*chunk)->volume, MIX_MAX_VOLUME);
  // The samples go with the last holder, which may be a playing channel's bookkeeping.
  std::weak_ptr<Mix_Chunk> watch = *chunk;
  engine::SharedChunk other = *chunk;
  chunk->reset();
  EXPECT_FALSE(watch.expired());
  other.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(Sounds, EverySoundNeedsTheMixerOpen) {
  Wav w;
  write_wav(dir.path / "tone.wav", w);
  Mix_CloseAudio();
  auto loaded = engine::load_sound("tone.wav", dir.path.string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error(), "");
  EXPECT_FALSE(engine::make_chunk(engine::Samples(4)).ok());
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
}

} // namespace

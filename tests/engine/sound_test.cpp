#include "engine/sound.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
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

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/tone.hpp"
#include "support/wav.hpp"
#include "util/std.hpp"

namespace {

namespace fs = std::filesystem;

// Made by make-fixtures.sh beside them.
const std::string data = QV_TEST_DATA "/engine/resource";

// Pitch and length of every sound within half a percent of its own.
constexpr double TOLERANCE = 0.005;

using testsupport::Coding;
using testsupport::TempDir;
using testsupport::Tone;
using testsupport::Wav;
using testsupport::bits;
using testsupport::measure;
using testsupport::write_wav;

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
        // Mono plays on both sides. Of six channels only the fronts sound here: they stay
        // where they are.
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
      // Its header does not say how long it is.
      {"tone8k-nolength.flac", 1000, 1000, 0.5},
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
    std::size_t frames;  // at the mixer's rate; 0: the load fails
  };
  // Half a frame is none; one frame at 44.1 kHz is one, at 8 kHz five and a half, rounded
  // up, at 96 kHz less than half of one, rounded down.
  const Case cases[] = {
      {Coding::S16, 44100, 1, 0}, {Coding::S16, 44100, 2, 1}, {Coding::S16, 44100, 3, 1},
      {Coding::U8, 44100, 1, 1},  {Coding::S16, 48000, 2, 1}, {Coding::S16, 96000, 2, 0},
      {Coding::S16, 8000, 2, 6},  {Coding::S16, 44100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data_bytes << " bytes of " << bits(c.coding) << " bits at " << c.rate);
    Wav w;
    w.coding = c.coding, w.rate = c.rate, w.data_bytes = c.data_bytes;
    write_wav(dir.path / "tiny.wav", w);
    auto loaded = engine::load_sound("tiny.wav", dir.path.string());
    if (c.frames == 0) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), "no whole frame of sound: " + (dir.path / "tiny.wav").string());
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->chunk()->alen, 4 * c.frames);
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
  write_wav(dir.path / "tone.wav", Wav{});
  fs::copy_file(data + "/hit.mp3", dir.path / "hit.mp3");
  Mix_CloseAudio();
  for (const char* name : {"tone.wav", "hit.mp3"}) {
    auto loaded = engine::load_sound(name, dir.path.string());
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_NE(loaded.error(), "") << name;
  }
  EXPECT_FALSE(engine::make_chunk(engine::Samples(4)).ok());
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
}

// ---- Which file a name means ----

TEST_F(Sounds, SoundsAreFoundInAnyCaseAndUnderAnotherExtension) {
  struct Case {
    const char* name;
    double seconds;  // duration at the mixer's rate
    double tolerance;
    double tone;  // Hz of the fixture's sine
  };
  // MP3s decode without the encoder's padding, to their own length.
  const Case cases[] = {
      {"sound/kick.wav", 0.1, 0.001, 440},   // sound/Kick.WAV, mono
      {"SOUND\\KICK.ogg", 0.1, 0.001, 440},  // the same file: .ogg is an alternative too
      {"bgm.wav", 0.5, 0.0025, 330},         // only BGM.ogg exists
      {"HIT.MP3", 0.5, 0.0025, 660},         // MP3 at the mixer's rate
      {"voice.wav", 0.5, 0.0025, 550},       // Voice.MP3 at 32 kHz mono: converted, not sped up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::load_sound(c.name, data);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->is_sound());
    EXPECT_NEAR(loaded->duration(), c.seconds, c.tolerance);
    EXPECT_NEAR(measure(samples_of(*loaded->chunk()), 0).hz, c.tone, c.tone * TOLERANCE);
    EXPECT_NE(Mix_PlayChannel(-1, loaded->chunk().get(), 0), -1) << Mix_GetError();
  }
  Mix_HaltChannel(-1);
}

TEST_F(Sounds, DurationIsTheDecodedLengthAtTheMixersRate) {
  Wav two;
  two.channels = 2, two.seconds = 2;
  write_wav(dir.path / "two.wav", two);
  Wav mono;
  mono.rate = 22050, mono.seconds = 1;  // converted to 44100 Hz stereo on load
  write_wav(dir.path / "mono.wav", mono);
  auto loaded_two = engine::load_sound("two.wav", dir.path.string());
  ASSERT_TRUE(loaded_two.ok()) << loaded_two.error();
  EXPECT_EQ(loaded_two->chunk()->alen, 352800u);
  EXPECT_EQ(loaded_two->duration(), 2.0);
  auto loaded_mono = engine::load_sound("MONO.WAV", dir.path.string());
  ASSERT_TRUE(loaded_mono.ok()) << loaded_mono.error();
  EXPECT_EQ(loaded_mono->duration(), 1.0);
  EXPECT_EQ(engine::SoundResource().duration(), 0.0);
  EXPECT_EQ(engine::SoundResource().chunk(), nullptr);
}

TEST_F(Sounds, BadSoundsGiveAMessage) {
  // cutframe.mp3 ends inside its first frame.
  const char* const names[] = {"badwave.wav", "badvorbis.ogg", "junk.mp3", "cutframe.mp3", "bitmap.mp3"};
  for (const char* name : names) {
    auto loaded = engine::load_sound(name, data);
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_NE(loaded.error(), "") << name;
    EXPECT_NE(loaded.error(), "file not found") << name;
  }
  auto missing = engine::load_sound("nothere.wav", data);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "file not found");
  // A chart's folder that does not exist.
  auto nofolder = engine::load_sound("kick.wav", data + "/nothere");
  ASSERT_FALSE(nofolder.ok());
  EXPECT_EQ(nofolder.error(), "file not found");
}

TEST_F(Sounds, TruncatedMp3GivesWhatItHolds) {
  // The first 40 % of two seconds of sine.
  auto loaded = engine::load_sound("truncated.mp3", data);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_GT(loaded->duration(), 0.5);
  EXPECT_LT(loaded->duration(), 1.0);
}

// Same-stem files of different lengths side by side (WAVs all, which libsndfile knows
// by content): each name finds its own file, wherever the listing puts the others.
TEST_F(Sounds, AnExactNameWinsOverSameStemFiles) {
  const std::string base = dir.path.string();
  const std::pair<const char*, double> sounds[] = {{"kick.wav", 1}, {"kick.ogg", 2}, {"snare.wav", 3}};
  for (const auto& [name, seconds] : sounds) {
    Wav w;
    w.channels = 2, w.seconds = seconds;
    write_wav(dir.path / name, w);
  }
  std::ofstream(dir.path / "snare.txt") << "not a sound\n";
  for (const auto& [name, seconds] : sounds) {
    auto loaded = engine::load_sound(util::to_ascii_upper(name), base);
    ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.error();
    EXPECT_EQ(loaded->duration(), seconds) << name;
  }
}

// A FIFO without a writer would keep loading waiting in open() for ever, /dev/zero never
// ends: neither is opened.
TEST_F(Sounds, OnlyRegularFilesLoad) {
  ASSERT_EQ(mkfifo((dir.path / "fifo.wav").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path / "zero.wav");
  fs::create_directory(dir.path / "folder.wav");
  for (const char* name : {"fifo.wav", "zero.wav", "folder.wav"}) {
    auto sound = engine::load_sound(name, dir.path.string());
    ASSERT_FALSE(sound.ok()) << name;
    EXPECT_EQ(sound.error(), "not a regular file") << name;
  }
}

// ---- More than two channels ----

// Loudness of each side against the tone as written: 1 as loud, 0.707 at -3 dB; within
// `tolerance`, which a lossy coding needs wider.
void expect_levels(const Mix_Chunk& chunk, double level, double left, double right, double tolerance = 0.01) {
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch == 0 ? "left" : "right");
    const Tone got = measure(samples_of(chunk), ch);
    const double want = ch == 0 ? left : right;
    EXPECT_NEAR(got.peak / (32767 * level), want, tolerance);
    if (want > 0) {
      EXPECT_NEAR(got.hz, 1000, 1000 * TOLERANCE);
    }
  }
}

constexpr double M3DB = 0.7071;

TEST_F(Sounds, EveryChannelIsHeardOnItsOwnSideOrOnBoth) {
  struct Case {
    const char* what;
    std::uint16_t channels;
    std::optional<std::uint32_t> mask;
    std::size_t sounding;  // the one channel that holds the tone
    double left, right;
    Coding coding = Coding::S16;
    std::uint32_t rate = 44100;
  };
  // Without a mask, the usual order for the count: 3 L R C, 4 L R BL BR, 5 L R C BL BR,
  // 6 L R C LFE BL BR, 7 L R C LFE BC SL SR, 8 L R C LFE BL BR SL SR.
  const Case cases[] = {
      {"5.1 front left", 6, {}, 0, 1, 0},
      {"5.1 front right", 6, {}, 1, 0, 1},
      {"5.1 centre", 6, {}, 2, M3DB, M3DB},
      {"5.1 low frequencies", 6, {}, 3, 0, 0},
      {"5.1 back left", 6, {}, 4, M3DB, 0},
      {"5.1 back right", 6, {}, 5, 0, M3DB},
      {"5.1 centre, 24 bits", 6, {}, 2, M3DB, M3DB, Coding::S24},
      {"5.1 centre, floats", 6, {}, 2, M3DB, M3DB, Coding::F32},
      {"5.1 centre at 48 kHz", 6, {}, 2, M3DB, M3DB, Coding::S16, 48000},
      {"3 channels: centre", 3, {}, 2, M3DB, M3DB},
      {"4 channels: back left", 4, {}, 2, M3DB, 0},
      {"5 channels: back right", 5, {}, 4, 0, M3DB},
      {"6.1 back centre", 7, {}, 4, M3DB, M3DB},
      {"7.1 side left", 8, {}, 6, M3DB, 0},
      {"7.1 side right", 8, {}, 7, 0, M3DB},
      {"10 channels: the tenth", 10, {}, 9, M3DB, M3DB},
      // The mask puts a back left where the usual order has the centre.
      {"mask FL FR BL: back left", 3, 0x13, 2, M3DB, 0},
      {"mask FL FR FC LFE SL SR: side right", 6, 0x60F, 5, 0, M3DB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wav w;
    w.channels = c.channels, w.channel_mask = c.mask, w.coding = c.coding, w.rate = c.rate;
    w.tones.assign(c.channels, 0);
    w.tones[c.sounding] = 1000;
    write_wav(dir.path / "surround.wav", w);
    auto loaded = engine::load_sound("surround.wav", dir.path.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_NEAR(loaded->duration(), 0.5, 0.5 * TOLERANCE);
    expect_levels(*loaded->chunk(), w.level, c.left, c.right);
  }
  // 5.1 with the tone in its centre, in FLAC (the WAV order) and in Vorbis (its own).
  for (const auto& [name, tolerance] : {std::pair{"centre51.flac", 0.01}, std::pair{"centre51.ogg", 0.1}}) {
    SCOPED_TRACE(name);
    auto loaded = engine::load_sound(name, data);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // ffmpeg's sine is at an eighth of full scale.
    expect_levels(*loaded->chunk(), 0.125, M3DB, M3DB, tolerance);
  }
}

TEST_F(Sounds, AMixLouderThanFullScaleIsClippedNotWrapped) {
  // Every channel of 5.1 at 0.9 of full scale: 0.9 * (1 + 2 * 0.707) on each side.
  Wav w;
  w.channels = 6, w.level = 0.9, w.tones.assign(6, 1000);
  write_wav(dir.path / "loud.wav", w);
  auto loaded = engine::load_sound("loud.wav", dir.path.string());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const auto samples = samples_of(*loaded->chunk());
  // A quarter period in: the crest, held at full scale.
  EXPECT_EQ(samples[2 * 11], 32767);
  EXPECT_EQ(samples[2 * 11 + 1], 32767);
  EXPECT_EQ(samples[2 * 33], -32768);
  for (std::size_t i = 2; i < samples.size(); ++i)
    ASSERT_LT(std::abs(samples[i] - samples[i - 2]), 32768) << "a jump at sample " << i;
}

// ---- Sounds that would become huge ----

// How far the resident memory's high-water mark rises while `f` runs, in bytes.
template <class F>
long peak_growth(F&& f) {
  const auto kilobytes = [](const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1L;
  };
  // Linux resets the mark to the present size on this.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = kilobytes("VmRSS:");
  f();
  return (kilobytes("VmHWM:") - before) * 1024;
}

TEST_F(Sounds, ASoundLongerThanFifteenMinutesIsAMessageBeforeItTakesMemory) {
  // 901 frames at 1 Hz: 15 minutes and a second at the mixer's rate.
  Wav w;
  w.rate = 1, w.seconds = 901, w.tones = {0};
  write_wav(dir.path / "hertz1.wav", w);
  // 16 minutes of 44.1 kHz stereo: a 169 MB file, silence after its header that the file
  // system holds no blocks for. Refused from its header, it is never read.
  Wav sixteen;
  sixteen.channels = 2, sixteen.seconds = 0, sixteen.header_data_bytes = 16u * 60 * 44100 * 4;
  write_wav(dir.path / "sixteen.wav", sixteen);
  fs::resize_file(dir.path / "sixteen.wav", 44 + *sixteen.header_data_bytes);
  struct Case {
    std::string name, basedir;
  };
  const Case cases[] = {
      {"hertz1.wav", dir.path.string()},
      {"sixteen.wav", dir.path.string()},
      {"hertz1.flac", data},            // 1000 frames at 1 Hz
      {"sixteen.flac", data},           // 16 minutes of silence
      {"sixteen-nolength.flac", data},  // the same, without its length in the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Result<engine::SoundResource> loaded = util::Err{"not loaded"};
    const long growth = peak_growth([&] { loaded = engine::load_sound(c.name, c.basedir); });
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "sound longer than 15 minutes: " + (fs::path(c.basedir) / c.name).string());
    EXPECT_LT(growth, 4 << 20);
  }
}

TEST_F(Sounds, ASoundTakesLittleMoreMemoryThanItsChunkWhileItLoads) {
  // A minute of mono silence in a file of 9 kB: 10.6 MB in the mixer's format. Decoded
  // whole and then converted, it took one and a half times that.
  util::Result<engine::SoundResource> loaded = util::Err{"not loaded"};
  const long growth = peak_growth([&] { loaded = engine::load_sound("minute.flac", data); });
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const double chunk = loaded->chunk()->alen;
  EXPECT_EQ(chunk, 60 * engine::BYTESPERSEC);
  // The chunk and a sanitizer's bookkeeping of it; no second copy of the sound.
  EXPECT_LT(growth, 1.25 * chunk) << growth / chunk << " times the chunk";
}

// ---- Memory that cannot be had ----

// The built program plays a chart whose first sound needs 148 MB, with less memory than
// that: under AddressSanitizer an allocation past 64 MB fails (malloc returns null), in a
// plain build the address space ends.
TEST(SoundMemory, ASoundWhoseMemoryCannotBeHadIsAWarningAndPlayGoesOn) {
  TempDir dir;
  fs::copy_file(data + "/fourteen.flac", dir.path / "fourteen.flac");
  fs::copy_file(data + "/hit.mp3", dir.path / "hit.mp3");
  std::ofstream(dir.path / "chart.bms") << "#BPM 240\n#WAV01 fourteen.flac\n#WAV02 hit.mp3\n#00101:0102\n";
  std::vector<std::pair<std::string, std::string>> env = {{"SDL_AUDIODRIVER", "dummy"}};
#if defined(__SANITIZE_ADDRESS__)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", (inherited ? std::string(inherited) + ":" : std::string()) +
                                       "allocator_may_return_null=1:max_allocation_size_mb=64");
  const std::string script = "exec \"$0\" -X -q \"$1\"";
#else
  // Sound-only play takes some 60 MB of address space in a plain build.
  const std::string script = "ulimit -v 102400 && exec \"$0\" -X -q \"$1\"";
#endif
  const auto r = testsupport::run_process("/bin/sh", {"-c", script, QV_BINARY, (dir.path / "chart.bms").string()},
                                          env, 40000);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("*** Warning: failed to load sound #WAV01 (fourteen.flac)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("#WAV02"), std::string::npos) << r.err;
}

} // namespace

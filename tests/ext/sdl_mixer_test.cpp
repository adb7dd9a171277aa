/*
 * Checks the mixer wrappers on a real SDL_mixer device, opened afresh for each test and by default
 * on SDL's dummy driver. An empty optional stands for "all channels" or "no group" where SDL takes
 * -1. Sounds come from a WAV file built in memory, which load_tone turns into a chunk that the
 * fixture owns and frees. The playing test depends on real time: its checks must finish while the
 * tone still sounds.
 */
#include "ext/sdl_mixer.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

namespace {

// A mono 16-bit WAV file of a 440 Hz tone.
std::vector<std::uint8_t> tone_wav(int rate, int milliseconds) {
  // At 22050 Hz, 600 ms gives 13230 samples, or 26460 bytes of data. The product is 32-bit, so
  // rate times milliseconds must stay below 2^32.
  const std::uint32_t samples = static_cast<std::uint32_t>(rate) * milliseconds / 1000;
  const std::uint32_t data_size = samples * 2;
  std::vector<std::uint8_t> wav;
  // Appends the low bytes first, as WAV requires: put(0x1234, 2) adds 0x34, then 0x12.
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* text) { wav.insert(wav.end(), text, text + 4); };
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  tag("RIFF"), put(36 + data_size, 4), tag("WAVE");
  tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2),
      put(16, 2);
  tag("data"), put(data_size, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    double s = std::sin(2 * M_PI * 440 * i / rate) * 8000;
    // Going through int16_t keeps negative samples in two's complement: -2 is stored as FE FF.
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(s)), 2);
  }
  return wav;
}

class Mixer : public testing::Test {
protected:
  void SetUp() override {
    // Real time, so a sound plays long enough to be seen playing.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
    // An argument of -1 changes nothing and returns the current count. The averages and limits
    // tested below rely on it being 8.
    ASSERT_EQ(Mix_AllocateChannels(-1), 8);
  }
  void TearDown() override {
    // The chunk goes first, while the mixer is still open. It is null in tests that load no tone.
    if (chunk_) Mix_FreeChunk(chunk_);
    Mix_CloseAudio();
    SDL_Quit();
  }
  Mix_Chunk* load_tone(int milliseconds) {
    wav_ = tone_wav(22050, milliseconds);
    // The final 1 makes SDL_mixer close the stream, even on failure. The fixture keeps one chunk,
    // so call this once per test.
    chunk_ = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav_.data(), static_cast<int>(wav_.size())), 1);
    return chunk_;
  }

private:
  std::vector<std::uint8_t> wav_;
  Mix_Chunk* chunk_ = nullptr;
};

TEST_F(Mixer, AbsentChannelMeansAllForVolumesAndCounts) {
  ext::set_channel_volume(std::nullopt, 64);
  EXPECT_EQ(ext::get_channel_volume(5), 64);
  ext::set_channel_volume(2, 104);
  EXPECT_EQ(ext::get_channel_volume(2), 104);
  EXPECT_EQ(ext::get_channel_volume(3), 64);
  // Seven channels at 64 and one at 104 add up to 552, so the average is 69.
  EXPECT_EQ(ext::get_channel_volume(std::nullopt), (7 * 64 + 104) / 8);
  EXPECT_EQ(ext::num_playing(std::nullopt), 0);
  EXPECT_EQ(ext::reserve_channels(2), 2);
  EXPECT_EQ(ext::reserve_channels(100), 8);
}

TEST_F(Mixer, GroupChannelReportsWhetherSdlTookIt) {
  struct Case {
    std::optional<int> channel, group;
    bool taken;
  } cases[] = {
      {0, 0, true},
      {7, 1, true},
      {3, std::nullopt, true}, // -1 takes the channel out of its group
      {std::nullopt, 1, false},
      {-5, 1, false},
      {9, 1, false}, // not 8: SDL_mixer 1.2 lets one past the end through
  };
  for (const auto& c : cases)
    EXPECT_EQ(ext::group_channel(c.channel, c.group), c.taken)
        << "channel " << c.channel.value_or(-1) << ", group " << c.group.value_or(-1);
}

TEST_F(Mixer, PlayingSoundsShowInCountsAndGroups) {
  Mix_Chunk* tone = load_tone(600);
  ASSERT_NE(tone, nullptr) << Mix_GetError();
  for (int channel : {1, 2}) ASSERT_TRUE(ext::group_channel(channel, 1));
  ASSERT_TRUE(ext::group_channel(0, 0));
  EXPECT_EQ(ext::newest_in_group(1), std::nullopt);

  // Newest is told by start tick, so the starts lie a few milliseconds apart.
  ASSERT_EQ(Mix_PlayChannel(2, tone, 0), 2) << Mix_GetError();
  EXPECT_EQ(ext::num_playing(2), 1);
  EXPECT_EQ(ext::num_playing(1), 0);
  EXPECT_EQ(ext::newest_in_group(1), 2);
  SDL_Delay(5);
  ASSERT_EQ(Mix_PlayChannel(1, tone, 0), 1) << Mix_GetError();
  EXPECT_EQ(ext::num_playing(std::nullopt), 2);
  // Channel 1 started after channel 2, so start time decides here, not channel number.
  EXPECT_EQ(ext::newest_in_group(1), 1);
  EXPECT_EQ(ext::newest_in_group(0), std::nullopt);
  SDL_Delay(5);
  ASSERT_EQ(Mix_PlayChannel(0, tone, 0), 0) << Mix_GetError();
  EXPECT_EQ(ext::newest_in_group(0), 0);
  EXPECT_EQ(ext::newest_in_group(std::nullopt), 0);
  EXPECT_EQ(ext::newest_in_group(1), 1);

  // With channel 1 halted, channel 2 is the newest left in its group, and channels 0 and 2 still
  // play.
  Mix_HaltChannel(1);
  EXPECT_EQ(ext::newest_in_group(1), 2);
  EXPECT_EQ(ext::num_playing(std::nullopt), 2);

  // The rest end by themselves once the driver has consumed them.
  Uint32 deadline = SDL_GetTicks() + 3000;
  while (ext::num_playing(std::nullopt) > 0 && SDL_GetTicks() < deadline) SDL_Delay(10);
  // If the deadline ended the wait, this fails instead of the test hanging.
  EXPECT_EQ(ext::num_playing(std::nullopt), 0);
  EXPECT_EQ(ext::newest_in_group(1), std::nullopt);
  EXPECT_EQ(ext::newest_in_group(std::nullopt), std::nullopt);
}

} // namespace

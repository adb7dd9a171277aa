// Opens fuzzed bytes as a movie exactly as the loader does (`MPEG::from_bytes`, video on,
// looping, decoding into a 256 by 256 surface), decodes its frames on this thread as fast
// as SMPEG can, then goes back to the top and plays, as a looping background layer does,
// and stops.
//
// SMPEG's MPEG-1 picture decoder trusts the picture data it is given: wrong bits inside a
// picture make it read and write outside its pictures, which no cut of the data can
// prevent. So the mutations here change how a movie is cut and framed, never the bits
// of a picture. Any movie may be cut short at any byte. A bare video stream may lose,
// repeat, move or gain a unit (from one start code to the next) of user data, sequence
// error or sequence end. A program stream may gain, between its packs, junk or whole
// units that carry no video (pack and system headers, padding, private and audio
// packets, end codes).
//
// Needs no display: SDL's dummy video driver gives the video mode that SMPEG needs to
// decode at all.

#include <SDL.h>
#include <smpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ext/sdl_mpeg.hpp"
#include "util/check.hpp"

namespace {

// Enough for the frames of a small input; bounded, so that a frame of a fuzzed size
// decodes in milliseconds.
constexpr int MAX_FRAMES = 64;

SDL_Surface& surface() {
  static const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> s(
      SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xff, 0xff00, 0xff0000, 0), SDL_FreeSurface);
  return *s;
}

using Bytes = std::vector<std::uint8_t>;

bool start_code_at(const Bytes& data, std::size_t at) {
  return at + 4 <= data.size() && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The start codes of `data` (of packs only, with `packs`), and its end.
std::vector<std::size_t> boundaries(const Bytes& data, bool packs) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= data.size(); ++i)
    if (start_code_at(data, i) && (!packs || data[i + 3] == 0xBA)) at.push_back(i);
  at.push_back(data.size());
  return at;
}

class Mutation {
public:
  Mutation(Bytes data, unsigned int seed) : data_(std::move(data)), rng_(seed) {}

  Bytes done() && { return std::move(data_); }

  void once() {
    // As the player tells them apart: by a pack header or a sequence header first.
    std::size_t first = 0;
    while (first + 4 <= data_.size() && !(start_code_at(data_, first) && (data_[first + 3] == 0xBA || data_[first + 3] == 0xB3)))
      ++first;
    const bool program_stream = first + 4 <= data_.size() && data_[first + 3] == 0xBA;
    if (pick(4) == 0) {
      data_.resize(pick(data_.size() + 1));  // cut short
    } else if (program_stream) {
      between_packs();
    } else {
      video_unit();
    }
  }

private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
  // Never 0: these bytes make no start code.
  std::uint8_t some_byte() { return static_cast<std::uint8_t>(1 + pick(255)); }

  // Sequence headers, groups of pictures, pictures and their slices stay where they are:
  // a B picture moved next to an I picture, or behind a repeated closed group or a
  // sequence header put between a picture header and its slices, predicts from a picture
  // that is not there, which SMPEG does not check.
  void video_unit() {
    static constexpr std::uint8_t MOVABLE[] = {0xB2, 0xB4, 0xB7};
    std::vector<std::size_t> at = boundaries(data_, false);
    std::vector<std::size_t> movable;
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
      if (std::find(std::begin(MOVABLE), std::end(MOVABLE), data_[at[i] + 3]) != std::end(MOVABLE)) movable.push_back(i);
    const std::size_t where = at[pick(at.size())];
    if (movable.empty() || pick(2) == 0) {  // user data, sequence error or sequence end put in
      static constexpr std::uint8_t CODES[] = {0xB2, 0xB4, 0xB7};
      Bytes unit{0, 0, 1, CODES[pick(std::size(CODES))]};
      for (std::size_t n = pick(16); n > 0; --n) unit.push_back(some_byte());
      data_.insert(data_.begin() + where, unit.begin(), unit.end());
      return;
    }
    const std::size_t unit = movable[pick(movable.size())];
    const Bytes piece(data_.begin() + at[unit], data_.begin() + at[unit + 1]);
    switch (pick(3)) {
    case 0:  // dropped
      data_.erase(data_.begin() + at[unit], data_.begin() + at[unit + 1]);
      break;
    case 1:  // repeated
      data_.insert(data_.begin() + where, piece.begin(), piece.end());
      break;
    default: {  // moved, to a start code of what is left
      data_.erase(data_.begin() + at[unit], data_.begin() + at[unit + 1]);
      at = boundaries(data_, false);
      data_.insert(data_.begin() + at[pick(at.size())], piece.begin(), piece.end());
    }
    }
  }

  void between_packs() {
    const std::vector<std::size_t> at = boundaries(data_, true);
    const std::size_t where = at[pick(at.size())];
    Bytes unit;
    auto packet = [&](std::uint8_t code, std::size_t payload, bool header) {
      const std::size_t length = payload + (header ? 1 : 0);
      unit = {0, 0, 1, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
      if (header) unit.push_back(0x0F);
      for (std::size_t n = payload; n > 0; --n) unit.push_back(code == 0xBE ? 0xFF : some_byte());
    };
    switch (pick(6)) {
    case 0:  // junk
      for (std::size_t n = 1 + pick(32); n > 0; --n) unit.push_back(some_byte());
      break;
    case 1:  // a pack header of its own
      unit = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
      break;
    case 2:  // a system header naming an audio and a video stream
      unit = {0, 0, 1, 0xBB, 0, 12, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF, 0xC0, 0xC0, 0x20, 0xE0, 0xE0, 0x2E};
      break;
    case 3:
      packet(0xBE, pick(64), false);  // padding
      break;
    case 4:
      packet(pick(2) ? 0xC0 : 0xBD, pick(64), true);  // audio or private
      break;
    default:
      unit = {0, 0, 1, 0xB9};  // program end
    }
    data_.insert(data_.begin() + where, unit.begin(), unit.end());
  }

  Bytes data_;
  std::minstd_rand rng_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) QV_FAIL("SDL did not start");
  if (!SDL_SetVideoMode(256, 256, 32, SDL_SWSURFACE)) QV_FAIL("no video mode");
  surface();
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                                unsigned int seed) {
  Mutation mutation(Bytes(data, data + size), seed);
  for (unsigned n = 1 + seed % 3; n > 0; --n) mutation.once();
  Bytes mutated = std::move(mutation).done();
  mutated.resize(std::min(mutated.size(), max_size));
  std::memcpy(data, mutated.data(), mutated.size());
  return mutated.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto opened = ext::MPEG::from_bytes(Bytes(data, data + size), "input");
  if (!opened.ok()) return 0;
  ext::MPEG& movie = *opened;
  movie.enable_video(true);
  movie.set_loop(true);
  movie.set_display(&surface());
  SMPEG_renderFrame(movie.raw(), MAX_FRAMES);
  // As a looping layer starts again: SMPEG's own thread decodes from the top until stopped.
  movie.rewind();
  movie.play();
  movie.status();
  movie.stop();
  return 0;
}

#pragma once

// An owned SMPEG movie that decodes into an SDL surface.
//
// SMPEG decodes on its own thread and writes each frame into the display
// surface. The movie owns a mutex that it hands to SMPEG with the surface; SMPEG
// holds it while it writes a frame, and whoever reads the surface holds it too
// (`lock_display`), so a reader never sees a half-written frame.
//
// SMPEG reads its data again from the top whenever it reaches the end, whether the
// movie loops or not; data it cannot read to an end (a pack header and no packets,
// say) it reads round and round for ever, in whichever call asked for the data. So an
// MPEG decodes a copy of its file held in memory, cut after the last whole MPEG unit
// and ended in stuffing (`decodable_data`), and SMPEG may go back to the top only when
// `rewind` or `seek` asks it to: every call then reads the data through a few times at
// most.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <smpeg.h>

#include "util/result.hpp"

namespace ext {

// How much of `data` SMPEG can read to its end: a program stream up to the end of its
// last whole pack header, system header, packet or end code, past any junk between
// packs (SMPEG looks for the next pack there too); a unit cut off by the end of the
// data, or junk with no pack after it, would make SMPEG read round and round. Nor
// does it count a packet longer than SMPEG's buffer holds, or one SMPEG would read past
// its own length. A bare video stream up to a header cut off by the end (SMPEG would
// ask for the rest for ever) or a start code that belongs to no picture, and nothing
// when that leaves no sequence header; data with neither, 0.
std::size_t decodable_length(std::span<const std::uint8_t> data);

// What SMPEG decodes of `data` (`name` says where it came from): its decodable length,
// then zero stuffing at the end of its video stream, which SMPEG's video decoder needs to
// read its last data right. A failure with a message when nothing is decodable, or when
// the video is MPEG-2, which SMPEG cannot decode.
util::Result<std::vector<std::uint8_t>> decodable_data(std::vector<std::uint8_t> data, std::string_view name);

class MPEG {
public:
  // Holds the display mutex for as long as it lives.
  class [[nodiscard]] DisplayLock {
  public:
    explicit DisplayLock(SDL_mutex* mutex) : mutex_(mutex) { SDL_mutexP(mutex_); }
    ~DisplayLock() { SDL_mutexV(mutex_); }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

  private:
    SDL_mutex* mutex_;
  };

  // Larger movie files are refused rather than held in memory.
  static constexpr std::size_t MAX_FILE_BYTES = std::size_t{256} << 20;

  // Reads the regular file at `path` whole and opens it as `from_bytes` does.
  static util::Result<MPEG> from_path(std::string_view path);
  // Opens the movie in `bytes` (`name` says where they came from) with SMPEG's own audio
  // off. Bytes that hold no MPEG stream, or that SMPEG cannot open, are a failure with
  // a message.
  static util::Result<MPEG> from_bytes(std::vector<std::uint8_t> bytes, std::string_view name);

  MPEG(MPEG&&) noexcept;
  // Not the default, which would free this movie's data and mutex while its decoder
  // still runs.
  MPEG& operator=(MPEG&& other) noexcept;
  ~MPEG();

  SMPEG* raw() const { return raw_.get(); }

  // A looping movie that has reached its end starts again from the top here, so it
  // loops only while its status is asked. A stopped or paused movie stays so.
  SMPEGstatus status();
  void set_volume(int volume);
  // The surface must outlive the movie's playing: stop or destroy the movie first.
  void set_display(SDL_Surface* surface);
  // Read the display surface only under this lock, and release it before stopping
  // or destroying the movie, which wait for the decoder to finish its frame.
  DisplayLock lock_display() const { return DisplayLock(display_mutex_.get()); }
  void enable_video(bool on);
  void enable_audio(bool on);
  void set_loop(bool repeat);
  void resize(int width, int height);
  void scale_by(int scale);
  void move(int x, int y);
  void set_display_region(int x, int y, int width, int height);
  void play();
  void pause();
  void stop();
  void rewind();
  void seek(int bytes);
  void skip(double seconds);
  // SMPEG's error text, empty when it has none.
  std::string get_error() const;

private:
  struct Source;
  MPEG(std::unique_ptr<Source> source, SMPEG* raw);
  // Lets SMPEG go back to the top of the data once, from this thread, during `call`.
  template <class Call>
  void from_the_top(Call&& call);

  struct DeleteMutex {
    void operator()(SDL_mutex* mutex) const { SDL_DestroyMutex(mutex); }
  };
  struct DeleteMovie {
    void operator()(SMPEG* raw) const { SMPEG_delete(raw); }
  };
  // Declared before the decoder, which reads the one and writes under the other, so
  // that both are destroyed after it.
  std::unique_ptr<Source> source_;
  std::unique_ptr<SDL_mutex, DeleteMutex> display_mutex_;
  std::unique_ptr<SMPEG, DeleteMovie> raw_;
  // SMPEG's own looping is never turned on: it would also restart a stopped movie.
  bool loop_ = false;
  bool playing_ = false;  // between `play` and `stop`
  bool paused_ = false;
};

} // namespace ext

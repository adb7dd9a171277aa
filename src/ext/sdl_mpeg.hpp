#pragma once

// An owned SMPEG movie that decodes into an SDL surface.
//
// SMPEG decodes on its own thread and writes each frame into the display
// surface. The movie owns a mutex that it hands to SMPEG with the surface; SMPEG
// holds it while it writes a frame, and whoever reads the surface holds it too
// (`lock_display`), so a reader never sees a half-written frame.

#include <memory>
#include <string>
#include <string_view>

#include <SDL.h>
#include <smpeg.h>

#include "util/result.hpp"

namespace ext {

class MPEG;

// Takes ownership of a handle opened elsewhere.
MPEG wrap_mpeg(SMPEG* raw);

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

  // Opens the movie with SMPEG's own audio off. SMPEG hands back a handle even
  // for a file it cannot read; such a movie is a failure here, with SDL's error
  // text.
  static util::Result<MPEG> from_path(std::string_view path);

  MPEG(MPEG&&) noexcept = default;
  // Not the default, which would free this movie's mutex while its decoder still runs.
  MPEG& operator=(MPEG&& other) noexcept;

  SMPEG* raw() const { return raw_.get(); }

  SMPEGstatus status() const;
  void set_volume(int volume);
  // The surface must outlive the movie's playing: stop or destroy the movie first.
  void set_display(SDL_Surface* surface);
  // Read the display surface only under this lock, and release it before stopping
  // or destroying the movie, which wait for the decoder to finish its frame.
  DisplayLock lock_display() const { return DisplayLock(display_mutex_.get()); }
  void enable_video(bool on);
  void enable_audio(bool on);
  // SMPEG loops only while `status` is asked; and a looping movie that is stopped
  // starts again at the next `status`, so turn looping off before `stop` to end it.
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
  friend MPEG wrap_mpeg(SMPEG* raw);
  explicit MPEG(SMPEG* raw);

  struct DeleteMutex {
    void operator()(SDL_mutex* mutex) const { SDL_DestroyMutex(mutex); }
  };
  struct DeleteMovie {
    void operator()(SMPEG* raw) const { SMPEG_delete(raw); }
  };
  // Declared first so that it is destroyed last, after the decoder that uses it.
  std::unique_ptr<SDL_mutex, DeleteMutex> display_mutex_;
  std::unique_ptr<SMPEG, DeleteMovie> raw_;
};

} // namespace ext

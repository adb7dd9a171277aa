/*
 * Ties an SMPEG handle to the mutex that guards its display surface and forwards the playback
 * calls to it. Movies come in through from_path, which hands the raw handle to wrap_mpeg before
 * checking it, so the failure path frees it as well.
 */
#include "ext/sdl_mpeg.hpp"

#include "util/check.hpp"

namespace ext {

MPEG wrap_mpeg(SMPEG* raw) { return MPEG(raw); }

MPEG::MPEG(SMPEG* raw) : display_mutex_(SDL_CreateMutex()), raw_(raw) {
  QV_ASSERT(raw_ != nullptr);
  QV_ASSERT(display_mutex_ != nullptr);
}

MPEG& MPEG::operator=(MPEG&& other) noexcept {
  // Without this guard, assigning a movie to itself would delete its own handle.
  if (this != &other) {
    raw_.reset();  // the decoder stops before the mutex it writes under goes
    raw_ = std::move(other.raw_);
    display_mutex_ = std::move(other.display_mutex_);
  }
  return *this;
}

util::Result<MPEG> MPEG::from_path(std::string_view path) {
  const std::string terminated(path);
  // Clears any earlier failure's text, which would otherwise be reported below as the reason for
  // this one.
  SDL_ClearError();
  SMPEG* raw = SMPEG_new(terminated.c_str(), nullptr, 0);
  if (raw == nullptr) return util::Err{SDL_GetError()};
  MPEG movie = wrap_mpeg(raw);
  if (SMPEG_error(raw) != nullptr) {
    // SMPEG states why in SDL's error text when it could not read the file, and
    // only in its own (possibly empty) when the data is no MPEG stream.
    std::string message = SDL_GetError();
    if (message.empty()) message = movie.get_error();
    if (message.empty()) message = "Not an MPEG stream: " + terminated;
    return util::Err{std::move(message)};
  }
  return movie;
}

SMPEGstatus MPEG::status() const { return SMPEG_status(raw()); }
void MPEG::set_volume(int volume) { SMPEG_setvolume(raw(), volume); }
void MPEG::set_display(SDL_Surface* surface) {
  // Passes the same mutex that lock_display takes, which is what keeps readers and the decoder
  // apart. No update callback is set, so nothing announces a new frame.
  SMPEG_setdisplay(raw(), surface, display_mutex_.get(), nullptr);
}
void MPEG::enable_video(bool on) { SMPEG_enablevideo(raw(), on ? 1 : 0); }
void MPEG::enable_audio(bool on) { SMPEG_enableaudio(raw(), on ? 1 : 0); }
void MPEG::set_loop(bool repeat) { SMPEG_loop(raw(), repeat ? 1 : 0); }
void MPEG::resize(int width, int height) { SMPEG_scaleXY(raw(), width, height); }
void MPEG::scale_by(int scale) { SMPEG_scale(raw(), scale); }
void MPEG::move(int x, int y) { SMPEG_move(raw(), x, y); }
void MPEG::set_display_region(int x, int y, int width, int height) {
  SMPEG_setdisplayregion(raw(), x, y, width, height);
}
void MPEG::play() { SMPEG_play(raw()); }
void MPEG::pause() { SMPEG_pause(raw()); }
void MPEG::stop() { SMPEG_stop(raw()); }
void MPEG::rewind() { SMPEG_rewind(raw()); }
void MPEG::seek(int bytes) { SMPEG_seek(raw(), bytes); }
void MPEG::skip(double seconds) { SMPEG_skip(raw(), static_cast<float>(seconds)); }

std::string MPEG::get_error() const {
  const char* text = SMPEG_error(raw());
  // A std::string can't be built from a null pointer, so no error becomes empty text.
  return text ? text : "";
}

} // namespace ext

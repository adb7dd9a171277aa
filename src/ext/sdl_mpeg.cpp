#include "ext/sdl_mpeg.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "util/check.hpp"
#include "util/file.hpp"

namespace ext {

// The movie's data as SMPEG reads it, through an SDL_RWops of its own.
struct MPEG::Source {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  // The thread that may take the read position back to the top, once.
  std::atomic<std::thread::id> rewinder{};

  // A new stream over the bytes, which SMPEG closes when the movie is deleted.
  SDL_RWops* open() {
    SDL_RWops* stream = SDL_AllocRW();
    if (!stream) return nullptr;
    stream->seek = seek;
    stream->read = read;
    stream->write = [](SDL_RWops*, const void*, int, int) { return -1; };
    stream->close = [](SDL_RWops* context) {
      SDL_FreeRW(context);
      return 0;
    };
    stream->hidden.unknown.data1 = this;
    return stream;
  }

private:
  static Source& of(SDL_RWops* context) { return *static_cast<Source*>(context->hidden.unknown.data1); }

  // SMPEG's system layer goes back to the top with this at every end of its data;
  // refused with ESPIPE, as a pipe would, it takes the end for the end without an error.
  static int seek(SDL_RWops* context, int offset, int whence) {
    Source& source = of(context);
    const auto size = static_cast<long long>(source.bytes.size());
    const long long from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(source.pos) : size;
    const long long to = from + offset;
    if (whence < SEEK_SET || whence > SEEK_END || to < 0 || to > size) {
      errno = EINVAL;
      return -1;
    }
    if (to == 0 && source.pos != 0 && !source.take_rewind()) {
      errno = ESPIPE;
      return -1;
    }
    source.pos = static_cast<std::size_t>(to);
    return static_cast<int>(to);
  }

  static int read(SDL_RWops* context, void* into, int size, int count) {
    Source& source = of(context);
    if (size <= 0 || count <= 0) return 0;
    const auto object = static_cast<std::size_t>(size);
    const std::size_t n = std::min((source.bytes.size() - source.pos) / object, static_cast<std::size_t>(count));
    std::memcpy(into, source.bytes.data() + source.pos, n * object);
    source.pos += n * object;
    return static_cast<int>(n);
  }

  bool take_rewind() {
    std::thread::id me = std::this_thread::get_id();
    return rewinder.compare_exchange_strong(me, std::thread::id{});
  }
};

namespace {

// ---- How much of the data SMPEG can read to its end ----

constexpr std::uint8_t END_CODE = 0xB9, PACK_CODE = 0xBA, SEQUENCE_CODE = 0xB3;
constexpr std::size_t PAST_THE_END = static_cast<std::size_t>(-1);

bool start_code_at(std::span<const std::uint8_t> data, std::size_t at) {
  return at + 4 <= data.size() && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The first pack header (or, with `or_sequence`, video sequence header) from `at` on;
// the size when there is none.
std::size_t next_start(std::span<const std::uint8_t> data, std::size_t at, bool or_sequence) {
  for (; at + 4 <= data.size(); ++at) {
    if (start_code_at(data, at) &&
        (data[at + 3] == PACK_CODE || (or_sequence && data[at + 3] == SEQUENCE_CODE)))
      return at;
  }
  return data.size();
}

// The length of the program stream unit (pack header, system header, packet or end
// code) at `at`: 0 for anything else, PAST_THE_END when its header is cut off.
std::size_t unit_length(std::span<const std::uint8_t> data, std::size_t at) {
  if (!start_code_at(data, at) || data[at + 3] < END_CODE) return 0;
  const std::size_t left = data.size() - at;
  const std::uint8_t code = data[at + 3];
  if (code == END_CODE) return 4;
  if (code == PACK_CODE) {
    if (left < 5) return PAST_THE_END;
    if ((data[at + 4] & 0xF0) == 0x20) return 12;  // MPEG-1
    if ((data[at + 4] & 0xC0) != 0x40) return 0;
    return left < 14 ? PAST_THE_END : 14 + (data[at + 13] & 7u);  // MPEG-2, with its stuffing
  }
  if (left < 6) return PAST_THE_END;
  return 6 + (std::size_t{data[at + 4]} << 8 | data[at + 5]);
}


} // namespace

std::size_t decodable_length(std::span<const std::uint8_t> data) {
  std::size_t at = next_start(data, 0, true);
  if (at == data.size()) return 0;
  if (data[at + 3] == SEQUENCE_CODE) return data.size();
  std::size_t end = 0;
  while (at < data.size()) {
    const std::size_t length = unit_length(data, at);
    if (length == 0) {
      at = next_start(data, at + 1, false);
    } else if (length > data.size() - at) {
      break;
    } else {
      at += length;
      end = at;
    }
  }
  return end;
}


MPEG::MPEG(std::unique_ptr<Source> source, SMPEG* raw)
    : source_(std::move(source)), display_mutex_(SDL_CreateMutex()), raw_(raw) {
  QV_ASSERT(raw_ != nullptr);
  QV_ASSERT(display_mutex_ != nullptr);
}

MPEG::MPEG(MPEG&&) noexcept = default;
MPEG::~MPEG() = default;

MPEG& MPEG::operator=(MPEG&& other) noexcept {
  if (this != &other) {
    raw_.reset();  // the decoder stops before the data it reads and the mutex it writes under go
    raw_ = std::move(other.raw_);
    display_mutex_ = std::move(other.display_mutex_);
    source_ = std::move(other.source_);
    loop_ = other.loop_;
    playing_ = other.playing_;
    paused_ = other.paused_;
  }
  return *this;
}

util::Result<MPEG> MPEG::from_path(std::string_view path) {
  const std::string name(path);
  QV_TRY(bytes, util::read_regular_file(name, MAX_FILE_BYTES));
  const std::size_t length = decodable_length(bytes);
  if (length == 0) return util::Err{"Not an MPEG stream: " + name};
  bytes.resize(length);
  auto source = std::make_unique<Source>();
  source->bytes = std::move(bytes);

  SDL_RWops* stream = source->open();
  if (!stream) return util::Err{SDL_GetError()};
  // SMPEG owns the stream from here on, even when it fails.
  MPEG movie(std::move(source), SMPEG_new_rwops(stream, nullptr, 0));
  if (SMPEG_error(movie.raw()) != nullptr) {
    // SMPEG's own text may be empty (it formats its message into itself).
    std::string message = movie.get_error();
    if (message.empty()) message = "Not an MPEG stream: " + name;
    return util::Err{std::move(message)};
  }
  return movie;
}

template <class Call>
void MPEG::from_the_top(Call&& call) {
  source_->rewinder = std::this_thread::get_id();
  call();
  source_->rewinder = std::thread::id{};
}

SMPEGstatus MPEG::status() {
  SMPEGstatus now = SMPEG_status(raw());
  if (now == SMPEG_STOPPED && loop_ && playing_ && !paused_) {
    rewind();
    SMPEG_play(raw());
    now = SMPEG_status(raw());
  }
  return now;
}

void MPEG::set_volume(int volume) { SMPEG_setvolume(raw(), volume); }
void MPEG::set_display(SDL_Surface* surface) {
  SMPEG_setdisplay(raw(), surface, display_mutex_.get(), nullptr);
}
void MPEG::enable_video(bool on) { SMPEG_enablevideo(raw(), on ? 1 : 0); }
void MPEG::enable_audio(bool on) { SMPEG_enableaudio(raw(), on ? 1 : 0); }
void MPEG::set_loop(bool repeat) { loop_ = repeat; }
void MPEG::resize(int width, int height) { SMPEG_scaleXY(raw(), width, height); }
void MPEG::scale_by(int scale) { SMPEG_scale(raw(), scale); }
void MPEG::move(int x, int y) { SMPEG_move(raw(), x, y); }
void MPEG::set_display_region(int x, int y, int width, int height) {
  SMPEG_setdisplayregion(raw(), x, y, width, height);
}
void MPEG::play() {
  playing_ = true;
  SMPEG_play(raw());
}
void MPEG::pause() {
  paused_ = !paused_;  // SMPEG_pause toggles
  SMPEG_pause(raw());
}
void MPEG::stop() {
  playing_ = false;
  SMPEG_stop(raw());
}
void MPEG::rewind() {
  from_the_top([&] { SMPEG_rewind(raw()); });
}
void MPEG::seek(int bytes) {
  from_the_top([&] { SMPEG_seek(raw(), bytes); });
}
void MPEG::skip(double seconds) { SMPEG_skip(raw(), static_cast<float>(seconds)); }

std::string MPEG::get_error() const {
  const char* text = SMPEG_error(raw());
  return text ? text : "";
}

} // namespace ext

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

#include "ext/sdl_rwops.hpp"
#include "util/check.hpp"
#include "util/file.hpp"

namespace ext {

// The movie's data as SMPEG reads it, through an SDL_RWops of its own.
struct MPEG::Source {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  // The thread that may take the read position back to the top, and how often more. A
  // rewind goes back up to three times: to read again; once more when that read meets the
  // end before a time stamp; and, for a movie with audio and no video, to time the audio
  // (TimeElapsedAudio reads the top and comes back; refused, it leaks its buffer).
  std::atomic<std::thread::id> rewinder{};
  std::atomic<int> rewinds = 0;

  // A new stream over the bytes, which SMPEG closes when the movie is deleted.
  SDL_RWops* open() { return open_stream(*this); }

  // SDL's callbacks (open_stream).
  static Source& of(SDL_RWops* context) { return stream_source<Source>(context); }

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

  bool take_rewind() { return rewinder == std::this_thread::get_id() && rewinds.fetch_sub(1) > 0; }
};

namespace {

// ---- How much of the data SMPEG can read to its end ----

constexpr std::uint8_t PICTURE_CODE = 0x00, SEQUENCE_CODE = 0xB3, EXTENSION_CODE = 0xB5,
                       SEQUENCE_END_CODE = 0xB7, GOP_CODE = 0xB8, END_CODE = 0xB9, PACK_CODE = 0xBA, VIDEO_STREAM = 0xE0;
constexpr std::size_t PAST_THE_END = static_cast<std::size_t>(-1);

// Zero bytes that end whatever SMPEG reads. Its system layer takes none of a header that
// the end of its data cuts off and asks for the rest again, for ever; after these, every
// header it meets has all of its bytes. Its video decoder refills its buffer whenever
// fewer than 100 words are left, moving those to the top with memcpy: ranges that overlap
// when its last read brought fewer than 200 words (AddressSanitizer stops there; the
// release build happens to copy right). The last read is what is left of the video
// stream, so the video stream ends in these zeros too, which the decoder skips as
// stuffing.
constexpr std::size_t STUFFING = 1024;

// What the video stream ends in: a group-of-pictures header (time 0, closed), then the
// stuffing. A picture that SMPEG's decoder skips (one it has no reference picture for,
// or a B picture dropped to keep time) it skips up to the next picture or
// group-of-pictures start code, passing over a sequence end code; with neither after it,
// it reads on past the end of its buffer.
constexpr std::uint8_t VIDEO_END[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};

// SMPEG reads its data 16 KB at a time, keeping at least 8 KB ahead of a packet it starts
// unless the data ends sooner: a longer packet may not fit, and SMPEG then ends every
// stream there, the video stream short of its stuffing.
constexpr std::size_t MAX_PACKET = 8192 - 12;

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

// What SMPEG's system layer takes of a bare video stream's header at once, start code
// included. With fewer bytes left it takes none and asks again, for ever.
std::size_t header_length(std::uint8_t code) {
  switch (code) {
  case SEQUENCE_CODE: return 12;
  case GOP_CODE:
  case PICTURE_CODE: return 8;
  default: return 4;
  }
}

// Whether a bare video stream ends, for SMPEG, at the start code at `at`. At a pack,
// system header or packet code its system layer reads on as a program stream, handing
// the bytes that follow to the video decoder as pictures. A sequence end code not
// followed by a new sequence, or a reserved or sequence error code, belongs to no
// picture: its decoder passes over these looking for the next start code, and when
// that one directly follows, it decodes the picture there without the picture it
// predicts from.
bool ends_video_stream(std::span<const std::uint8_t> data, std::size_t at) {
  if (!start_code_at(data, at)) return false;
  switch (data[at + 3]) {
  case 0xB0:
  case 0xB1:
  case 0xB4:
  case 0xB6: return true;
  case SEQUENCE_END_CODE: return !(start_code_at(data, at + 4) && data[at + 7] == SEQUENCE_CODE);
  default: return data[at + 3] >= END_CODE;
  }
}

// A bare video stream up to where it ends for SMPEG, or up to its first header that
// the end of the data cuts off. Cut there, a header before it may end past the new end
// in turn, so the headers are looked at from the last one back.
std::size_t video_stream_length(std::span<const std::uint8_t> data) {
  std::size_t end = data.size();
  for (std::size_t at = 0; at + 4 <= data.size(); ++at) {
    if (ends_video_stream(data, at)) {
      end = at;
      break;
    }
  }
  for (std::size_t at = end; at-- > 0;) {
    if (at + 4 <= end && start_code_at(data, at) && at + header_length(data[at + 3]) > end) end = at;
  }
  return end;
}

// Where the payload of the packet at `at`, `length` bytes long, begins: past its
// stuffing, buffer size and time stamps (MPEG-1), or its header data (MPEG-2).
std::size_t payload_at(std::span<const std::uint8_t> data, std::size_t at, std::size_t length) {
  const std::size_t end = at + length;
  std::size_t p = at + 6;
  if (p + 3 <= end && (data[p] & 0xC0) == 0x80) return std::min(end, p + 3 + data[p + 2]);
  while (p < end && data[p] == 0xFF) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;
  if (p < end) p += (data[p] & 0xF0) == 0x30 ? 10 : (data[p] & 0xF0) == 0x20 ? 5 : 1;
  return std::min(p, end);
}

// The first bytes of the video stream SMPEG decodes: enough for its sequence header and
// what follows it.
constexpr std::size_t VIDEO_HEAD = 4096;

struct Layout {
  std::size_t start = 0;   // of the first pack or sequence header
  std::size_t length = 0;
  bool program_stream = false;
  bool video_packets = false;  // of the one video stream SMPEG decodes
  std::vector<std::uint8_t> video_head;
};

// Whether SMPEG's system layer, taking the start code at `at` for a packet of a stream
// it skips (padding, user data, the stream numbers it has no decoder for), would read its
// header past its length: stuffing (0xFF), a buffer size and time stamps, and one byte
// more, without looking at the length, so that a padding packet runs on into what
// follows it. What is left of the length then wraps round, and SMPEG skips some 4 GB
// ahead of its buffer, which it goes on to read from. (The video and audio packets it
// keeps it checks against its buffer instead, and ends there.)
bool overruns_its_length(std::span<const std::uint8_t> data, std::size_t at) {
  if (!start_code_at(data, at) || at + 6 > data.size()) return false;
  const std::uint8_t code = data[at + 3];
  if (code != 0xB2 && code != 0xBE && (code < 0xD0 || code >= 0xE0) && code < 0xF0) return false;
  std::size_t p = at + 6;
  while (p < data.size() && data[p] == 0xFF) ++p;
  if (p < data.size() && (data[p] & 0x40) == 0x40) p += 2;
  if (p >= data.size()) return false;
  if ((data[p] & 0x20) == 0x20) {
    p += (data[p] & 0x30) == 0x30 ? 9 : 4;
  } else if (data[p] != 0x0F && data[p] != 0x80) {
    return false;  // not a packet header to SMPEG either
  }
  return p + 1 - at > 6 + (std::size_t{data[at + 4]} << 8 | data[at + 5]);
}

// The first start code before `to` that SMPEG would read past its length; `to` when
// there is none. Wherever SMPEG loses its way (junk, a unit it reads otherwise than we
// do) it looks for a packet at every byte on, so every start code counts.
std::size_t first_overrun(std::span<const std::uint8_t> data, std::size_t to) {
  for (std::size_t at = 0; at < to; ++at)
    if (overruns_its_length(data, at)) return at;
  return to;
}

Layout units(std::span<const std::uint8_t> data) {
  std::size_t at = next_start(data, 0, true);
  if (at == data.size()) return {};
  if (data[at + 3] == SEQUENCE_CODE) {
    const std::size_t length = video_stream_length(data);
    if (length <= at) return {};
    const auto head = data.subspan(at, std::min(VIDEO_HEAD, length - at));
    return {at, length, false, false, {head.begin(), head.end()}};
  }
  Layout out{at, 0, true, false, {}};
  while (at < data.size()) {
    const std::size_t length = unit_length(data, at);
    if (length == 0) {
      at = next_start(data, at + 1, false);
    } else if (length > data.size() - at || length > MAX_PACKET) {
      break;
    } else {
      if (data[at + 3] == VIDEO_STREAM) {
        out.video_packets = true;
        const std::size_t from = payload_at(data, at, length);
        const std::size_t n = std::min(at + length - from, VIDEO_HEAD - out.video_head.size());
        out.video_head.insert(out.video_head.end(), data.begin() + from, data.begin() + from + n);
      }
      at += length;
      out.length = at;
    }
  }
  return out;
}

// The units SMPEG can read, cut again before any packet it would read past its length.
Layout layout(std::span<const std::uint8_t> data) {
  for (;;) {
    Layout out = units(data);
    const std::size_t overrun = first_overrun(data, out.length);
    if (overrun == out.length) return out;
    data = data.first(overrun);
  }
}

// MPEG-2 video follows its sequence header with a sequence extension and each picture
// header with a picture coding extension; MPEG-1 video has no use for extension start
// codes. SMPEG decodes only MPEG-1: it takes MPEG-2 pictures for MPEG-1 ones and reads
// outside its own pictures.
bool mpeg2_video(std::span<const std::uint8_t> video) {
  for (std::size_t at = 0; at + 4 <= video.size(); ++at)
    if (start_code_at(video, at) && video[at + 3] == EXTENSION_CODE) return true;
  return false;
}

} // namespace

std::size_t decodable_length(std::span<const std::uint8_t> data) { return layout(data).length; }

util::Result<std::vector<std::uint8_t>> decodable_data(std::vector<std::uint8_t> data, std::string_view name) {
  const Layout found = layout(data);
  if (found.length == 0) return util::Err{"Not an MPEG stream: " + std::string(name)};
  if (mpeg2_video(found.video_head)) return util::Err{"MPEG-2 video is not supported: " + std::string(name)};
  data.resize(found.length);
  // SMPEG tells the kind of stream from its first bytes, where junk may look like the
  // sync of an audio frame; taken for bare audio, it times the audio at every rewind by
  // reading on in blocks, past the end, until a frame header turns up.
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(found.start));
  if (found.video_packets) {
    // A packet of the video stream with no time stamps (0x0F).
    constexpr std::size_t length = 1 + std::size(VIDEO_END) + STUFFING;
    const std::uint8_t header[] = {0, 0, 1, VIDEO_STREAM, length >> 8, length & 0xFF, 0x0F};
    data.insert(data.end(), std::begin(header), std::end(header));
    data.insert(data.end(), std::begin(VIDEO_END), std::end(VIDEO_END));
    data.resize(data.size() + STUFFING, 0);
  } else if (!found.program_stream) {
    data.insert(data.end(), std::begin(VIDEO_END), std::end(VIDEO_END));
  }
  data.resize(data.size() + STUFFING, 0);
  return data;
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
  return from_bytes(std::move(bytes), name);
}

util::Result<MPEG> MPEG::from_bytes(std::vector<std::uint8_t> bytes, std::string_view name) {
  QV_TRY(decodable, decodable_data(std::move(bytes), name));
  auto source = std::make_unique<Source>();
  source->bytes = std::move(decodable);

  SDL_RWops* stream = source->open();
  if (!stream) return util::Err{SDL_GetError()};
  // SMPEG owns the stream from here on, even when it fails.
  MPEG movie(std::move(source), SMPEG_new_rwops(stream, nullptr, 0));
  if (SMPEG_error(movie.raw()) != nullptr) {
    // SMPEG's own text may be empty (it formats its message into itself).
    std::string message = movie.get_error();
    if (message.empty()) message = "Not an MPEG stream: " + std::string(name);
    return util::Err{std::move(message)};
  }
  return movie;
}

template <class Call>
void MPEG::from_the_top(Call&& call) {
  source_->rewinds = 3;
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
  // A std::string can't be built from a null pointer, so no error becomes empty text.
  return text ? text : "";
}

} // namespace ext

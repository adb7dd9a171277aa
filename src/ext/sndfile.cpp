#include "ext/sndfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "util/file.hpp"
#include "util/syscall.hpp"

namespace ext {

// libsndfile's reads of the file. It reads a header a few bytes at a time: those come
// from a window of the file read at once, while a read as large as the window (PCM
// samples going straight to their buffer) goes to the file itself. Only what is decoded
// is read, so a file refused from its header costs no buffer of its size.
struct SoundFile::Source {
  static constexpr std::size_t WINDOW = std::size_t{1} << 16;

  util::Fd fd;
  sf_count_t size = 0;  // as the file system gave it when opened
  sf_count_t at = 0;
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(WINDOW);
  sf_count_t window_at = 0;
  std::size_t window_length = 0;

  // Up to `count` bytes at `from`; fewer at the end of the file or on an error.
  std::size_t pread_some(void* into, std::size_t count, sf_count_t from) const {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = util::retry_interrupted([&] {
        return ::pread(fd.get(), static_cast<std::uint8_t*>(into) + done, count - done, from + static_cast<sf_count_t>(done));
      });
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  sf_count_t read(void* out, sf_count_t count) {
    auto* into = static_cast<std::uint8_t*>(out);
    const auto wanted = static_cast<std::size_t>(std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(size - at, 0)));
    std::size_t done = 0;
    while (done < wanted) {
      const std::size_t left = wanted - done;
      if (at >= window_at && at < window_at + static_cast<sf_count_t>(window_length)) {
        const auto offset = static_cast<std::size_t>(at - window_at);
        const std::size_t n = std::min(left, window_length - offset);
        std::memcpy(into + done, window.data() + offset, n);
        done += n;
        at += static_cast<sf_count_t>(n);
      } else if (left >= WINDOW) {
        const std::size_t n = pread_some(into + done, left, at);
        done += n;
        at += static_cast<sf_count_t>(n);
        break;
      } else {
        window_at = at;
        window_length = pread_some(window.data(), WINDOW, at);
        if (window_length == 0) break;
      }
    }
    return static_cast<sf_count_t>(done);
  }
};

namespace {

using Source = SoundFile::Source;

Source& source_of(void* user) { return *static_cast<Source*>(user); }
sf_count_t vio_length(void* user) { return source_of(user).size; }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  Source& s = source_of(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.at : s.size;
  if (offset < -base) return -1;
  s.at = base + offset;
  return s.at;
}

sf_count_t vio_read(void* out, sf_count_t count, void* user) { return source_of(user).read(out, count); }
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return source_of(user).at; }

SF_VIRTUAL_IO file_io{vio_length, vio_seek, vio_read, vio_write, vio_tell};

} // namespace

SoundFile::SoundFile(std::unique_ptr<Source> source, SNDFILE* file, const SF_INFO& info)
    : source_(std::move(source)), file_(file), info_(info) {}
SoundFile::SoundFile(SoundFile&&) noexcept = default;
SoundFile& SoundFile::operator=(SoundFile&&) noexcept = default;
SoundFile::~SoundFile() = default;

util::Result<SoundFile> SoundFile::open(const std::string& path) {
  QV_TRY(opened, util::open_regular(path));
  if (opened.size > MAX_FILE_BYTES) return util::Err{"File too large: " + path};
  auto source = std::make_unique<Source>();
  source->fd = std::move(opened.fd);
  source->size = static_cast<sf_count_t>(opened.size);
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&file_io, SFM_READ, &info, source.get());
  if (!file) return util::Err{sf_strerror(nullptr)};
  SoundFile sound(std::move(source), file, info);
  // libsndfile refuses a WAV header like this itself; this holds for every format.
  if (info.channels <= 0 || info.samplerate <= 0) return util::Err{"no channels or no sample rate: " + path};
  return sound;
}

util::Result<void> SoundFile::rewind() {
  // Not every decoder seeks (a FLAC stream without its length does not): read it again.
  source_->at = 0;
  SF_INFO info{};
  file_.reset(sf_open_virtual(&file_io, SFM_READ, &info, source_.get()));
  if (!file_) return util::Err{sf_strerror(nullptr)};
  return {};
}

std::optional<std::int64_t> SoundFile::frames() const {
  if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
  return info_.frames;
}

std::vector<int> SoundFile::channel_map() const {
  const auto count = static_cast<std::size_t>(channels());
  std::vector<int> map(count);
  if (sf_command(file_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))))
    return map;
  if (count < 3) return {};
  enum : int {
    L = SF_CHANNEL_MAP_FRONT_LEFT,
    R = SF_CHANNEL_MAP_FRONT_RIGHT,
    C = SF_CHANNEL_MAP_FRONT_CENTER,
    LFE = SF_CHANNEL_MAP_LFE,
    BL = SF_CHANNEL_MAP_REAR_LEFT,
    BR = SF_CHANNEL_MAP_REAR_RIGHT,
    BC = SF_CHANNEL_MAP_REAR_CENTER,
    SL = SF_CHANNEL_MAP_SIDE_LEFT,
    SR = SF_CHANNEL_MAP_SIDE_RIGHT,
  };
  // By the count, from 3 to 8 channels: the usual WAV order, which FLAC shares...
  static const std::vector<int> wav[] = {
      {L, R, C}, {L, R, BL, BR}, {L, R, C, BL, BR}, {L, R, C, LFE, BL, BR}, {L, R, C, LFE, BC, SL, SR},
      {L, R, C, LFE, BL, BR, SL, SR},
  };
  // ... and Vorbis' (Opus' too), with the centre between the fronts.
  static const std::vector<int> vorbis[] = {
      {L, C, R}, {L, R, BL, BR}, {L, C, R, BL, BR}, {L, C, R, BL, BR, LFE}, {L, C, R, SL, SR, BC, LFE},
      {L, C, R, SL, SR, BL, BR, LFE},
  };
  const auto sub = info_.format & SF_FORMAT_SUBMASK;
  const auto& orders = sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS ? vorbis : wav;
  map = orders[std::min<std::size_t>(count, 8) - 3];
  // Past the eighth, channels without a place count as centres.
  map.resize(count, C);
  return map;
}

bool SoundFile::float_coded() const {
  switch (info_.format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_FLOAT:
  case SF_FORMAT_DOUBLE:
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
  case SF_FORMAT_MPEG_LAYER_I:
  case SF_FORMAT_MPEG_LAYER_II:
  case SF_FORMAT_MPEG_LAYER_III:
    return true;
  default:
    return false;
  }
}

std::size_t SoundFile::read(std::span<std::int16_t> out) {
  const auto frames = static_cast<sf_count_t>(out.size() / static_cast<std::size_t>(channels()));
  static_assert(sizeof(short) == sizeof(std::int16_t));
  const sf_count_t got = sf_readf_short(file_.get(), reinterpret_cast<short*>(out.data()), frames);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t SoundFile::read(std::span<float> out) {
  const auto frames = static_cast<sf_count_t>(out.size() / static_cast<std::size_t>(channels()));
  const sf_count_t got = sf_readf_float(file_.get(), out.data(), frames);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

} // namespace ext

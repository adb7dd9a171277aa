#include "ext/sndfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/file.hpp"

namespace ext {
namespace {

using Bytes = SoundFile::Bytes;

Bytes& bytes_of(void* user) { return *static_cast<Bytes*>(user); }
sf_count_t size_of(const Bytes& b) { return static_cast<sf_count_t>(b.data.size()); }
sf_count_t vio_length(void* user) { return size_of(bytes_of(user)); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  Bytes& b = bytes_of(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.at : size_of(b);
  if (offset < -base) return -1;
  b.at = base + offset;
  return b.at;
}

sf_count_t vio_read(void* out, sf_count_t count, void* user) {
  Bytes& b = bytes_of(user);
  const sf_count_t n = std::clamp<sf_count_t>(size_of(b) - b.at, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, b.data.data() + b.at, static_cast<std::size_t>(n));
  b.at += n;
  return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return bytes_of(user).at; }

SF_VIRTUAL_IO memory_io{vio_length, vio_seek, vio_read, vio_write, vio_tell};

} // namespace

util::Result<SoundFile> SoundFile::open(const std::string& path) {
  QV_TRY(read, util::read_regular_file(path, MAX_FILE_BYTES));
  auto bytes = std::make_unique<Bytes>(Bytes{std::move(read), 0});
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&memory_io, SFM_READ, &info, bytes.get());
  if (!file) return util::Err{sf_strerror(nullptr)};
  SoundFile opened(std::move(bytes), file, info);
  // libsndfile refuses a WAV header like this itself; this holds for every format.
  if (info.channels <= 0 || info.samplerate <= 0) return util::Err{"no channels or no sample rate: " + path};
  return opened;
}

util::Result<void> SoundFile::rewind() {
  // Not every decoder seeks (a FLAC stream without its length does not): read it again.
  bytes_->at = 0;
  SF_INFO info{};
  file_.reset(sf_open_virtual(&memory_io, SFM_READ, &info, bytes_.get()));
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

#include "ext/sndfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ext {
namespace {

using Bytes = SoundFile::Bytes;

Bytes& bytes_of(void* user) { return *static_cast<Bytes*>(user); }
sf_count_t vio_length(void* user) { return bytes_of(user).size; }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  Bytes& b = bytes_of(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.at : b.size;
  if (offset < -base) return -1;
  b.at = base + offset;
  return b.at;
}

sf_count_t vio_read(void* out, sf_count_t count, void* user) {
  Bytes& b = bytes_of(user);
  const sf_count_t n = std::clamp<sf_count_t>(b.size - b.at, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, b.data.get() + b.at, static_cast<std::size_t>(n));
  b.at += n;
  return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return bytes_of(user).at; }

SF_VIRTUAL_IO memory_io{vio_length, vio_seek, vio_read, vio_write, vio_tell};

struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

util::Result<Bytes> read_file(const std::string& path) {
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return util::Err{path + ": " + std::strerror(errno)};
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return util::Err{path + ": " + std::strerror(errno)};
  Bytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
  bytes.size = static_cast<std::int64_t>(std::fread(bytes.data.get(), 1, static_cast<std::size_t>(size), file.get()));
  if (std::ferror(file.get())) return util::Err{path + ": read error"};
  return bytes;
}

} // namespace

util::Result<SoundFile> SoundFile::open(const std::string& path) {
  QV_TRY(read, read_file(path));
  auto bytes = std::make_unique<Bytes>(std::move(read));
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&memory_io, SFM_READ, &info, bytes.get());
  if (!file) return util::Err{sf_strerror(nullptr)};
  SoundFile opened(std::move(bytes), file, info);
  // libsndfile refuses a WAV header like this itself; this holds for every format.
  if (info.channels <= 0 || info.samplerate <= 0) return util::Err{"no channels or no sample rate: " + path};
  return opened;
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

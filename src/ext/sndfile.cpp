#include "ext/sndfile.hpp"

namespace ext {

util::Result<SoundFile> SoundFile::open(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return util::Err{sf_strerror(nullptr)};
  return SoundFile(file, info);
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

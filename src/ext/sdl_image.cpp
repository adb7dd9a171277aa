#include "ext/sdl_image.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ext/sdl_rwops.hpp"

namespace ext {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t le16(Bytes d, std::size_t at) { return d[at] | std::uint32_t{d[at + 1]} << 8; }
std::uint32_t le32(Bytes d, std::size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }
std::uint32_t be16(Bytes d, std::size_t at) { return std::uint32_t{d[at]} << 8 | d[at + 1]; }
std::uint32_t be32(Bytes d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

bool starts_with(Bytes d, std::string_view magic) {
  return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

util::Err cut_short(std::string_view format) { return util::Err{std::string(format) + " cut short"}; }

util::Result<PictureHeader> sized(PictureFormat format, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return util::Err{"Picture of no pixels"};
  if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
    return util::Err{"Picture too large: " + std::to_string(width) + " by " + std::to_string(height)};
  }
  return PictureHeader{format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// ---- Headers ----

util::Result<PictureHeader> bmp_header(Bytes d) {
  // The 14-byte file header, then the info header, which starts with its own size.
  if (d.size() < 18) return cut_short("BMP");
  std::int64_t width, height;
  std::uint32_t bits;
  if (le32(d, 14) == 12) {  // OS/2's, with 16-bit sizes
    if (d.size() < 26) return cut_short("BMP");
    width = le16(d, 18), height = le16(d, 20), bits = le16(d, 24);
  } else {
    if (d.size() < 30) return cut_short("BMP");
    width = static_cast<std::int32_t>(le32(d, 18));
    height = static_cast<std::int32_t>(le32(d, 22));
    height = height < 0 ? -height : height;  // rows top to bottom
    bits = le16(d, 28);
  }
  // The depths BMPs have: of others the reader makes surfaces without pixels (0 or 255
  // bits a pixel) or of layouts no BMP has.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    return util::Err{"BMP of " + std::to_string(bits) + " bits a pixel"};
  }
  return sized(PictureFormat::Bmp, width, height);
}

util::Result<PictureHeader> png_header(Bytes d) {
  // The 8-byte signature, then the IHDR chunk (libpng takes no other first).
  if (d.size() < 24) return cut_short("PNG");
  if (std::memcmp(d.data() + 12, "IHDR", 4) != 0) return util::Err{"PNG without its header chunk"};
  return sized(PictureFormat::Png, be32(d, 16), be32(d, 20));
}

// Each scan of a progressive JPEG has libjpeg go over the whole picture again: a 4096
// by 4096 picture whose last scan came 1000 times over (33 kB of them) took 10 s, and
// libjpeg sets no limit. Encoders write a dozen or so.
constexpr int MAX_JPEG_SCANS = 256;

// The size from the first frame header, found among the markers as libjpeg finds them:
// past bytes that are no marker (a scan's data among them), fill bytes and markers
// without a length, up to the end of the image.
util::Result<PictureHeader> jpeg_header(Bytes d) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height
  int scans = 0;
  for (std::size_t at = 2;;) {  // past the start-of-image marker
    while (at < d.size() && d[at] != 0xFF) ++at;
    while (at < d.size() && d[at] == 0xFF) ++at;
    if (at >= d.size()) break;
    const std::uint8_t marker = d[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // A scan, the end or a second start before any frame header.
    if (!size && (marker == 0xDA || marker == 0xD9 || marker == 0xD8)) return util::Err{"JPEG without a frame header"};
    if (marker == 0xD9) break;
    if (d.size() - at < 2) break;
    const std::size_t length = be16(d, at);
    if (length < 2) return util::Err{"JPEG marker of a bad length"};
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && !size) {
      // Length, sample precision, then the height and the width.
      if (d.size() - at < 7) break;
      size.emplace(be16(d, at + 5), be16(d, at + 3));
    } else if (marker == 0xDA && ++scans > MAX_JPEG_SCANS) {
      return util::Err{"JPEG of more than " + std::to_string(MAX_JPEG_SCANS) + " scans"};
    }
    at += length;
  }
  if (!size) return cut_short("JPEG");
  return sized(PictureFormat::Jpeg, size->first, size->second);
}

// ---- GIF ----

// Where SDL_image's GIF reader finds the image it decodes: the first image descriptor,
// past extensions (each a label and its sub-blocks) and past any byte that starts no
// block, as the reader skips them.
struct GifImage {
  std::size_t data_at;     // the first sub-block of its LZW data
  std::uint8_t code_size;  // its LZW minimum code size
  std::int64_t width, height;
};

std::size_t colour_table_bytes(std::uint8_t flags) { return flags & 0x80 ? 3 * (std::size_t{2} << (flags & 7)) : 0; }

util::Result<GifImage> first_gif_image(Bytes d) {
  // Signature, then the screen descriptor and its colour table.
  if (d.size() < 13) return cut_short("GIF");
  std::size_t at = 13 + colour_table_bytes(d[10]);
  while (true) {
    if (at >= d.size()) return cut_short("GIF");
    if (d[at] == ';') return util::Err{"GIF without an image"};
    const std::uint8_t introducer = d[at++];
    if (introducer == '!') {
      if (at >= d.size()) return cut_short("GIF");
      // The reader takes the first sub-block of a graphic control extension whole, even
      // an empty one; and never stops in sub-blocks cut off by the end of the data.
      if (d[at++] == 0xF9 && at < d.size()) at += 1 + std::size_t{d[at]};
      while (at < d.size() && d[at] != 0) at += 1 + std::size_t{d[at]};
      if (at >= d.size()) return cut_short("GIF");
      ++at;
    } else if (introducer == ',') {
      if (d.size() - at < 9) return cut_short("GIF");
      const std::int64_t width = le16(d, at + 4), height = le16(d, at + 6);
      at += 9 + colour_table_bytes(d[at + 8]);
      if (at >= d.size()) return cut_short("GIF");
      return GifImage{at + 1, d[at], width, height};
    }
  }
}

// The LZW codes of a GIF image's data, as SDL_image's decoder reads them: each of
// `code_size` bits, from the lowest bit of each byte up.
class CodeReader {
public:
  explicit CodeReader(Bytes data) : data_(data) {}
  std::size_t position() const { return bit_; }
  std::optional<int> next(int code_size) {
    if (bit_ + static_cast<std::size_t>(code_size) > data_.size() * 8) return std::nullopt;
    int code = 0;
    for (int i = 0; i < code_size; ++i, ++bit_) code |= ((data_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
    return code;
  }

private:
  Bytes data_;
  std::size_t bit_ = 0;
};

constexpr int MAX_CODES = 1 << 12;

struct SafeCodes {
  std::size_t bits = 0;  // the length of the codes that decode safely; 0 when no pixel does
  int code_size = 0;     // the size of the code after them
  bool ended = false;    // whether they end with the end code
};

// SDL_image's decoder adds a table entry for each code, whose prefix is the code before;
// it takes any code above the next free entry for that entry, so such a code followed
// by another makes an entry point forward, and two entries can become each other's
// prefix: following them, the decoder pushes past the end of its fixed stack and over
// its own table. This follows the decoder's own steps (its growth of the code size too)
// up to the first code past the next free entry.
SafeCodes safe_codes(Bytes data, int min_size) {
  const int clear = 1 << min_size;
  const int end = clear + 1;
  int code_size = min_size + 1;
  int next_entry = clear + 2;
  int size_limit = 2 * clear;
  CodeReader codes(data);
  // The first code, and the first after each clear code, adds no entry; the decoder
  // takes it for a pixel (skipping clear codes only at the start).
  std::optional<int> code;
  do code = codes.next(code_size);
  while (code && *code == clear);
  if (!code || *code >= next_entry) return {};
  SafeCodes safe{codes.position(), code_size};
  while ((code = codes.next(code_size))) {
    if (*code == clear) {
      code_size = min_size + 1, next_entry = clear + 2, size_limit = 2 * clear;
      code = codes.next(code_size);
      if (!code || *code >= next_entry) break;  // cut before the clear code
    } else if (*code == end) {
      return {codes.position(), code_size, true};
    } else if (*code > next_entry) {
      break;
    } else if (next_entry < MAX_CODES) {
      ++next_entry;
      if (next_entry >= size_limit && size_limit < MAX_CODES) size_limit *= 2, ++code_size;
    }
    safe = {codes.position(), code_size};
  }
  return safe;
}

} // namespace

util::Result<std::vector<std::uint8_t>> decodable_gif(Bytes d) {
  QV_TRY(image, first_gif_image(d));
  // Beyond 8 bits no pixel fits the reader's 8-bit surface; at 12 its decoder reads
  // codes of 13 bits, past the end of its table.
  if (image.code_size < 1 || image.code_size > 8) return util::Err{"GIF of a bad LZW code size"};
  std::vector<std::uint8_t> lzw;
  for (std::size_t at = image.data_at; at < d.size() && d[at] != 0; at += 1 + std::size_t{d[at]}) {
    const std::size_t from = at + 1;
    const std::size_t to = std::min(d.size(), from + d[at]);
    lzw.insert(lzw.end(), d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(to));
  }
  const SafeCodes safe = safe_codes(lzw, image.code_size);
  if (safe.bits == 0) return util::Err{"GIF image without data"};
  lzw.resize((safe.bits + 7) / 8);
  if (!safe.ended) {
    // The end code after the last safe code, in its bits; the rest of the byte 0.
    const int end = (1 << image.code_size) + 1;
    const std::size_t bits = safe.bits + static_cast<std::size_t>(safe.code_size);
    if (safe.bits % 8 != 0) lzw.back() &= static_cast<std::uint8_t>((1u << (safe.bits % 8)) - 1);
    lzw.resize((bits + 7) / 8);
    for (int i = 0; i < safe.code_size; ++i) {
      const std::size_t bit = safe.bits + static_cast<std::size_t>(i);
      if ((end >> i) & 1) lzw[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  }
  std::vector<std::uint8_t> out(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(image.data_at));
  for (std::size_t at = 0; at < lzw.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), lzw.begin() + static_cast<std::ptrdiff_t>(at), lzw.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

util::Result<PictureHeader> read_picture_header(Bytes d) {
  if (starts_with(d, "BM")) return bmp_header(d);
  if (starts_with(d, "\x89PNG")) return png_header(d);
  if (starts_with(d, "\xFF\xD8")) return jpeg_header(d);
  if (starts_with(d, "GIF87a") || starts_with(d, "GIF89a")) {
    QV_TRY(image, first_gif_image(d));
    return sized(PictureFormat::Gif, image.width, image.height);
  }
  return util::Err{"Not a BMP, PNG, JPEG or GIF picture"};
}

namespace {

// An SDL stream over bytes in memory that it does not own. A read past the end returns
// the whole objects it could supply and fills the rest of the request with zeros, for
// the readers that do not look at what a read returned.
class MemoryStream {
public:
  explicit MemoryStream(Bytes bytes) : bytes_(bytes) {}

  struct Close {
    void operator()(SDL_RWops* stream) const { SDL_RWclose(stream); }
  };
  using Owned = std::unique_ptr<SDL_RWops, Close>;

  // A stream that must not outlive this.
  Owned open() { return Owned(open_stream(*this)); }

  // Clamped to the data, as SDL's own streams over memory are.
  static int seek(SDL_RWops* context, int offset, int whence) {
    auto& s = stream_source<MemoryStream>(context);
    const auto size = static_cast<long long>(s.bytes_.size());
    const long long from = whence == RW_SEEK_CUR ? static_cast<long long>(s.pos_) : whence == RW_SEEK_END ? size : 0;
    s.pos_ = static_cast<std::size_t>(std::clamp(from + offset, 0LL, size));
    return static_cast<int>(s.pos_);
  }

  static int read(SDL_RWops* context, void* into, int size, int count) {
    auto& s = stream_source<MemoryStream>(context);
    if (size <= 0 || count <= 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
    const std::size_t got = std::min(wanted, s.bytes_.size() - s.pos_);
    std::memcpy(into, s.bytes_.data() + s.pos_, got);
    std::memset(static_cast<std::uint8_t*>(into) + got, 0, wanted - got);
    s.pos_ += got;
    return static_cast<int>(got / static_cast<std::size_t>(size));
  }

private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

} // namespace

util::Result<util::OwnedSurface> load_picture(Bytes data) {
  QV_TRY(header, read_picture_header(data));
  std::vector<std::uint8_t> gif;
  if (header.format == PictureFormat::Gif) {
    QV_TRY(rewritten, decodable_gif(data));
    gif = std::move(rewritten);
    data = gif;
  }
  MemoryStream source(data);
  const MemoryStream::Owned stream = source.open();
  if (!stream) return util::Err{SDL_GetError()};
  SDL_Surface* loaded = nullptr;
  switch (header.format) {
  case PictureFormat::Bmp: loaded = IMG_LoadBMP_RW(stream.get()); break;
  case PictureFormat::Gif: loaded = IMG_LoadGIF_RW(stream.get()); break;
  case PictureFormat::Jpeg: loaded = IMG_LoadJPG_RW(stream.get()); break;
  case PictureFormat::Png: loaded = IMG_LoadPNG_RW(stream.get()); break;
  }
  if (!loaded) return util::Err{IMG_GetError()};
  return util::OwnedSurface(loaded);
}

} // namespace ext

/*
 * Builds a whole PNG file in memory and writes it in one go. write_png puts a filter byte before
 * each row, wraps the rows in a zlib stream of stored blocks, and has chunk() frame the header,
 * the data and the end marker with a length and a CRC.
 */
#pragma once

// A minimal PNG writer for looking at what a test drew: 8-bit RGB, rows top to bottom,
// stored (uncompressed) deflate blocks. Big files, no dependencies.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

namespace png_detail {

// Inverting the value on entry and on exit lets calls be chained: passing an earlier result as
// `crc` goes on from where that call stopped. The table is built once, on the first call.
inline std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Big-endian, as PNG fields and the zlib checksum need.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  // Taken after the length and before the type, because the CRC covers type and body but not the
  // length.
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(std::span(out).subspan(start)));
}

} // namespace png_detail

// `rgb` holds width * height * 3 bytes. Returns false when the file cannot be written.
inline bool write_png(const std::string& path, std::size_t width, std::size_t height,
                      std::span<const std::uint8_t> rgb) {
  using namespace png_detail;
  std::vector<std::uint8_t> raw;
  raw.reserve(height * (width * 3 + 1));
  for (std::size_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    auto row = rgb.subspan(y * width * 3, width * 3);
    raw.insert(raw.end(), row.begin(), row.end());
  }

  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    // A stored block has a 16-bit length, so 70000 raw bytes become blocks of 65535 and 4465, with
    // only the second marked last. The do-while writes one final block even for empty input.
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length is followed by its complement, both low byte first, unlike the big-endian fields
    // elsewhere.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, filter bytes included.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", z);
  chunk(file, "IEND", {});

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose runs even after a short write, and its own failure counts, since buffered bytes may
  // only reach the disk there.
  return std::fclose(f) == 0 && ok;
}

} // namespace testsupport

#pragma once

// Pictures decoded by SDL_image from the bytes of their files.
//
// SDL_image 1.2's readers trust what they read. Its PNG reader ignores a short read, so
// libpng takes what its buffers held before for the rest of the file: a PNG cut inside
// an ancillary chunk reads that chunk's header again and again, each time only a
// warning. Its GIF reader takes the end of the data for a block of 255 bytes, or for
// one more block to skip, for ever; and trusts the image data not to make its LZW table
// a loop. Its XPM reader goes on after a line it could not read. And every reader makes
// whatever size of picture its header asks for.
//
// So pictures are read here from memory, through a stream whose end the readers cannot
// mistake: what it cannot supply it fills with zeros (a PNG chunk header of zeros is an
// error to libpng). Only the formats charts use (BMP, PNG, JPEG, GIF) are handed over,
// recognised here by content, each to its own reader, once its header gives a size
// within MAX_PICTURE_SIDE (and a JPEG has few enough scans for libjpeg, which goes over
// the whole picture once a scan); and a GIF goes over as `decodable_gif` rewrites it.

#include <cstdint>
#include <span>
#include <vector>

#include "util/gfx.hpp"
#include "util/result.hpp"

namespace ext {

enum class PictureFormat { Bmp, Gif, Jpeg, Png };

struct PictureHeader {
  PictureFormat format;
  std::uint32_t width;
  std::uint32_t height;
};

// Backgrounds are 256 by 256 and stage images 640 by 480; a header asking for more than
// this on a side is refused before any buffer is made for it.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 4096;

// The format, known by its first bytes, and the size of the picture the reader would
// make, from the header (for a GIF, its first image's). A format of another kind, a
// header cut short, a size of 0 or over MAX_PICTURE_SIDE, or a JPEG of more than 256
// scans is a failure.
util::Result<PictureHeader> read_picture_header(std::span<const std::uint8_t> data);

// A GIF that SDL_image's reader reads to an end: the file up to its first image's data,
// then that data in sub-blocks of 255 bytes (shorter ones make the reader's bit buffer
// drift past its end), cut before the first code that would make the LZW table a loop
// and closed with an end code, a block terminator and the trailer. Data cut off by the
// end of the file shows what it holds. A file that ends before its first image's data,
// or whose code size is not 1 to 8 bits, is a failure.
util::Result<std::vector<std::uint8_t>> decodable_gif(std::span<const std::uint8_t> data);

// The picture as SDL_image's reader of its format makes it, or why not.
util::Result<util::OwnedSurface> load_picture(std::span<const std::uint8_t> data);

} // namespace ext

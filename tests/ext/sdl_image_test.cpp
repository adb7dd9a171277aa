/*
 * Builds small pictures byte by byte and checks what the header reader and the GIF repair make of
 * them. The helpers write integers in each format's byte order and join them into headers, mostly
 * with no pixel data, which the table-driven tests then cut, join or spoil. Sizes and formats are
 * compared for accepted pictures, and exact messages for refused ones. Literals that hold zero
 * bytes need an explicit length, as a plain C string would end at the first zero.
 */
#include "ext/sdl_image.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

using ext::PictureFormat;

// Only the low 16 bits are written, lowest byte first: 0x1234 becomes 34 12.
std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The span only points into the string, which must outlive it; a temporary may be passed only if
// the span is used within the same expression.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The file header takes 14 bytes and the info header 40, hence the pixel offset of 54. A negative
// height goes out in two's complement: -48 becomes 0xFFFFFFD0, which marks rows stored top to
// bottom.
std::string bmp(std::int32_t width, std::int32_t height, std::uint32_t bits) {
  return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(width)) +
         le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(bits) + std::string(24, '\0');
}
// This older header is 12 bytes long and holds 16-bit sizes, so the pixel offset is 14 + 12 = 26.
std::string os2_bmp(std::uint32_t width, std::uint32_t height) {
  return "BM" + le32(0) + le32(0) + le32(26) + le32(12) + le16(width) + le16(height) + le16(1) + le16(24);
}
// The chunk type is a parameter so that a test can put a wrong chunk first. The checksum is
// written as zero, so the accepted PNG case relies on the reader not checking it.
std::string png_with(const std::string& first_chunk, std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + first_chunk + be32(width) + be32(height) +
         std::string("\x08\x02\0\0\0", 5) + be32(0);
}
std::string png(std::uint32_t width, std::uint32_t height) { return png_with("IHDR", width, height); }
// `before` comes between the start-of-image marker and a baseline frame header.
std::string jpeg(const std::string& before, std::uint32_t width, std::uint32_t height) {
  // The segment length counts its own two bytes: 2 + 1 for the precision + 2 + 2 for the sizes + 4
  // for one component = 11. JPEG stores the height before the width.
  return "\xFF\xD8" + before + "\xFF\xC0" + be16(11) + "\x08" + be16(height) + be16(width) +
         std::string("\x01\x01\x11\x00", 4);
}
// A scan header of one component, then entropy-coded data with a stuffed 0xFF and a
// restart marker in it.
const std::string SCAN = "\xFF\xDA" + be16(8) + std::string("\x01\x01\x00\x00\x3F\x00", 6) +
                         std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
std::string scans(int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += SCAN;
  return all;
}
// The length of 16 is its own two bytes plus the 14 that follow.
const std::string APP0 = "\xFF\xE0" + be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);

// The screen is 1 by 1 and has no colour table, so a test that expects 64 by 48 shows that the
// size comes from the image descriptor instead.
const std::string GIF_SCREEN = "GIF89a" + le16(1) + le16(1) + std::string(3, '\0');
const std::string GRAPHIC_CONTROL = std::string("!\xF9\x04\x01\0\0\0\0", 8);
// An image descriptor without a colour table, and its LZW code size.
std::string gif_image(std::uint32_t width, std::uint32_t height, char code_size = 2) {
  // The descriptor is 10 bytes and the code size the eleventh. With the default of 2, clear is
  // code 4, end is code 5, and codes start at 3 bits.
  return "," + le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0') + std::string(1, code_size);
}
// The codes clear, 0, end at 3 bits each: 0b101'000'100.
const std::string ONE_PIXEL = std::string("\x02\x44\x01\0;", 5);

TEST(PictureHeaders, GiveTheFormatAndTheSizeOfThePicture) {
  struct Case {
    const char* what;
    std::string data;
    PictureFormat format;
    std::uint32_t width, height;
  };
  // In the last case the extension's first sub-block has length 0, followed by one of length 1
  // that holds a comma. A reader that stopped at the first zero would take that comma for an image
  // descriptor and report a wrong size instead of 8 by 4.
  const Case cases[] = {
      {"BMP", bmp(64, 48, 24), PictureFormat::Bmp, 64, 48},
      {"BMP with its rows top to bottom", bmp(64, -48, 8), PictureFormat::Bmp, 64, 48},
      {"BMP with OS/2's header", os2_bmp(640, 480), PictureFormat::Bmp, 640, 480},
      {"BMP at the limit", bmp(4096, 4096, 32), PictureFormat::Bmp, 4096, 4096},
      {"PNG", png(256, 256), PictureFormat::Png, 256, 256},
      {"JPEG", jpeg(APP0, 640, 480), PictureFormat::Jpeg, 640, 480},
      {"JPEG with junk, fill bytes and a restart marker before its frame header",
       jpeg(APP0 + "junk\xFF\xFF\xFF\xD3\xFF\x00", 64, 48), PictureFormat::Jpeg, 64, 48},
      {"JPEG, progressive, of 256 scans",
       "\xFF\xD8\xFF\xC2" + be16(11) + "\x08" + be16(48) + be16(64) + std::string("\x01\x01\x11\x00", 4) + scans(256) + "\xFF\xD9",
       PictureFormat::Jpeg, 64, 48},
      // The reader decodes the first image, past extensions and bytes that start nothing.
      {"GIF", GIF_SCREEN + GRAPHIC_CONTROL + "x" + gif_image(64, 48) + ONE_PIXEL, PictureFormat::Gif, 64, 48},
      {"GIF with an empty first sub-block in its graphic control extension",
       GIF_SCREEN + "!\xF9" + std::string("\0\x01,\0", 4) + gif_image(8, 4) + ONE_PIXEL, PictureFormat::Gif, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = ext::read_picture_header(bytes(c.data));
    // The header may be read only after this check. A failure here leaves the test, so later cases
    // do not run.
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

TEST(PictureHeaders, RefuseOtherFormatsAndSizesNoChartUses) {
  struct Case {
    const char* what;
    std::string data;
    std::string message;
  };
  // 4097 is the first side over the limit and 257 the first scan count over it. INT32_MIN has no
  // positive counterpart in 32 signed bits, so its height must be reported as the unsigned
  // 2147483648. The cuts fall inside fields: 29 bytes end halfway through the BMP's bits per
  // pixel, 23 one byte before the end of the PNG's height, and 24 right after the JPEG frame
  // header's length.
  const Case cases[] = {
      {"BMP wider than the limit", bmp(4097, 16, 24), "Picture too large: 4097 by 16"},
      {"PNG of 60000 by 60000", png(60000, 60000), "Picture too large: 60000 by 60000"},
      {"JPEG of 65500 by 65500", jpeg(APP0, 65500, 65500), "Picture too large: 65500 by 65500"},
      {"GIF of 65535 by 65535", GIF_SCREEN + gif_image(65535, 65535) + ONE_PIXEL, "Picture too large: 65535 by 65535"},
      {"BMP of the lowest height", bmp(16, INT32_MIN, 24), "Picture too large: 16 by 2147483648"},
      {"BMP of no width", bmp(0, 16, 24), "Picture of no pixels"},
      {"BMP of a negative width", bmp(-16, 16, 24), "Picture of no pixels"},
      {"PNG of no height", png(16, 0), "Picture of no pixels"},
      {"GIF image of no width", GIF_SCREEN + gif_image(0, 16) + ONE_PIXEL, "Picture of no pixels"},
      {"BMP of 2 bits a pixel", bmp(16, 16, 2), "BMP of 2 bits a pixel"},
      {"BMP of 0 bits a pixel", bmp(16, 16, 0), "BMP of 0 bits a pixel"},
      {"BMP cut inside its header", bmp(16, 16, 24).substr(0, 29), "BMP cut short"},
      {"PNG cut inside its header", png(16, 16).substr(0, 23), "PNG cut short"},
      {"PNG whose first chunk is not its header", png_with("pHYs", 16, 16), "PNG without its header chunk"},
      {"JPEG cut inside its frame header", jpeg(APP0, 16, 16).substr(0, 24), "JPEG cut short"},
      {"JPEG with no frame header before its scan", "\xFF\xD8" + APP0 + SCAN, "JPEG without a frame header"},
      // Each scan goes over the whole picture again.
      {"JPEG of 257 scans", jpeg(APP0, 16, 16) + scans(257), "JPEG of more than 256 scans"},
      {"JPEG with a segment shorter than its length", "\xFF\xD8\xFF\xE0" + be16(1), "JPEG marker of a bad length"},
      {"GIF with no image before its trailer", GIF_SCREEN + GRAPHIC_CONTROL + ";", "GIF without an image"},
      {"XPM", "/* XPM */\n\"1 1 1 1\",\n\". c #000000\",\n\".\"", "Not a BMP, PNG, JPEG or GIF picture"},
      {"TIFF", std::string("II*\0\x08\0\0\0", 8), "Not a BMP, PNG, JPEG or GIF picture"},
      {"nothing", "", "Not a BMP, PNG, JPEG or GIF picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = ext::read_picture_header(bytes(c.data));
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), c.message);
  }
}

// Made by make-pictures.py beside them.
const std::string pictures = QV_TEST_DATA "/engine/resource/pictures/";

// Turns both outcomes into one string, so that a single comparison covers the repaired bytes or
// the error message.
std::string decodable(const std::string& data) {
  const auto gif = ext::decodable_gif(bytes(data));
  return gif ? std::string(gif->begin(), gif->end()) : "error: " + gif.error();
}

TEST(DecodableGif, IsAFileTheReaderReadsToAnEnd) {
  struct Case {
    const char* what;
    std::string data;
    std::string decodable;
  };
  // Everything up to and including the code size, so that a case only has to add its sub-blocks
  // and trailer.
  const std::string head = GIF_SCREEN + gif_image(1, 1);
  const std::string halves = testsupport::read_file(pictures + "halves.gif");
  // Byte 36 of this file is the length of its first data sub-block, and the data starts at byte
  // 37.
  const std::string cut = testsupport::read_file(pictures + "cutdata.gif");
  // cutdata.gif holds 55 of halves.gif's 145 bytes of data: 146 whole codes of 3 bits,
  // the last a clear code and a pixel, then 2 bits of no code. The end code follows the
  // pixel, in the top 2 bits of its byte and the next.
  const std::string cut_data = cut.substr(37, 54) + static_cast<char>((cut[37 + 54] & 0x3F) | 0x40) + "\x01";
  // The end code 5 is 101 in binary and goes in lowest bit first: its low bits 01 become 0x40 at
  // the top of the last byte, and its high bit the 0x01 after it. That makes 55 + 1 = 56 bytes,
  // hence the length 0x38. In the short cases, C4 01 reads as clear, 0, 7; since 7 is above 6, end
  // replaces it and gives 44 01 as in ONE_PIXEL. 3C reads as clear, 7, which leaves no pixel to
  // keep.
  const Case cases[] = {
      // One image with an end code, in sub-blocks of 255 bytes, then the trailer.
      {"a whole GIF", halves, halves},
      {"the data in short sub-blocks", head + std::string("\x01\x44\x01\x01\0;", 6), head + ONE_PIXEL},
      {"more after the end code", head + std::string("\x02\x44\x01\x02\xFF\xFF\0,", 8), head + ONE_PIXEL},
      {"no end code", head + std::string("\x01\x44\0;", 4), head + ONE_PIXEL},
      {"cut inside the data", cut, cut.substr(0, 36) + "\x38" + cut_data + std::string("\0;", 2)},
      // A code past the next free entry (6) after clear, 0: an end code in its place.
      {"a code past the next free entry", head + std::string("\x02\xC4\x01\0;", 5), head + ONE_PIXEL},
      {"the first code past the next free entry", head + std::string("\x01\x3C\0;", 4), "error: GIF image without data"},
      {"no data", head + std::string("\0;", 2), "error: GIF image without data"},
      {"no image", GIF_SCREEN + ";", "error: GIF without an image"},
      {"cut inside an extension", GIF_SCREEN + "!\xF9\x04", "error: GIF cut short"},
      {"an extension without its terminator", GIF_SCREEN + "!\xFE\x05hello", "error: GIF cut short"},
      {"cut inside the screen's colour table", "GIF89a" + le16(1) + le16(1) + "\x81\0\0" + "\0\0\0\xFF", "error: GIF cut short"},
      {"cut before the code size", GIF_SCREEN + gif_image(1, 1).substr(0, 10), "error: GIF cut short"},
      // Codes of 13 bits reach past the reader's table.
      {"a code size of 12", GIF_SCREEN + gif_image(1, 1, 12) + ONE_PIXEL, "error: GIF of a bad LZW code size"},
      {"a code size of 0", GIF_SCREEN + gif_image(1, 1, 0) + ONE_PIXEL, "error: GIF of a bad LZW code size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A mismatch is recorded without leaving the loop, so the remaining cases still run.
    EXPECT_EQ(decodable(c.data), c.decodable);
  }
}

} // namespace

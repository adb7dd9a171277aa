#pragma once

// The built-in 8x16 bitmap font: 96 glyphs for the character codes 32 to 127, drawn
// as filled polygons at any zoom. A glyph cell is empty, full, or made of half-cell
// triangles cut by its diagonals, so that slanted strokes stay smooth when enlarged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "util/gfx.hpp"
#include "util/gl.hpp"
#include "util/std.hpp"

namespace util {

inline constexpr unsigned NROWS = 16;    // rows per glyph
inline constexpr unsigned NCOLUMNS = 8;  // cells per row
inline constexpr unsigned NGLYPHS = 96;

// One row of a zoomed glyph bitmap: bit k lit means the pixel in column k is lit.
using ZoomedFontRow = std::uint32_t;
inline constexpr unsigned MAX_ZOOM = (8 * sizeof(ZoomedFontRow)) / NCOLUMNS;

// One filled shape of a glyph in half-cell units (a glyph is 16 wide and 32 high, y
// downwards): a trapezoid whose sides may bend at mid-height, (y1 + y2) / 2.
struct FontPolygon {
  std::int32_t x11, x12;  // left and right x of the top edge
  std::int32_t y1;
  std::int32_t xm1, xm2;  // left and right x at mid-height
  std::int32_t x21, x22;  // left and right x of the bottom edge
  std::int32_t y2;
  friend constexpr bool operator==(const FontPolygon&, const FontPolygon&) = default;
};

enum class Alignment { LeftAligned = 0, Centered = 1, RightAligned = 2 };

class Font {
public:
  // Decodes the built-in table and builds every glyph's polygons; no bitmaps yet.
  Font();

  // Glyph words from the stored form: 64 dictionary deltas and a codeword text.
  static std::vector<std::uint16_t> decompress(std::span<const std::uint16_t> dictdeltas,
                                               std::string_view codewords);
  // The shapes of one glyph given as two words per row (high word first).
  static std::vector<FontPolygon> calculate_polygons(std::span<const std::uint16_t> rows,
                                                     unsigned ncolumns);

  // Builds the bitmaps of zoom 1 to MAX_ZOOM once; drawing never reads them.
  void create_zoomed_font(unsigned zoom);

  // 32 words per glyph: row r of glyph g is (word 32g + 2r << 16) | word 32g + 2r + 1,
  // and its cell c the 4 bits at 4c.
  const std::vector<std::uint16_t>& glyphs() const { return glyphs_; }
  // Indexed by zoom; entry z is empty until built, then holds 16 * z rows per glyph.
  const std::vector<std::vector<ZoomedFontRow>>& pixels() const { return pixels_; }
  // The 16 * zoom rows of one glyph at a built zoom.
  std::span<const ZoomedFontRow> zoomed_glyph(unsigned zoom, unsigned glyph) const;
  const std::vector<std::vector<FontPolygon>>& polygons() const { return polygons_; }

  // (x, y) is the top of the text and, by the alignment, its left edge, centre or
  // right edge; each character takes 8 * zoom pixels, whitespace included.
  template <Blend B>
  void draw_string(ShadedPrimBuilder& d, float x, float y, float zoom, Alignment alignment,
                   std::string_view text, const B& colour) const;
  // Whitespace draws nothing; codes 32 to 126 draw their glyph, anything else glyph 0.
  template <Blend B>
  void draw_char(ShadedPrimBuilder& d, float x, float y, float zoom, char32_t c,
                 const B& colour) const {
    if (!draws_nothing(c)) draw_glyph(d, x, y, zoom, glyph_for(c), colour);
  }
  // The colour of each vertex is colour.blend(level, 32), level being the vertex's
  // height in half-cell units (0 at the glyph's top, 32 at its bottom).
  template <Blend B>
  void draw_glyph(ShadedPrimBuilder& d, float x, float y, float zoom, unsigned glyph,
                  const B& colour) const;

private:
  static bool draws_nothing(char32_t c);
  static unsigned glyph_for(char32_t c);
  static std::size_t count_chars(std::string_view text);
  static void push_polygon(ShadedPrimBuilder& d, const FontPolygon& p, float x, float y,
                           float s, RGBAQuad top, RGBAQuad mid, RGBAQuad bottom);
  void check_draw(const ShadedPrimBuilder& d, float zoom, unsigned glyph) const;

  std::vector<std::uint16_t> glyphs_;
  std::vector<std::vector<ZoomedFontRow>> pixels_;
  std::vector<std::vector<FontPolygon>> polygons_;
};

template <Blend B>
void Font::draw_glyph(ShadedPrimBuilder& d, float x, float y, float zoom, unsigned glyph,
                      const B& colour) const {
  check_draw(d, zoom, glyph);
  const float s = zoom * 0.5f;  // pixels per half-cell unit
  for (const FontPolygon& p : polygons_[glyph]) {
    const std::int32_t mid = (p.y1 + p.y2) / 2;
    push_polygon(d, p, x, y, s, to_quad(colour.blend(p.y1, 32)), to_quad(colour.blend(mid, 32)),
                 to_quad(colour.blend(p.y2, 32)));
  }
}

template <Blend B>
void Font::draw_string(ShadedPrimBuilder& d, float x, float y, float zoom, Alignment alignment,
                       std::string_view text, const B& colour) const {
  const float advance = 8.0f * zoom;
  const float n = static_cast<float>(count_chars(text));
  float start = x;
  if (alignment == Alignment::Centered) start = x - n * advance / 2.0f;
  if (alignment == Alignment::RightAligned) start = x - n * advance;
  std::size_t k = 0;
  for (std::size_t at = 0; at < text.size(); ++k) {
    const DecodedChar ch = decode_char(text, at);
    draw_char(d, start + static_cast<float>(k) * advance, y, zoom, ch.code, colour);
    at += ch.width;
  }
}

} // namespace util

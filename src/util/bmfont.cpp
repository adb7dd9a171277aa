/*
 * Unpacks the built-in glyph words and derives two forms from them: polygons, built for every
 * glyph in the constructor, and bitmaps, built for one zoom at a time by create_zoomed_font. That
 * call must come before zoomed_glyph for the same zoom, while drawing needs only the polygons. The
 * drawing templates in the header pick the colours and pass each polygon to push_polygon, which
 * appends its triangles to the builder.
 */
#include "util/bmfont.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "util/check.hpp"

namespace util {

namespace {

#include "util/bmfont_table.inc"

constexpr std::size_t NDICTDELTAS = 64;
// The 65 literal codes select dictionary entries 0 to 64, one more than there are deltas because
// entry 0 is the implied zero.
constexpr std::uint16_t LITERAL_FIRST = 0x21, LITERAL_LAST = 0x61;
constexpr std::uint16_t COPY_FIRST = 0x62, COPY_LAST = 0x7E;

// Column 0 sits in the lowest four bits: in row 0xF0 cell 1 is 0xF and the others are 0.
constexpr unsigned cell_of(std::uint32_t row, unsigned c) {
  return c < NCOLUMNS ? (row >> (4 * c)) & 0xF : 0;
}
// Bits 1 and 8 are the two halves along one diagonal, 2 and 4 those along the other, so either
// pair covers the cell. A mix such as 0x3 leaves part of it open.
constexpr bool is_full(unsigned cell) { return (cell & 0x9) == 0x9 || (cell & 0x6) == 0x6; }

} // namespace

Font::Font() : glyphs_(decompress(FONT_DICTDELTAS, FONT_CODEWORDS)) {
  // 96 * 16 * 2 = 3072 words; the indexing below and in create_zoomed_font relies on this.
  QV_ASSERT(glyphs_.size() == NGLYPHS * NROWS * 2);
  polygons_.reserve(NGLYPHS);
  const std::span<const std::uint16_t> words(glyphs_);
  for (unsigned g = 0; g < NGLYPHS; ++g)
    polygons_.push_back(calculate_polygons(words.subspan(g * NROWS * 2, NROWS * 2), NCOLUMNS));
}

std::vector<std::uint16_t> Font::decompress(std::span<const std::uint16_t> dictdeltas,
                                            std::string_view codewords) {
  QV_ASSERT(dictdeltas.size() == NDICTDELTAS);
  // Entries are running sums modulo 65536, so a delta of 0xFFFF steps down by one.
  std::array<std::uint16_t, NDICTDELTAS + 1> dict{};
  for (std::size_t k = 0; k < NDICTDELTAS; ++k)
    dict[k + 1] = static_cast<std::uint16_t>(dict[k] + dictdeltas[k]);

  std::vector<std::uint16_t> out;
  out.reserve(NGLYPHS * NROWS * 2);
  for (std::size_t i = 0; i < codewords.size();) {
    const auto b = static_cast<unsigned char>(codewords[i]);
    if (b >= LITERAL_FIRST && b <= LITERAL_LAST) {
      out.push_back(dict[b - LITERAL_FIRST]);
      i += 1;
    } else if (b >= COPY_FIRST && b <= COPY_LAST) {
      QV_ASSERT(i + 1 < codewords.size());
      // Bytes 0x62 0x22 mean distance 2 and count 3: output ending in A B gains A B A. A second
      // byte below 0x20 wraps to a huge distance, which the assertion catches.
      const std::size_t distance = static_cast<unsigned char>(codewords[i + 1]) - 0x20u;
      const std::size_t count = b - 0x5Fu;
      QV_ASSERT(distance >= 1 && distance <= out.size());
      // One word at a time: a distance below the count repeats the last words.
      for (std::size_t start = out.size() - distance, k = 0; k < count; ++k)
        out.push_back(out[start + k]);
      i += 2;
    } else {
      QV_FAIL("unexpected codeword");
    }
  }
  return out;
}

std::vector<FontPolygon> Font::calculate_polygons(std::span<const std::uint16_t> rows,
                                                  unsigned ncolumns) {
  QV_ASSERT(rows.size() % 2 == 0);
  QV_ASSERT(ncolumns <= NCOLUMNS);
  const auto row_at = [&](std::size_t i) {
    return (std::uint32_t{rows[i]} << 16) | std::uint32_t{rows[i + 1]};
  };

  std::vector<FontPolygon> out;
  for (std::size_t i = 0; i < rows.size();) {
    const std::uint32_t v = row_at(i);
    std::size_t next = i + 2;
    bool plain = true;
    for (unsigned c = 0; c < NCOLUMNS; ++c) plain = plain && (cell_of(v, c) == 0 || cell_of(v, c) == 0xF);
    // Only rows made of empty and full cells are merged with equal rows below; a triangle spans
    // exactly one row and would be stretched.
    if (plain)
      while (next < rows.size() && row_at(next) == v) next += 2;
    // The word index serves as y, since a row is two words and also two half-cell units. Equal
    // plain rows 4 to 6 give y1 = 8 and y2 = 14.
    const auto y1 = static_cast<std::int32_t>(i), y2 = static_cast<std::int32_t>(next);

    std::optional<FontPolygon> cur;
    const auto emit = [&] {
      out.push_back(*cur);
      cur.reset();
    };
    // One step past the last cell sees an empty cell and closes what is open.
    for (unsigned c = 0; c <= ncolumns; ++c) {
      const unsigned cell = c < ncolumns ? cell_of(v, c) : 0;
      const auto x = static_cast<std::int32_t>(2 * c);
      if (is_full(cell)) {
        if (!cur) {
          cur = FontPolygon{x, x + 2, y1, x, x + 2, x, x + 2, y2};
        } else {
          cur->x12 += 2;
          cur->xm2 += 2;
          cur->x22 += 2;
        }
        continue;
      }
      // Bits 2 and 8 lie on the left of the cell: they end a shape coming from the left.
      if (cell & 0xA) {
        // A full cell in column 0 followed by cell 8 in column 1 ends with x12 = 4, xm2 = 3 and
        // x22 = 2, a slanted right side.
        if (cur) {
          if (cell & 8) cur->x12 += 2;
          cur->xm2 += 1;
          if (cell & 2) cur->x22 += 2;
        } else {
          cur = FontPolygon{x, (cell & 8) ? x + 2 : x, y1, x, x + 1, x, (cell & 2) ? x + 2 : x, y2};
        }
        emit();
      }
      // With no left bits in this cell, an open shape ends upright at the cell's left border. A
      // cell such as 0xC has bits on both sides: its left piece is already out by now, and the
      // right one opens next.
      if (cur) emit();
      // Bits 1 and 4 lie on the right: they start a shape going on to the right.
      if (cell & 0x5)
        cur = FontPolygon{(cell & 4) ? x : x + 2, x + 2, y1, x + 1, x + 2,
                          (cell & 1) ? x : x + 2, x + 2, y2};
    }
    i = next;
  }
  return out;
}

void Font::create_zoomed_font(unsigned zoom) {
  QV_ASSERT(zoom > 0);
  QV_ASSERT(zoom <= MAX_ZOOM);
  if (zoom < pixels_.size() && !pixels_[zoom].empty()) return;

  // Pixel row w of glyph row r is at (16g + r) * zoom + w; at zoom 2, glyph 1, row 3, w = 1 gives
  // 39.
  std::vector<ZoomedFontRow> bitmap(std::size_t{NGLYPHS} * NROWS * zoom, 0);
  const int z = static_cast<int>(zoom);
  for (unsigned g = 0; g < NGLYPHS; ++g) {
    for (unsigned r = 0; r < NROWS; ++r) {
      const std::size_t at = (std::size_t{g} * NROWS * 2) + 2 * r;
      const std::uint32_t v = (std::uint32_t{glyphs_[at]} << 16) | glyphs_[at + 1];
      for (unsigned c = 0; c < NCOLUMNS; ++c) {
        const unsigned cell = cell_of(v, c);
        for (int w = 0; w < z; ++w) {
          ZoomedFontRow& row = bitmap[(std::size_t{g} * NROWS + r) * zoom + static_cast<unsigned>(w)];
          for (int u = 0; u < z; ++u) {
            // The half-cell tests are strict about the diagonal: at zoom 2 bit 1 lights only u = w
            // = 1, and at zoom 1 only full 0xF cells light anything.
            const bool lit = cell == 0xF || ((cell & 1) && u + w >= z) || ((cell & 2) && u < w) ||
                             ((cell & 4) && u > w) || ((cell & 8) && u + w < z - 1);
            if (lit) row |= ZoomedFontRow{1} << (zoom * c + static_cast<unsigned>(u));
          }
        }
      }
    }
  }
  // Zooms skipped by the resize stay empty, which is how zoomed_glyph tells that they were not
  // built.
  if (pixels_.size() <= zoom) pixels_.resize(zoom + 1);
  pixels_[zoom] = std::move(bitmap);
}

std::span<const ZoomedFontRow> Font::zoomed_glyph(unsigned zoom, unsigned glyph) const {
  QV_ASSERT(zoom < pixels_.size() && !pixels_[zoom].empty());
  QV_ASSERT(glyph < NGLYPHS);
  return std::span<const ZoomedFontRow>(pixels_[zoom]).subspan(std::size_t{glyph} * NROWS * zoom,
                                                                 NROWS * zoom);
}

// Whitespace in the Unicode sense (the White_Space property), which is not quite the
// chart format's set: it has U+0085 and lacks U+180E.
bool Font::draws_nothing(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0) return true;
  switch (c) {
  case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

// 'A' (65) is glyph 33. Code 127 falls back to glyph 0, so the last glyph is reached only through
// draw_glyph.
unsigned Font::glyph_for(char32_t c) { return c >= 32 && c <= 126 ? static_cast<unsigned>(c - 32) : 0; }

// Steps through the text with decode_char just as draw_string does, so the width used for
// alignment matches the characters placed.
std::size_t Font::count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_char(text, at).width) ++n;
  return n;
}

void Font::check_draw(const ShadedPrimBuilder& d, float zoom, unsigned glyph) const {
  QV_ASSERT(zoom > 0.0f);
  QV_ASSERT(d.prim == GL_TRIANGLES);
  QV_ASSERT(glyph < NGLYPHS);
}

void Font::push_polygon(ShadedPrimBuilder& d, const FontPolygon& p, float x, float y, float s,
                        RGBAQuad top, RGBAQuad mid, RGBAQuad bottom) {
  const auto px = [&](std::int32_t u) { return x + s * static_cast<float>(u); };
  const auto py = [&](std::int32_t u) { return y + s * static_cast<float>(u); };
  struct Vertex {
    float x, y;
    RGBAQuad c;
  };
  // Polygon y values are even, so the halving is exact: 0 and 2 give 1.
  const float ymid = py((p.y1 + p.y2) / 2);
  // The bend points are pulled 1/8 pixel inwards.
  const Vertex p11{px(p.x11), py(p.y1), top}, p12{px(p.x12), py(p.y1), top};
  const Vertex p21{px(p.x21), py(p.y2), bottom}, p22{px(p.x22), py(p.y2), bottom};
  const Vertex pm1{px(p.xm1) + 0.125f, ymid, mid}, pm2{px(p.xm2) - 0.125f, ymid, mid};
  const auto tri = [&](const Vertex& a, const Vertex& b, const Vertex& c) {
    d.point_rgba(a.x, a.y, a.c);
    d.point_rgba(b.x, b.y, b.c);
    d.point_rgba(c.x, c.y, c.c);
  };

  // A flat side skips its bend point, so neither the 1/8 pixel shift nor the middle colour applies
  // there. The cases take two, three, three and four triangles.
  const bool left_flat = p.x11 == p.xm1 && p.xm1 == p.x21;
  const bool right_flat = p.x12 == p.xm2 && p.xm2 == p.x22;
  if (left_flat && right_flat) {
    tri(p11, p12, p22);
    tri(p11, p22, p21);
  } else if (left_flat) {
    tri(p11, p12, pm2);
    tri(p11, pm2, p21);
    tri(pm2, p22, p21);
  } else if (right_flat) {
    tri(p11, p12, pm1);
    tri(p12, p22, pm1);
    tri(pm1, p22, p21);
  } else {
    tri(p11, p12, pm2);
    tri(p11, pm2, pm1);
    tri(pm1, pm2, p22);
    tri(pm1, p22, p21);
  }
}

} // namespace util

/*
 * Writes a parsed chart command back as one line of chart text. A visitor with one lambda per
 * variant alternative picks the keyword and appends the arguments, in chart order, to a single
 * text buffer, whose string is moved out at the end. Values that need a width or a scale first
 * pass through small formatting helpers. The views inside the command are read only during the
 * call, and the returned string owns its characters. Commands that have no written form here end
 * in QV_FAIL.
 */
#include "format/bms/command.hpp"

#include <cmath>
#include <cstdio>

#include "util/check.hpp"
#include "util/overloaded.hpp"

namespace format::bms {

namespace {

// Appends the pieces of a canonical text: views as they are, keys as two upper-case
// digits, numbers in decimal.
class Text {
public:
  Text& operator<<(std::string_view s) {
    out_ += s;
    return *this;
  }
  // The temporary text lives until the end of the full expression, so it has been copied into the
  // buffer before it goes away.
  Text& operator<<(Key key) { return *this << key.to_str(); }
  Text& operator<<(std::int32_t v) { return *this << std::to_string(v); }
  Text& operator<<(std::uint32_t v) { return *this << std::to_string(v); }
  Text& operator<<(ARGB c) { return *this << argb_to_str(c); }
  // Named rather than an operator<<, because a double handed to << would match both integer
  // overloads equally well and not compile. It returns the Text as well, so a chain can go on
  // after it.
  Text& decimal(double v) {
    append_short_decimal(out_, v);
    return *this;
  }
  // Moves the buffer out, so it has to be the last call on a Text.
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

// `format` has to consume exactly one long long. Its width is a minimum: "%03lld" turns 7 into
// "007" but leaves 1234 whole. The callers pass 32-bit values, at most 11 characters with the
// sign, so the buffer never cuts one short.
std::string padded(long long v, const char* format) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The product truncated toward zero, as an integer text; out-of-range products are
// clamped so the conversion is defined.
std::string truncated(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return "0";
  const double t = std::trunc(v);
  // The bound lies a little under 2^63, about 9.223e18, so whatever passes both tests fits a long
  // long. Infinities are caught here too.
  if (t >= 9.2e18) return std::to_string(INT64_MAX);
  if (t <= -9.2e18) return std::to_string(INT64_MIN);
  return std::to_string(static_cast<long long>(t));
}

} // namespace

std::string argb_to_str(ARGB c) {
  // The components are promoted to int for std::to_string, so a byte of 64 comes out as "64" and
  // not as the character with that code.
  return std::to_string(c.a) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
         std::to_string(c.b);
}

// There is no catch-all lambda, so an alternative added to the variant does not compile until it
// gets its own line here.
std::string BmsCommand::to_str() const {
  Text t;
  std::visit(
      util::Overloaded{
          [&](const BmsUnknown& c) { t << "#" << c.text; },
          [&](const BmsTitle& c) { t << "#TITLE " << c.text; },
          [&](const BmsSubtitle& c) { t << "#SUBTITLE " << c.text; },
          [&](const BmsGenre& c) { t << "#GENRE " << c.text; },
          [&](const BmsArtist& c) { t << "#ARTIST " << c.text; },
          [&](const BmsSubartist& c) { t << "#SUBARTIST " << c.text; },
          [&](const BmsMaker& c) { t << "#MAKER " << c.text; },
          [&](const BmsComment& c) { t << "#COMMENT " << c.text; },
          [&](const BmsStageFile& c) { t << "#STAGEFILE " << c.text; },
          [&](const BmsBanner& c) { t << "#BANNER " << c.text; },
          [&](const BmsPathWAV& c) { t << "#PATH_WAV " << c.text; },
          [&](const BmsBPM& c) { (t << "#BPM ").decimal(c.bpm); },
          [&](const BmsExBPM& c) { (t << "#BPM" << c.key << " ").decimal(c.bpm); },
          [&](const BmsPlayer& c) { t << "#PLAYER " << c.value; },
          [&](const BmsLanes& c) {
            // Each pair brings its own leading blank, so an empty list leaves the bare keyword
            // with no blank after it.
            t << "#QRVN:LANES";
            for (const BmsLanePair& p : c.pairs) t << " " << p.key << " " << p.text;
          },
          [&](const BmsPlayLevel& c) { t << "#PLAYLEVEL " << c.value; },
          [&](const BmsDifficulty& c) { t << "#DIFFICULTY " << c.value; },
          [&](const BmsRank& c) { t << "#RANK " << c.value; },
          [&](const BmsDefExRank& c) { t << "#DEFEXRANK " << c.value; },
          // The only keyed command written with a blank before its key.
          [&](const BmsExRank& c) { t << "#EXRANK " << c.key << " " << c.value; },
          [&](const BmsTotal& c) { t << "#TOTAL " << c.value; },
          [&](const BmsLNType& c) { t << "#LNTYPE " << c.value; },
          [&](const BmsLNObj& c) { t << "#LNOBJ " << c.key; },
          [&](const BmsWAV& c) { t << "#WAV" << c.key << " " << c.path; },
          [&](const BmsWAVCmd& c) {
            // Key and value stand together without a blank: command 1, key 0A and value 50 give
            // "#WAVCMD 01 0A50".
            t << "#WAVCMD " << padded(c.cmd, "%02lld") << " " << c.key << c.value;
          },
          [&](const BmsExWAV& c) {
            // These tests ask whether an argument is present, not whether it is nonzero: a pan of
            // 0 is still written.
            if (!c.p && !c.v && !c.f) QV_FAIL("unsupported");
            t << "#EXWAV" << c.key << " ";
            if (c.p) t << "p";
            if (c.v) t << "v";
            if (c.f) t << "f";
            // The numbers have to follow the order of the letters above, which alone tell which
            // number is which: v = -100 and f = 44100 give "vf -100 44100".
            for (const auto& v : {c.p, c.v, c.f})
              if (v) t << " " << *v;
            t << " " << c.path;
          },
          [&](const BmsVolWAV& c) { t << "#VOLWAV " << c.value; },
          [&](const BmsMIDIFile& c) { t << "#MIDIFILE " << c.text; },
          [&](const BmsBMP& c) { t << "#BMP" << c.key << " " << c.path; },
          [&](const BmsExBMP& c) { t << "#EXBMP" << c.key << " " << c.argb << " " << c.path; },
          [&](const BmsBackBMP& c) { t << "#BACKBMP " << c.text; },
          [&](const BmsBGA& c) {
            const BlitCmd& b = c.blit;
            // Destination key first, then source key, the two corners and the target offset, as in
            // "#BGA02 01 0 0 256 256 0 0".
            t << "#BGA" << b.dst.key << " " << b.src.key;
            for (std::int32_t v : {b.x1, b.y1, b.x2, b.y2, b.dx, b.dy}) t << " " << v;
          },
          [&](const BmsPoorBGA& c) { t << "#POORBGA " << c.value; },
          [&](const BmsSwBGA& c) {
            // Only the pattern is set off by a blank; the fields before it are joined by colons,
            // and `line` is a key, written as two digits: "#SWBGA01 100:400:16:1:255,0,0,0 0102".
            t << "#SWBGA" << c.key << " " << c.frame << ":" << c.time << ":" << c.line << ":"
              << (c.loop ? "1" : "0") << ":" << c.argb << " " << c.pattern;
          },
          [&](const BmsARGB& c) { t << "#ARGB" << c.key << " " << c.argb; },
          [&](const BmsCharFile& c) { t << "#CHARFILE " << c.text; },
          [&](const BmsVideoFile& c) { t << "#VIDEOFILE " << c.text; },
          [&](const BmsMovie& c) { t << "#MOVIE " << c.text; },
          [&](const BmsCanvasSize& c) {
            t << "#QRVN:CANVASSIZE " << c.width << " " << c.height;
          },
          [&](const BmsStop& c) {
            // The scale below holds only for a duration in measures; 0.25 of a measure is written
            // as 48.
            if (c.duration.is_seconds()) QV_FAIL("unsupported");
            // In 1/192 measures, the unit the chart wrote.
            t << "#STOP" << c.key << " " << truncated(c.duration.value * 192.0);
          },
          [&](const BmsStp& c) {
            // The opposite case to #STOP: the duration has to be in seconds and is written in
            // milliseconds, 1.5 as 1500.
            if (!c.duration.is_seconds()) QV_FAIL("unsupported");
            t << "#STP " << fixed_decimal(c.pos, 3, 7, '0') << " "
              << truncated(c.duration.value * 1000.0);
          },
          [&](const BmsText& c) { t << "#TEXT" << c.key << " " << c.text; },
          [&](const BmsOption& c) { t << "#OPTION " << c.text; },
          [&](const BmsChangeOption& c) { t << "#CHANGEOPTION" << c.key << " " << c.text; },
          [&](const BmsRandom& c) { t << "#RANDOM " << c.value; },
          [&](const BmsSetRandom& c) { t << "#SETRANDOM " << c.value; },
          [&](const BmsEndRandom&) { t << "#ENDRANDOM"; },
          [&](const BmsIf& c) { t << "#IF " << c.value; },
          [&](const BmsElseIf& c) { t << "#ELSEIF " << c.value; },
          [&](const BmsElse&) { t << "#ELSE"; },
          [&](const BmsEndIf&) { t << "#ENDIF"; },
          [&](const BmsSwitch& c) { t << "#SWITCH " << c.value; },
          [&](const BmsSetSwitch& c) { t << "#SETSWITCH " << c.value; },
          [&](const BmsEndSw&) { t << "#ENDSW"; },
          [&](const BmsCase& c) { t << "#CASE " << c.value; },
          [&](const BmsSkip&) { t << "#SKIP"; },
          [&](const BmsDef&) { t << "#DEF"; },
          [&](const BmsShorten& c) {
            (t << "#" << padded(c.measure, "%03lld") << "02:").decimal(c.factor);
          },
          [&](const BmsData& c) {
            // Measure 7, channel 11 and data 0100 give "#00711:0100".
            t << "#" << padded(c.measure, "%03lld") << c.chan << ":" << c.data;
          },
      },
      static_cast<const BmsCommandVariant&>(*this));
  return t.take();
}

} // namespace format::bms

#pragma once

// One recognised chart line with its arguments. Every text is a view into the line the
// reader is working on, and the pair list of BmsLanes is the reader's: a consumer may
// count on them only while the callback that receives the command runs, and copies
// what it keeps, except where each_bms_command (parse.hpp) says a text views the
// chart's own bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "format/bms/types.hpp"
#include "format/obj.hpp"

namespace format::bms {

// A colour of #EXBMP, #SWBGA and #ARGB, components in the order the chart writes them.
struct ARGB {
  std::uint8_t a = 0, r = 0, g = 0, b = 0;
  friend bool operator==(const ARGB&, const ARGB&) = default;
};

// One image composition of #BGA: copies the rectangle (x1, y1)-(x2, y2) of `src` to
// (dx, dy) of `dst`.
struct BlitCmd {
  ImageRef dst;
  ImageRef src;
  std::int32_t x1, y1, x2, y2, dx, dy;
};

// One (channel, word) pair of #QRVN:LANES.
struct BmsLanePair {
  Key key;
  std::string_view text;
};

// The variants, in tag order (BmsUnknown is tag 0, BmsData tag 58).
struct BmsUnknown { std::string_view text; };  // what followed "#" or the keyword
struct BmsTitle { std::string_view text; };
struct BmsSubtitle { std::string_view text; };
struct BmsGenre { std::string_view text; };
struct BmsArtist { std::string_view text; };
struct BmsSubartist { std::string_view text; };
struct BmsMaker { std::string_view text; };
struct BmsComment { std::string_view text; };
struct BmsStageFile { std::string_view text; };
struct BmsBanner { std::string_view text; };
struct BmsPathWAV { std::string_view text; };
struct BmsBPM { double bpm; };
struct BmsExBPM { Key key; double bpm; };
struct BmsPlayer { std::int32_t value; };
struct BmsLanes { std::span<const BmsLanePair> pairs; };
struct BmsPlayLevel { std::int32_t value; };
struct BmsDifficulty { std::int32_t value; };
struct BmsRank { std::int32_t value; };
struct BmsDefExRank { std::int32_t value; };
struct BmsExRank { Key key; std::int32_t value; };
struct BmsTotal { std::int32_t value; };
struct BmsLNType { std::int32_t value; };
struct BmsLNObj { Key key; };
struct BmsWAV { Key key; std::string_view path; };
struct BmsWAVCmd { std::int32_t cmd; Key key; std::int32_t value; };
// Pan, volume and frequency; the reader always sets at least one.
struct BmsExWAV {
  Key key;
  std::optional<std::int32_t> p, v, f;
  std::string_view path;
};
struct BmsVolWAV { std::int32_t value; };
struct BmsMIDIFile { std::string_view text; };
struct BmsBMP { Key key; std::string_view path; };
struct BmsExBMP { Key key; ARGB argb; std::string_view path; };
struct BmsBackBMP { std::string_view text; };
struct BmsBGA { BlitCmd blit; };
struct BmsPoorBGA { std::int32_t value; };
struct BmsSwBGA {
  Key key;
  std::int32_t frame;  // frame time
  std::int32_t time;   // total time
  Key line;            // the channel that triggers it
  bool loop;
  ARGB argb;
  std::string_view pattern;
};
struct BmsARGB { Key key; ARGB argb; };
struct BmsCharFile { std::string_view text; };
struct BmsVideoFile { std::string_view text; };
struct BmsMovie { std::string_view text; };
struct BmsCanvasSize { std::int32_t width, height; };
struct BmsStop { Key key; Duration duration; };       // Measures from the reader
struct BmsStp { double pos; Duration duration; };     // pos in measures; Seconds from the reader
struct BmsText { Key key; std::string_view text; };
struct BmsOption { std::string_view text; };
struct BmsChangeOption { Key key; std::string_view text; };
struct BmsRandom { std::int32_t value; };
struct BmsSetRandom { std::int32_t value; };
struct BmsEndRandom {};
struct BmsIf { std::int32_t value; };
struct BmsElseIf { std::int32_t value; };
struct BmsElse {};
struct BmsEndIf {};
struct BmsSwitch { std::int32_t value; };
struct BmsSetSwitch { std::int32_t value; };
struct BmsEndSw {};
struct BmsCase { std::int32_t value; };
struct BmsSkip {};
struct BmsDef {};
struct BmsShorten { std::uint32_t measure; double factor; };
struct BmsData { std::uint32_t measure; Key chan; std::string_view data; };

using BmsCommandVariant = std::variant<
    BmsUnknown, BmsTitle, BmsSubtitle, BmsGenre, BmsArtist, BmsSubartist, BmsMaker,
    BmsComment, BmsStageFile, BmsBanner, BmsPathWAV, BmsBPM, BmsExBPM, BmsPlayer, BmsLanes,
    BmsPlayLevel, BmsDifficulty, BmsRank, BmsDefExRank, BmsExRank, BmsTotal, BmsLNType,
    BmsLNObj, BmsWAV, BmsWAVCmd, BmsExWAV, BmsVolWAV, BmsMIDIFile, BmsBMP, BmsExBMP,
    BmsBackBMP, BmsBGA, BmsPoorBGA, BmsSwBGA, BmsARGB, BmsCharFile, BmsVideoFile, BmsMovie,
    BmsCanvasSize, BmsStop, BmsStp, BmsText, BmsOption, BmsChangeOption, BmsRandom,
    BmsSetRandom, BmsEndRandom, BmsIf, BmsElseIf, BmsElse, BmsEndIf, BmsSwitch, BmsSetSwitch,
    BmsEndSw, BmsCase, BmsSkip, BmsDef, BmsShorten, BmsData>;

// A chart command. It is the variant itself, so std::visit and std::get_if work on it
// directly; the variant index is the command's tag.
class BmsCommand : public BmsCommandVariant {
public:
  using BmsCommandVariant::BmsCommandVariant;

  std::size_t tag() const noexcept { return index(); }
  // The command written back in chart syntax, without a line end: aliases under their
  // main keyword, arguments in one normalised form.
  std::string to_str() const;
};

static_assert(std::variant_size_v<BmsCommandVariant> == 59);

// The four components joined by "," ("255,0,128,64").
std::string argb_to_str(ARGB argb);

} // namespace format::bms

#pragma once

// The timeline object model: lanes, BPMs, stops, damages, image layers, the four time
// axes, the object kinds with their queries and conversions, and their text forms.
// The built list of objects, `Timeline`, is in "format/timeline.hpp".

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "format/bms/types.hpp"

namespace format {

using bms::ImageRef;
using bms::SoundRef;

// Number of lanes, and the size of every per-lane table.
inline constexpr std::size_t NLANES = 72;

// Lanes 0-35 are the first side, 36-71 the second.
struct Lane {
  unsigned value = 0;
  friend constexpr auto operator<=>(Lane, Lane) = default;
};

// "1:05" for lane 5, "2:00" for lane 36.
std::string lane_to_str(Lane lane);

// Beats per minute; a measure lasts 240 / BPM seconds. Zero and negative values are
// kept as they are: callers decide what they mean.
struct BPM {
  double value = 0.0;

  constexpr double measure_to_sec(double measures) const noexcept { return measures * 240.0 / value; }
  constexpr double sec_to_measure(double seconds) const noexcept { return value * seconds / 240.0; }
  // "BPM(120)".
  std::string to_str() const;
  friend constexpr bool operator==(BPM, BPM) = default;
};

// The length of a stop, in seconds or in measures at the BPM in force.
struct Duration {
  enum class Kind : std::uint8_t { Seconds, Measures };
  Kind kind = Kind::Seconds;
  double value = 0.0;

  static constexpr Duration Seconds(double s) noexcept { return {Kind::Seconds, s}; }
  static constexpr Duration Measures(double m) noexcept { return {Kind::Measures, m}; }
  constexpr bool is_seconds() const noexcept { return kind == Kind::Seconds; }
  constexpr double to_sec(BPM bpm) const noexcept {
    return kind == Kind::Seconds ? value : bpm.measure_to_sec(value);
  }
  // "Seconds(0.5)" or "Measures(0.25)".
  std::string to_str() const;
  friend constexpr bool operator==(Duration, Duration) = default;
};

// An effect on the gauge: a fraction of the full gauge, or the end of play.
struct Damage {
  enum class Kind : std::uint8_t { GaugeDamage, InstantDeath };
  Kind kind = Kind::GaugeDamage;

  constexpr Damage() noexcept = default;
  static constexpr Damage GaugeDamage(double fraction) noexcept { return {Kind::GaugeDamage, fraction}; }
  static constexpr Damage InstantDeath() noexcept { return {Kind::InstantDeath, 0.0}; }
  constexpr bool is_instant_death() const noexcept { return kind == Kind::InstantDeath; }
  // Only for GaugeDamage.
  constexpr double fraction() const noexcept { return std::bit_cast<double>(fraction_); }
  // "GaugeDamage(0.25)" or "InstantDeath".
  std::string to_str() const;
  friend constexpr bool operator==(const Damage& a, const Damage& b) noexcept {
    return a.kind == b.kind && (a.kind == Kind::InstantDeath || a.fraction() == b.fraction());
  }

private:
  // The bits of the double in two 4-byte halves: a Damage aligned on 4 bytes lets a
  // bomb, and with it every object, fit in less memory.
  std::array<std::uint32_t, 2> fraction_{};

  constexpr Damage(Kind k, double fraction) noexcept
      : kind(k), fraction_(std::bit_cast<std::array<std::uint32_t, 2>>(fraction)) {}
};

enum class BGALayer : std::uint8_t { Layer1, Layer2, Layer3, PoorBGA };
inline constexpr std::size_t NLAYERS = 4;
std::string to_str(BGALayer layer);

enum class ObjAxis : std::uint8_t { VirtualPos, ActualPos, VirtualTime, ActualTime };
std::string to_str(ObjAxis axis);

// One instant on all four axes: positions in measures, times in seconds.
struct ObjLoc {
  double vpos = 0.0;  // virtual position: every measure counted as length 1
  double pos = 0.0;   // actual position: after measure-length factors
  double vtime = 0.0; // virtual time: without stops
  double time = 0.0;  // actual time: with stops

  constexpr double& operator[](ObjAxis axis) noexcept {
    switch (axis) {
      case ObjAxis::VirtualPos: return vpos;
      case ObjAxis::ActualPos: return pos;
      case ObjAxis::VirtualTime: return vtime;
      case ObjAxis::ActualTime: break;
    }
    return time;
  }
  constexpr double operator[](ObjAxis axis) const noexcept {
    return const_cast<ObjLoc&>(*this)[axis];
  }
  friend constexpr bool operator==(const ObjLoc&, const ObjLoc&) = default;
};

// The object kinds. The order of the alternatives is the kind number (`ObjKind`).
struct Deleted {
  friend constexpr bool operator==(Deleted, Deleted) = default;
};
// A note to be hit on the lane, with its key sound.
struct Visible {
  Lane lane;
  std::optional<SoundRef> sound;
  friend constexpr bool operator==(const Visible&, const Visible&) = default;
};
// An unseen object on the lane that only supplies a key sound.
struct Invisible {
  Lane lane;
  std::optional<SoundRef> sound;
  friend constexpr bool operator==(const Invisible&, const Invisible&) = default;
};
struct LNStart {
  Lane lane;
  std::optional<SoundRef> sound;
  friend constexpr bool operator==(const LNStart&, const LNStart&) = default;
};
struct LNDone {
  Lane lane;
  std::optional<SoundRef> sound;
  friend constexpr bool operator==(const LNDone&, const LNDone&) = default;
};
struct Bomb {
  Lane lane;
  std::optional<SoundRef> sound;
  Damage damage;
  friend constexpr bool operator==(const Bomb&, const Bomb&) = default;
};
// A background sound.
struct BGM {
  SoundRef sound;
  friend constexpr bool operator==(const BGM&, const BGM&) = default;
};
// Sets the image of a layer; no image clears it.
struct SetBGA {
  BGALayer layer = BGALayer::Layer1;
  std::optional<ImageRef> image;
  friend constexpr bool operator==(const SetBGA&, const SetBGA&) = default;
};
struct SetBPM {
  BPM bpm;
  friend constexpr bool operator==(const SetBPM&, const SetBPM&) = default;
};
// The start of a stop; the builder puts its `StopEnd` right after it.
struct Stop {
  Duration duration;
  friend constexpr bool operator==(const Stop&, const Stop&) = default;
};
struct StopEnd {
  friend constexpr bool operator==(StopEnd, StopEnd) = default;
};
// The length factor of the measure that starts here.
struct SetMeasureFactor {
  double factor = 1.0;
  friend constexpr bool operator==(const SetMeasureFactor&, const SetMeasureFactor&) = default;
};
struct MeasureBar {
  friend constexpr bool operator==(MeasureBar, MeasureBar) = default;
};
// The end of the chart: the last object of a built timeline.
struct End {
  friend constexpr bool operator==(End, End) = default;
};

// Kind numbers, equal to the alternative index of `ObjData`. Lane objects are
// Visible to Bomb, notes Visible to LNDone.
enum class ObjKind : std::uint8_t {
  Deleted, Visible, Invisible, LNStart, LNDone, Bomb, BGM, SetBGA, SetBPM, Stop, StopEnd,
  SetMeasureFactor, MeasureBar, End,
};

// The sounds an object plays: zero or one. A fixed container, so asking costs no
// allocation.
class SoundList {
public:
  constexpr SoundList() noexcept = default;
  constexpr explicit SoundList(SoundRef sound) noexcept : item_{sound}, size_(1) {}
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const SoundRef* begin() const noexcept { return &item_; }
  constexpr const SoundRef* end() const noexcept { return &item_ + size_; }
  constexpr SoundRef operator[](std::size_t i) const noexcept { return (&item_)[i]; }
  friend constexpr bool operator==(const SoundList& a, const SoundList& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || a.item_ == b.item_);
  }

private:
  SoundRef item_{};
  std::size_t size_ = 0;
};

using ObjVariant = std::variant<Deleted, Visible, Invisible, LNStart, LNDone, Bomb, BGM, SetBGA,
                                SetBPM, Stop, StopEnd, SetMeasureFactor, MeasureBar, End>;

// An object kind with its payload. It is a std::variant, so std::get_if, std::visit
// and std::holds_alternative work on it directly.
struct ObjData : ObjVariant {
  using ObjVariant::ObjVariant;
  using ObjVariant::operator=;
  constexpr ObjData() noexcept : ObjVariant(Deleted{}) {}

  constexpr ObjKind kind() const noexcept { return static_cast<ObjKind>(index()); }

  constexpr bool is_deleted() const noexcept { return kind() == ObjKind::Deleted; }
  constexpr bool is_visible() const noexcept { return kind() == ObjKind::Visible; }
  constexpr bool is_invisible() const noexcept { return kind() == ObjKind::Invisible; }
  constexpr bool is_lnstart() const noexcept { return kind() == ObjKind::LNStart; }
  constexpr bool is_lndone() const noexcept { return kind() == ObjKind::LNDone; }
  constexpr bool is_bomb() const noexcept { return kind() == ObjKind::Bomb; }
  constexpr bool is_bgm() const noexcept { return kind() == ObjKind::BGM; }
  constexpr bool is_setbga() const noexcept { return kind() == ObjKind::SetBGA; }
  constexpr bool is_setbpm() const noexcept { return kind() == ObjKind::SetBPM; }
  constexpr bool is_stop() const noexcept { return kind() == ObjKind::Stop; }
  constexpr bool is_stopend() const noexcept { return kind() == ObjKind::StopEnd; }
  constexpr bool is_setmeasurefactor() const noexcept { return kind() == ObjKind::SetMeasureFactor; }
  constexpr bool is_measurebar() const noexcept { return kind() == ObjKind::MeasureBar; }
  constexpr bool is_end() const noexcept { return kind() == ObjKind::End; }

  // Visible, Invisible, LNStart, LNDone, Bomb.
  constexpr bool is_lane_object() const noexcept {
    return kind() >= ObjKind::Visible && kind() <= ObjKind::Bomb;
  }
  // Visible, Invisible, LNStart, LNDone.
  constexpr bool is_note() const noexcept {
    return kind() >= ObjKind::Visible && kind() <= ObjKind::LNDone;
  }

  // The lane of a lane object; none for the others.
  std::optional<Lane> object_lane() const noexcept;
  // Moves a lane object to another lane; other objects are left alone.
  void set_object_lane(Lane lane) noexcept;
  // The sound of a lane object (when present) or of a BGM; empty otherwise.
  SoundList sounds() const noexcept;

  // What the object becomes when its lane is not played: a note with a sound becomes
  // BGM of it, a note without one and every bomb become Deleted; the rest stay as they are.
  ObjData to_effect() const noexcept;
  // A note becomes LNStart with the same lane and sound; anything else is an internal error.
  ObjData to_lnstart() const;

  // The object text of the timeline dump: "Visible(1:05,0A)", "SetBPM(120)".
  std::string to_str() const;

  friend constexpr bool operator==(const ObjData& a, const ObjData& b) {
    return static_cast<const ObjVariant&>(a) == static_cast<const ObjVariant&>(b);
  }
};

struct Obj {
  ObjLoc loc;
  ObjData data;
  friend constexpr bool operator==(const Obj&, const Obj&) = default;
};

// Decimal texts, one digit-by-digit rule for every number that the system prints
// with a fraction. The fraction is expanded digit by digit to one digit past the
// limit, that digit rounds the rest (with carry into the integer part), and trailing
// zeros and a bare point are dropped: 120.0 is "120", 0.0078125 is "0.007813" short
// and "0.0078125" long. NaN is "NaN", infinities "inf" and "-inf"; negative zero is "-0".

// At most 6 fractional digits: the default of formatted printing.
std::string short_decimal(double value);
// At most 8 fractional digits: the texts of BPM, Duration and Damage.
std::string long_decimal(double value);
// Exactly `digits` fractional digits, right-aligned to `width` with `fill` (a '0' fill
// goes after the sign); wider texts are kept whole. fixed_decimal(99.9996, 3) is "100.000".
std::string fixed_decimal(double value, int digits, std::size_t width = 0, char fill = ' ');

// Appending forms of the three texts, for dumps that build one long text.
void append_short_decimal(std::string& out, double value);
void append_long_decimal(std::string& out, double value);
void append_fixed_decimal(std::string& out, double value, int digits, std::size_t width = 0,
                          char fill = ' ');

} // namespace format

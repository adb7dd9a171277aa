/*
 * Writes timeline values as text and answers questions that span the object kinds an ObjData can
 * hold. Floating-point values go through one digit-by-digit writer, append_decimal; the short,
 * long and fixed forms differ in the digit limit, in whether trailing zeros stay, and in padding.
 * The lane and sound methods visit the variant and choose at compile time by whether the held type
 * has a `lane` member, so a new type with that member joins the playable group without an edit
 * here. Bomb has a lane too, and the conversions that must treat it differently test for it first.
 */
#include "format/obj.hpp"

#include <charconv>
#include <cmath>

#include "util/check.hpp"

namespace format {

// Every timeline object takes one cache line of a 64-bit machine.
static_assert(sizeof(void*) != 8 || sizeof(Obj) == 64);

namespace {

// Appends the decimal text of `value` with at most (or, when `fixed`, exactly) `limit`
// fractional digits. The fraction is expanded in floating point, one digit per
// multiplication by ten, so the digits are those of the rule, not of a correctly
// rounded conversion; the integer part is exact.
void append_decimal(std::string& out, double value, int limit, bool fixed) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // The sign bit rather than a comparison with zero: negative zero, and a negative value that
  // rounds to zero, come out as "-0".
  bool negative = std::signbit(value);
  if (std::isinf(value)) {
    out += negative ? "-inf" : "inf";
    return;
  }
  if (limit < 0) limit = 0;
  if (negative) out += '-';
  // Past the sign and any text `out` already held; a rounding carry must not reach further left
  // than this.
  const std::size_t int_start = out.size();

  double magnitude = std::fabs(value);
  double integral = std::trunc(magnitude);
  double fraction = magnitude - integral;

  // The integral part of a double is an integer of at most 309 digits.
  char buf[320];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, integral, std::chars_format::fixed, 0);
  QV_ASSERT(ec == std::errc{});
  out.append(buf, end);

  std::size_t point = out.size();
  out += '.';
  // One digit beyond the limit is produced, then dropped; it alone decides the rounding.
  const int wanted = limit + 1;
  int produced = 0;
  // Without `fixed` the loop ends once nothing is left of the fraction, so 0.5 yields a single
  // digit; with it, zeros fill up the count.
  while (produced < wanted && (fixed || fraction != 0.0)) {
    fraction *= 10.0;
    double digit = std::floor(fraction);
    fraction -= digit;
    // 0.99999999999999989 * 10 rounds to 10.0; that digit is still a nine.
    if (digit > 9.0) {
      fraction += digit - 9.0;
      digit = 9.0;
    }
    out += static_cast<char>('0' + static_cast<int>(digit));
    ++produced;
  }

  // Fewer digits than wanted means the fraction ran out exactly, and there is nothing to round.
  if (produced == wanted) {
    char last = out.back();
    out.pop_back();
    // Halves round away from zero, since the sign was written apart: 2.5 with limit 0 gives 3, and
    // -2.5 gives -3.
    if (last >= '5') {
      std::size_t i = out.size();
      bool carry = true;
      // Adds one to the last kept digit and walks left over nines and the dot. 9.96875 with limit
      // 1 yields digits 9 and 6; the 6 is dropped, "9.9" turns into "0.0" with the carry still
      // set, and the insertion below makes it "10.0".
      while (carry && i > int_start) {
        --i;
        if (out[i] == '.') continue;
        if (out[i] == '9') {
          out[i] = '0';
        } else {
          ++out[i];
          carry = false;
        }
      }
      if (carry) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(int_start), '1');
        // The inserted digit moved the dot one place to the right.
        ++point;
      }
    }
  }

  if (!fixed) {
    while (out.size() > point + 1 && out.back() == '0') out.pop_back();
  }
  // A dot with no digits behind it goes in the fixed form too: zero digits give "3", not "3.".
  if (out.back() == '.') out.pop_back();
}

// Pads on the left until the text from `start` on is `width` long; longer text is left whole.
// Zeros go between the sign and the digits, so "-1.5" at width 6 becomes "-001.5", while other
// fills go before the sign. Infinities and NaN get spaces whatever the fill.
void pad(std::string& out, std::size_t start, std::size_t width, char fill, bool finite) {
  std::size_t len = out.size() - start;
  if (len >= width) return;
  std::size_t at = start;
  if (fill == '0' && finite && out[start] == '-') {
    ++at;
  } else if (!finite) {
    fill = ' ';
  }
  out.insert(at, width - len, fill);
}

std::string sound_text(const std::optional<SoundRef>& sound) {
  return sound ? sound->to_str() : std::string("--");
}

} // namespace

void append_short_decimal(std::string& out, double value) { append_decimal(out, value, 6, false); }

void append_long_decimal(std::string& out, double value) { append_decimal(out, value, 8, false); }

void append_fixed_decimal(std::string& out, double value, int digits, std::size_t width, char fill) {
  // `out` may already hold text, which must not count towards the width.
  std::size_t start = out.size();
  append_decimal(out, value, digits, true);
  // The sign and the dot count towards the width: 1.5 with two digits, width 6 and fill '0' gives
  // "001.50".
  pad(out, start, width, fill, std::isfinite(value));
}

std::string short_decimal(double value) {
  std::string out;
  append_short_decimal(out, value);
  return out;
}

std::string long_decimal(double value) {
  std::string out;
  append_long_decimal(out, value);
  return out;
}

std::string fixed_decimal(double value, int digits, std::size_t width, char fill) {
  std::string out;
  append_fixed_decimal(out, value, digits, width, fill);
  return out;
}

std::string lane_to_str(Lane lane) {
  // Sides hold 36 lanes each and are shown from 1: lane 37 is "2:01". The second part is decimal,
  // at most 35, so two digits are enough.
  unsigned side = lane.value / 36 + 1;
  unsigned rest = lane.value % 36;
  std::string out = std::to_string(side);
  out += ':';
  out += static_cast<char>('0' + rest / 10);
  out += static_cast<char>('0' + rest % 10);
  return out;
}

std::string BPM::to_str() const { return "BPM(" + long_decimal(value) + ")"; }

std::string Duration::to_str() const {
  return (kind == Kind::Seconds ? "Seconds(" : "Measures(") + long_decimal(value) + ")";
}

std::string Damage::to_str() const {
  if (kind == Kind::InstantDeath) return "InstantDeath";
  return "GaugeDamage(" + long_decimal(fraction()) + ")";
}

std::string to_str(BGALayer layer) {
  // With no default case, compilers can warn when an enumerator is added but not named here.
  switch (layer) {
    case BGALayer::Layer1: return "Layer1";
    case BGALayer::Layer2: return "Layer2";
    case BGALayer::Layer3: return "Layer3";
    case BGALayer::PoorBGA: return "PoorBGA";
  }
  QV_FAIL("unknown layer");
}

std::string to_str(ObjAxis axis) {
  switch (axis) {
    case ObjAxis::VirtualPos: return "VirtualPos";
    case ObjAxis::ActualPos: return "ActualPos";
    case ObjAxis::VirtualTime: return "VirtualTime";
    case ObjAxis::ActualTime: return "ActualTime";
  }
  QV_FAIL("unknown axis");
}

std::optional<Lane> ObjData::object_lane() const noexcept {
  return std::visit(
      [](const auto& o) -> std::optional<Lane> {
        if constexpr (requires { o.lane; }) {
          return o.lane;
        } else {
          return std::nullopt;
        }
      },
      static_cast<const ObjVariant&>(*this));
}

// Does nothing for a type without a lane, so a caller that needs to know whether it took effect
// has to ask object_lane.
void ObjData::set_object_lane(Lane lane) noexcept {
  std::visit(
      [lane](auto& o) {
        if constexpr (requires { o.lane; }) o.lane = lane;
      },
      static_cast<ObjVariant&>(*this));
}

// Holds one sound at most. BGM always has one, whereas the types with a lane hold an optional one;
// a bomb's sound is included.
SoundList ObjData::sounds() const noexcept {
  return std::visit(
      [](const auto& o) -> SoundList {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, BGM>) {
          return SoundList(o.sound);
        } else if constexpr (requires { o.lane; }) {
          return o.sound ? SoundList(*o.sound) : SoundList();
        } else {
          return SoundList();
        }
      },
      static_cast<const ObjVariant&>(*this));
}

// Keeps what is heard and drops what is played: an object with a sound becomes a BGM of that
// sound, a silent one becomes Deleted. Types without a lane come back unchanged.
ObjData ObjData::to_effect() const noexcept {
  return std::visit(
      [this](const auto& o) -> ObjData {
        using T = std::decay_t<decltype(o)>;
        // Must come before the lane test, which a bomb also passes: its sound is dropped rather
        // than turned into a BGM.
        if constexpr (std::is_same_v<T, Bomb>) {
          return Deleted{};
        } else if constexpr (requires { o.lane; }) {
          if (o.sound) return BGM{*o.sound};
          return Deleted{};
        } else {
          return *this;
        }
      },
      static_cast<const ObjVariant&>(*this));
}

// Carries over the lane and the sound, which may be absent. Visible, invisible and long-note
// objects are accepted; calling this on anything else is an internal error.
ObjData ObjData::to_lnstart() const {
  return std::visit(
      [](const auto& o) -> ObjData {
        using T = std::decay_t<decltype(o)>;
        // A bomb would pass the lane test below and silently lose its damage.
        if constexpr (std::is_same_v<T, Bomb>) {
          QV_FAIL("to_lnstart for non-object");
        } else if constexpr (requires { o.lane; }) {
          return LNStart{o.lane, o.sound};
        } else {
          QV_FAIL("to_lnstart for non-object");
        }
      },
      static_cast<const ObjVariant&>(*this));
}

std::string ObjData::to_str() const {
  auto note = [](const char* name, Lane lane, const std::optional<SoundRef>& sound) {
    return std::string(name) + "(" + lane_to_str(lane) + "," + sound_text(sound) + ")";
  };
  // kind() must agree with the type held, since std::get throws std::bad_variant_access on a
  // mismatch.
  switch (kind()) {
    case ObjKind::Deleted: return "Deleted";
    case ObjKind::Visible: {
      const auto& o = std::get<Visible>(*this);
      return note("Visible", o.lane, o.sound);
    }
    case ObjKind::Invisible: {
      const auto& o = std::get<Invisible>(*this);
      return note("Invisible", o.lane, o.sound);
    }
    case ObjKind::LNStart: {
      const auto& o = std::get<LNStart>(*this);
      return note("LNStart", o.lane, o.sound);
    }
    case ObjKind::LNDone: {
      const auto& o = std::get<LNDone>(*this);
      return note("LNDone", o.lane, o.sound);
    }
    case ObjKind::Bomb: {
      const auto& o = std::get<Bomb>(*this);
      return "Bomb(" + lane_to_str(o.lane) + "," + sound_text(o.sound) + "," + o.damage.to_str() + ")";
    }
    case ObjKind::BGM: return "BGM(" + std::get<BGM>(*this).sound.to_str() + ")";
    case ObjKind::SetBGA: {
      const auto& o = std::get<SetBGA>(*this);
      return "SetBGA(" + format::to_str(o.layer) + "," + (o.image ? o.image->to_str() : "--") + ")";
    }
    // At most six fractional digits and no inner "BPM(", unlike BPM::to_str: 150.5 gives
    // "SetBPM(150.5)".
    case ObjKind::SetBPM: return "SetBPM(" + short_decimal(std::get<SetBPM>(*this).bpm.value) + ")";
    case ObjKind::Stop: {
      const auto& d = std::get<Stop>(*this).duration;
      // Only the suffix tells the units apart: "Stop(1.5s)" is in seconds, "Stop(1.5)" in
      // measures.
      return "Stop(" + short_decimal(d.value) + (d.is_seconds() ? "s)" : ")");
    }
    case ObjKind::StopEnd: return "StopEnd";
    case ObjKind::SetMeasureFactor:
      return "SetMeasureFactor(" + short_decimal(std::get<SetMeasureFactor>(*this).factor) + ")";
    case ObjKind::MeasureBar: return "MeasureBar";
    case ObjKind::End: return "End";
  }
  QV_FAIL("unknown object kind");
}

} // namespace format

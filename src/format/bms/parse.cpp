#include "format/bms/parse.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "util/std.hpp"

namespace format::bms {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD
constexpr char32_t FULL_WIDTH_SHARP = U'\uFF03';

constexpr bool is_ascii_space(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Key::from_str without the optional, which costs a stall on return in the channel lines
// that make up most of a chart: the key's value, or -1.
inline int key_value(std::string_view s) noexcept {
  if (s.size() < 2) return -1;
  const int d1 = digit_value(s[0]);
  const int d2 = digit_value(s[1]);
  return d1 < 0 || d2 < 0 ? -1 : d1 * 36 + d2;
}

// Trimming with a shortcut for ASCII blanks (a CR before the LF, mostly): an ASCII byte is
// always a whole character of the repaired line, so only a non-ASCII end needs decoding.
std::string_view trim_left(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_space(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) return util::trim_left(s.substr(i));
  return s.substr(i);
}
std::string_view trim_right(std::string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && is_ascii_space(static_cast<unsigned char>(s[n - 1]))) --n;
  if (n > 0 && static_cast<unsigned char>(s[n - 1]) >= 0x80) return util::trim_right(s.substr(0, n));
  return s.substr(0, n);
}
std::string_view trim(std::string_view s) noexcept { return trim_right(trim_left(s)); }

bool starts_with_whitespace(std::string_view s) noexcept {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return is_ascii_space(c);
  return util::is_whitespace(util::decode_char(s, 0).code);
}

// Conversions of a prefix that a scanner has measured. Out of range is a failure for
// the integers; a decimal too large for a double becomes an infinity, as a correctly
// rounding conversion gives.
std::optional<std::int32_t> to_i32(std::string_view s) noexcept {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> to_u32(std::string_view s) noexcept {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

double to_f64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc{}) return v;
  // Out of range: hundreds of digits. strtod rounds those (to infinity, zero or a
  // subnormal) where from_chars only refuses.
  return std::strtod(std::string(s).c_str(), nullptr);
}

// The remaining argument text of a line and the elements that consume it. Each element
// either consumes a prefix and succeeds or fails; a failed grammar is thrown away, so
// what a failed element leaves behind does not matter.
class Args {
public:
  explicit Args(std::string_view s) noexcept : s_(s) {}

  std::string_view rest() const noexcept { return s_; }

  bool key(Key& k) noexcept {
    const int v = key_value(s_);
    if (v < 0) return false;
    k = Key{v};
    s_.remove_prefix(2);
    return true;
  }
  bool sep() noexcept {
    if (!starts_with_whitespace(s_)) return false;
    s_ = trim_left(s_);
    return true;
  }
  void gap() noexcept { s_ = trim_left(s_); }
  bool integer(std::int32_t& v) noexcept {
    const auto n = util::scan_int(s_);
    if (!n) return false;
    const auto r = to_i32(s_.substr(0, *n));
    if (!r) return false;
    v = *r;
    s_.remove_prefix(*n);
    return true;
  }
  bool unsigned_integer(std::uint32_t& v) noexcept {
    const auto n = util::scan_uint(s_);
    if (!n) return false;
    const auto r = to_u32(s_.substr(0, *n));
    if (!r) return false;
    v = *r;
    s_.remove_prefix(*n);
    return true;
  }
  bool decimal(double& v) {
    const auto n = util::scan_float(s_);
    if (!n) return false;
    v = to_f64(s_.substr(0, *n));
    s_.remove_prefix(*n);
    return true;
  }
  bool literal(char c) noexcept {
    if (s_.empty() || s_[0] != c) return false;
    s_.remove_prefix(1);
    return true;
  }
  // Takes the whole rest, trimmed; it must not be empty.
  bool text(std::string_view& t) noexcept {
    t = trim(s_);
    s_ = {};
    return !t.empty();
  }
  bool colour(ARGB& c) noexcept {
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i) {
      if (i > 0) {
        gap();
        if (!literal(',')) return false;
        gap();
      }
      if (!unsigned_integer(v[i])) return false;
    }
    for (std::uint32_t x : v)
      if (x > 255) return false;
    c = ARGB{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
             static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3])};
    return true;
  }

private:
  std::string_view s_;
};

using MaybeCommand = std::optional<BmsCommand>;

// The grammars of the key-led and compound commands, each over the text right behind its
// keyword.

MaybeCommand bpmxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  double bpm;
  if (!a.key(key) || !a.sep() || !a.decimal(bpm)) return std::nullopt;
  return BmsExBPM{key, bpm};
}

MaybeCommand exrankxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  std::int32_t v;
  if (!a.key(key) || !a.sep() || !a.integer(v)) return std::nullopt;
  return BmsExRank{key, v};
}

MaybeCommand wavcmd_grammar(std::string_view s) {
  Args a(s);
  std::int32_t cmd, v;
  Key key;
  if (!a.sep() || !a.integer(cmd) || !a.sep() || !a.key(key) || !a.sep() || !a.integer(v))
    return std::nullopt;
  return BmsWAVCmd{cmd, key, v};
}

// key, separator, text: #WAVxx, #BMPxx, #TEXTxx, #SONGxx, #CHANGEOPTIONxx.
template <class Cmd>
MaybeCommand key_text_grammar(std::string_view s) {
  Args a(s);
  Key key;
  std::string_view text;
  if (!a.key(key) || !a.sep() || !a.text(text)) return std::nullopt;
  return Cmd{key, text};
}

MaybeCommand exwavxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  if (!a.key(key) || !a.sep()) return std::nullopt;
  const std::string_view rest = a.rest();
  const std::size_t ws = util::find_whitespace(rest);
  if (rest.empty() || ws == rest.size()) return std::nullopt;
  const std::string_view letters = rest.substr(0, ws);
  a = Args(rest.substr(ws));
  BmsExWAV cmd{key, std::nullopt, std::nullopt, std::nullopt, {}};
  for (char letter : letters) {
    std::int32_t v;
    if (!a.sep() || !a.integer(v)) return std::nullopt;
    std::optional<std::int32_t>* slot = nullptr;
    switch (letter) {
    case 'p': case 'P': slot = &cmd.p; break;
    case 'v': case 'V': slot = &cmd.v; break;
    case 'f': case 'F': slot = &cmd.f; break;
    default: return std::nullopt;
    }
    if (slot->has_value()) return std::nullopt;
    *slot = v;
  }
  if (!a.sep() || !a.text(cmd.path)) return std::nullopt;
  return cmd;
}

MaybeCommand exbmpxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  ARGB argb;
  std::string_view path;
  if (!a.key(key) || !a.sep() || !a.colour(argb) || !a.sep() || !a.text(path))
    return std::nullopt;
  return BmsExBMP{key, argb, path};
}

// #BGAxx gives corners; #@BGAxx gives a corner, a width and a height.
MaybeCommand bgaxx_grammar(std::string_view s, bool sizes) {
  Args a(s);
  Key dst, src;
  std::int32_t n[6];
  if (!a.key(dst) || !a.sep() || !a.key(src)) return std::nullopt;
  for (std::int32_t& v : n)
    if (!a.sep() || !a.integer(v)) return std::nullopt;
  if (sizes) {
    // Wraps like the 32-bit two's-complement sum it is.
    n[2] = static_cast<std::int32_t>(static_cast<std::uint32_t>(n[0]) +
                                     static_cast<std::uint32_t>(n[2]));
    n[3] = static_cast<std::int32_t>(static_cast<std::uint32_t>(n[1]) +
                                     static_cast<std::uint32_t>(n[3]));
  }
  return BmsBGA{BlitCmd{ImageRef{dst}, ImageRef{src}, n[0], n[1], n[2], n[3], n[4], n[5]}};
}

MaybeCommand swbgaxx_grammar(std::string_view s) {
  Args a(s);
  BmsSwBGA cmd{};
  std::int32_t loop;
  auto colon = [&a] {
    a.gap();
    if (!a.literal(':')) return false;
    a.gap();
    return true;
  };
  if (!a.key(cmd.key) || !a.sep() || !a.integer(cmd.frame) || !colon() ||
      !a.integer(cmd.time) || !colon() || !a.key(cmd.line) || !colon() || !a.integer(loop) ||
      !colon() || !a.colour(cmd.argb) || !a.sep() || !a.text(cmd.pattern))
    return std::nullopt;
  if (loop != 0 && loop != 1) return std::nullopt;
  cmd.loop = loop == 1;
  return cmd;
}

MaybeCommand argbxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  ARGB argb;
  if (!a.key(key) || !a.sep() || !a.colour(argb)) return std::nullopt;
  return BmsARGB{key, argb};
}

MaybeCommand canvassize_grammar(std::string_view s) {
  Args a(s);
  std::int32_t w, h;
  if (!a.sep() || !a.integer(w) || !a.sep() || !a.integer(h)) return std::nullopt;
  return BmsCanvasSize{w, h};
}

MaybeCommand stopxx_grammar(std::string_view s) {
  Args a(s);
  Key key;
  std::int32_t n;
  if (!a.key(key) || !a.sep() || !a.integer(n)) return std::nullopt;
  return BmsStop{key, Duration::Measures(n / 192.0)};
}

// "#STP001.500 1000": measure 1, 500 thousandths of a measure, 1000 ms. The fraction is a
// whole number of thousandths, so ".5" is 5 of them and 1000 or more reaches later measures.
MaybeCommand stp_grammar(std::string_view s) {
  if (s.size() < 3 || !is_ascii_digit(s[0]) || !is_ascii_digit(s[1]) || !is_ascii_digit(s[2]))
    return std::nullopt;
  const int measure = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
  Args a(s.substr(3));
  std::uint32_t fraction;
  std::int32_t ms;
  if (!a.literal('.') || !a.unsigned_integer(fraction) || !a.sep() || !a.integer(ms) || ms <= 0)
    return std::nullopt;
  return BmsStp{measure + fraction * 0.001, Duration::Seconds(ms * 0.001)};
}

// The keywords in the order they are tried; the first one the upper-cased rest of the
// line begins with wins, so WAVCMD must come before WAV, IFEND before IF and so on.
enum class Kw : std::uint8_t {
  TITLE, SUBTITLE, GENRE, GENLE, ARTIST, SUBARTIST, MAKER, COMMENT, STAGEFILE, BANNER,
  PATH_WAV, BPM, EXBPM, PLAYER, PLAYLEVEL, DIFFICULTY, RANK, DEFEXRANK, TOTAL, LNTYPE, LNOBJ,
  EXRANK, LANES, WAVCMD, WAV, VOLWAV, MIDIFILE, EXWAV, BMP, BACKBMP, POORBGA, EXBMP, BGA,
  AT_BGA, SWBGA, ARGB, CHARFILE, VIDEOFILE, MOVIE, CANVASSIZE, STOP, STP, TEXT, SONG, OPTION,
  CHANGEOPTION, SWITCH, SETSWITCH, ENDSW, CASE, SKIP, DEF, RANDOM, RONDAM, SETRANDOM,
  ENDRANDOM, IFEND, IF, ELSEIF, ELSE, ENDIF, END,
};

constexpr std::array<std::string_view, 62> KEYWORDS = {
    "TITLE", "SUBTITLE", "GENRE", "GENLE", "ARTIST", "SUBARTIST", "MAKER", "COMMENT",
    "STAGEFILE", "BANNER", "PATH_WAV", "BPM", "EXBPM", "PLAYER", "PLAYLEVEL", "DIFFICULTY",
    "RANK", "DEFEXRANK", "TOTAL", "LNTYPE", "LNOBJ", "EXRANK", "QRVN:LANES", "WAVCMD", "WAV",
    "VOLWAV", "MIDIFILE", "EXWAV", "BMP", "BACKBMP", "POORBGA", "EXBMP", "BGA", "@BGA",
    "SWBGA", "ARGB", "CHARFILE", "VIDEOFILE", "MOVIE", "QRVN:CANVASSIZE", "STOP", "STP",
    "TEXT", "SONG", "OPTION", "CHANGEOPTION", "SWITCH", "SETSWITCH", "ENDSW", "CASE", "SKIP",
    "DEF", "RANDOM", "RONDAM", "SETRANDOM", "ENDRANDOM", "IFEND", "IF", "ELSEIF", "ELSE",
    "ENDIF", "END",
};
static_assert(KEYWORDS.size() == static_cast<std::size_t>(Kw::END) + 1);

// The keywords grouped by first byte, each group in table order: only keywords that
// share the first byte can match, and among those the table order still decides.
struct Buckets {
  std::array<std::array<std::uint8_t, 16>, 256> kws{};
  std::array<std::uint8_t, 256> count{};
};
constexpr Buckets make_buckets() {
  Buckets b;
  for (std::size_t i = 0; i < KEYWORDS.size(); ++i) {
    const auto first = static_cast<unsigned char>(KEYWORDS[i][0]);
    b.kws[first][b.count[first]++] = static_cast<std::uint8_t>(i);
  }
  return b;
}
constexpr Buckets BUCKETS = make_buckets();

std::optional<Kw> match_keyword(std::string_view rest) noexcept {
  if (rest.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(util::ascii_upper(rest[0]));
  for (std::uint8_t k = 0; k < BUCKETS.count[first]; ++k) {
    const std::uint8_t i = BUCKETS.kws[first][k];
    const std::string_view kw = KEYWORDS[i];
    if (rest.size() < kw.size()) continue;
    std::size_t j = 1;
    while (j < kw.size() && util::ascii_upper(rest[j]) == kw[j]) ++j;
    if (j == kw.size()) return static_cast<Kw>(i);
  }
  return std::nullopt;
}

// One run of the reader: the per-line work with the buffers it reuses from line to line.
class Reader {
public:
  Reader(const BmsDiagFn& diag, const BmsCommandFn& callback) : diag_(diag), callback_(callback) {}

  bool run(std::string_view input) {
    if (input.empty()) return true;
    std::size_t pos = 0;
    for (;;) {
      const void* nl = std::memchr(input.data() + pos, '\n', input.size() - pos);
      const std::size_t end =
          nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - input.data())
             : input.size();
      ++line_;
      if (!line(input.substr(pos, end - pos))) return false;
      if (!nl) return true;
      pos = end + 1;
    }
  }

private:
  bool note(BmsMessage msg) {
    if (diag_ && !diag_(line_, msg)) stopped_ = true;
    return !stopped_;
  }

  bool line(std::string_view raw) {
    // Most lines are ASCII: look at them in place, and skip comments before any repair.
    std::size_t i = 0;
    while (i < raw.size() && is_ascii_space(static_cast<unsigned char>(raw[i]))) ++i;
    if (i == raw.size()) return true;
    if (static_cast<unsigned char>(raw[i]) < 0x80 && raw[i] != '#') return true;
    std::string_view text = raw.substr(i);
    if (!util::is_ascii(text)) {
      fixed_.clear();
      util::fix_utf8_into(fixed_, text, [](std::string_view) { return REPLACEMENT_CHARACTER; });
      text = trim_left(fixed_);
      if (text.empty()) return true;
    }

    std::string_view rest;
    if (text[0] == '#') {
      rest = text.substr(1);
    } else {
      // The sharp is a decoded character, like the blanks before it: an overlong form
      // counts as the character its bits spell.
      const util::DecodedChar first = util::decode_char(text, 0);
      if (first.code == FULL_WIDTH_SHARP) {
        if (!note(BmsMessage::BmsHasFullWidthSharp)) return false;
      } else if (first.code != U'#') {
        return true;
      }
      rest = text.substr(first.width);
    }

    const BmsCommand cmd = command(rest);
    if (stopped_) return false;
    return callback_(cmd);
  }

  BmsCommand command(std::string_view rest) {
    const std::optional<Kw> kw = match_keyword(rest);
    if (!kw) {
      if (auto c = channel_line(rest)) return *c;
      return BmsUnknown{rest};
    }
    const std::string_view args = rest.substr(KEYWORDS[static_cast<std::size_t>(*kw)].size());
    if (auto c = keyword_command(*kw, args)) return *c;
    return BmsUnknown{args};
  }

  // "#00111:0101": measure 001, channel 11, data 0101. Channel 02 holds a length factor.
  static MaybeCommand channel_line(std::string_view rest) {
    if (rest.size() < 6 || !is_ascii_digit(rest[0]) || !is_ascii_digit(rest[1]) ||
        !is_ascii_digit(rest[2]))
      return std::nullopt;
    const auto measure =
        static_cast<std::uint32_t>((rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0'));
    const int chan = key_value(rest.substr(3, 2));
    if (chan < 0 || rest[5] != ':') return std::nullopt;
    const std::string_view data = trim(rest.substr(6));
    if (data.empty()) return std::nullopt;
    if (chan == 2) {
      const auto n = util::scan_float(data);
      if (!n) return std::nullopt;
      return BmsShorten{measure, to_f64(data.substr(0, *n))};
    }
    return BmsData{measure, Key{chan}, data};
  }

  // The text class: a blank after the keyword, then the trimmed rest, which may be empty.
  template <class Cmd>
  static MaybeCommand text_arg(std::string_view args) {
    if (!starts_with_whitespace(args)) return std::nullopt;
    return Cmd{trim(args)};
  }

  // The integer class: a blank after the keyword, then a number; the rest is ignored.
  static std::optional<std::int32_t> integer_arg(std::string_view args) {
    if (!starts_with_whitespace(args)) return std::nullopt;
    std::int32_t v;
    if (Args a(trim_left(args)); a.integer(v)) return v;
    return std::nullopt;
  }

  template <class Cmd>
  static MaybeCommand int_command(std::string_view args) {
    if (auto v = integer_arg(args)) return Cmd{*v};
    return std::nullopt;
  }

  // #RANDOM and #IF also take the number right behind the keyword, with a diagnostic.
  template <class Cmd>
  MaybeCommand int_command_blank_optional(std::string_view args, BmsMessage without_blank) {
    if (auto v = integer_arg(args)) return Cmd{*v};
    std::int32_t v;
    if (Args a(args); !a.integer(v)) return std::nullopt;
    if (!note(without_blank)) return std::nullopt;
    return Cmd{v};
  }

  // A none-class keyword that is an alias: the diagnostic, then the command.
  MaybeCommand noted(BmsMessage msg, BmsCommand cmd) {
    if (!note(msg)) return std::nullopt;
    return cmd;
  }

  MaybeCommand lanes(std::string_view args) {
    pairs_.clear();
    Args a(args);
    for (;;) {
      a.gap();
      std::string_view s = a.rest();
      if (s.empty()) break;
      const std::size_t w = util::find_whitespace(s);
      const std::string_view first = s.substr(0, w);
      const int key = key_value(first);
      if (first.size() != 2 || key < 0) return std::nullopt;
      a = Args(s.substr(w));
      a.gap();
      s = a.rest();
      if (s.empty()) return std::nullopt;  // an odd number of words
      const std::size_t w2 = util::find_whitespace(s);
      pairs_.push_back(BmsLanePair{Key{key}, s.substr(0, w2)});
      a = Args(s.substr(w2));
    }
    if (pairs_.empty()) return std::nullopt;
    return BmsLanes{pairs_};
  }

  MaybeCommand keyword_command(Kw kw, std::string_view args) {
    switch (kw) {
    case Kw::TITLE: return text_arg<BmsTitle>(args);
    case Kw::SUBTITLE: return text_arg<BmsSubtitle>(args);
    case Kw::GENRE: return text_arg<BmsGenre>(args);
    case Kw::GENLE:
      if (!starts_with_whitespace(args)) return std::nullopt;
      return noted(BmsMessage::BmsHasGENLE, BmsGenre{trim(args)});
    case Kw::ARTIST: return text_arg<BmsArtist>(args);
    case Kw::SUBARTIST: return text_arg<BmsSubartist>(args);
    case Kw::MAKER: return text_arg<BmsMaker>(args);
    case Kw::COMMENT: return text_arg<BmsComment>(args);
    case Kw::STAGEFILE: return text_arg<BmsStageFile>(args);
    case Kw::BANNER: return text_arg<BmsBanner>(args);
    case Kw::PATH_WAV: return text_arg<BmsPathWAV>(args);
    case Kw::BPM: {
      if (auto c = bpmxx_grammar(args)) return c;
      if (!starts_with_whitespace(args)) return std::nullopt;
      Args a(trim_left(args));
      double bpm;
      if (!a.decimal(bpm)) return std::nullopt;
      return BmsBPM{bpm};
    }
    case Kw::EXBPM:
      if (auto c = bpmxx_grammar(args)) return noted(BmsMessage::BmsHasEXBPM, *c);
      return std::nullopt;
    case Kw::PLAYER: return int_command<BmsPlayer>(args);
    case Kw::PLAYLEVEL: return int_command<BmsPlayLevel>(args);
    case Kw::DIFFICULTY: return int_command<BmsDifficulty>(args);
    case Kw::RANK: return int_command<BmsRank>(args);
    case Kw::DEFEXRANK: return int_command<BmsDefExRank>(args);
    case Kw::TOTAL: return int_command<BmsTotal>(args);
    case Kw::LNTYPE: return int_command<BmsLNType>(args);
    case Kw::LNOBJ: {
      if (!starts_with_whitespace(args)) return std::nullopt;
      const int key = key_value(trim_left(args));
      if (key < 0) return std::nullopt;
      return BmsLNObj{Key{key}};
    }
    case Kw::EXRANK: return exrankxx_grammar(args);
    case Kw::LANES: return lanes(args);
    case Kw::WAVCMD: return wavcmd_grammar(args);
    case Kw::WAV: return key_text_grammar<BmsWAV>(args);
    case Kw::VOLWAV: return int_command<BmsVolWAV>(args);
    case Kw::MIDIFILE: return text_arg<BmsMIDIFile>(args);
    case Kw::EXWAV: return exwavxx_grammar(args);
    case Kw::BMP: return key_text_grammar<BmsBMP>(args);
    case Kw::BACKBMP: return text_arg<BmsBackBMP>(args);
    case Kw::POORBGA: return int_command<BmsPoorBGA>(args);
    case Kw::EXBMP: return exbmpxx_grammar(args);
    case Kw::BGA: return bgaxx_grammar(args, false);
    case Kw::AT_BGA: return bgaxx_grammar(args, true);
    case Kw::SWBGA: return swbgaxx_grammar(args);
    case Kw::ARGB: return argbxx_grammar(args);
    case Kw::CHARFILE: return text_arg<BmsCharFile>(args);
    case Kw::VIDEOFILE: return text_arg<BmsVideoFile>(args);
    case Kw::MOVIE: return text_arg<BmsMovie>(args);
    case Kw::CANVASSIZE: return canvassize_grammar(args);
    case Kw::STOP: return stopxx_grammar(args);
    case Kw::STP: return stp_grammar(args);
    case Kw::TEXT: return key_text_grammar<BmsText>(args);
    case Kw::SONG: return key_text_grammar<BmsText>(args);
    case Kw::OPTION: return text_arg<BmsOption>(args);
    case Kw::CHANGEOPTION: return key_text_grammar<BmsChangeOption>(args);
    case Kw::SWITCH: return int_command<BmsSwitch>(args);
    case Kw::SETSWITCH: return int_command<BmsSetSwitch>(args);
    case Kw::ENDSW: return BmsEndSw{};
    case Kw::CASE: return int_command<BmsCase>(args);
    case Kw::SKIP: return BmsSkip{};
    case Kw::DEF: return BmsDef{};
    case Kw::RANDOM:
      return int_command_blank_optional<BmsRandom>(args,
                                                    BmsMessage::BmsHasRANDOMWithoutWhitespace);
    case Kw::RONDAM:
      if (auto v = integer_arg(args)) return noted(BmsMessage::BmsHasRONDAM, BmsRandom{*v});
      return std::nullopt;
    case Kw::SETRANDOM: return int_command<BmsSetRandom>(args);
    case Kw::ENDRANDOM: return BmsEndRandom{};
    case Kw::IFEND: return noted(BmsMessage::BmsHasIFEND, BmsEndIf{});
    case Kw::IF:
      return int_command_blank_optional<BmsIf>(args, BmsMessage::BmsHasIFWithoutWhitespace);
    case Kw::ELSEIF: return int_command<BmsElseIf>(args);
    case Kw::ELSE: return BmsElse{};
    case Kw::ENDIF: return BmsEndIf{};
    case Kw::END: return noted(BmsMessage::BmsHasENDNotFollowedByIF, BmsEndIf{});
    }
    return std::nullopt;
  }

  const BmsDiagFn& diag_;
  const BmsCommandFn& callback_;
  std::uint32_t line_ = 0;  // wraps after 2^32 lines, like the 32-bit count it is
  bool stopped_ = false;
  std::string fixed_;                // the repaired current line, when it needed repair
  std::vector<BmsLanePair> pairs_;   // the pairs of the current #QRVN:LANES line
};

} // namespace

bool within(std::string_view text, std::string_view chart) noexcept {
  // Pointers into different objects compare only through std::less.
  const std::less<const char*> less;
  return !less(text.data(), chart.data()) &&
         !less(chart.data() + chart.size(), text.data() + text.size());
}

bool each_bms_command(std::string_view input, const BmsDiagFn& diag,
                      const BmsCommandFn& callback) {
  Reader reader(diag, callback);
  return reader.run(input);
}

util::Result<bool> each_bms_command(ByteStream& stream, const BmsDiagFn& diag,
                                    const BmsCommandFn& callback) {
  QV_TRY(input, read_all(stream));
  return each_bms_command(input.view(), diag, callback);
}

} // namespace format::bms

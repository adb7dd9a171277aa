#include "ui/options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "util/std.hpp"

namespace ui {

namespace {

struct LongOption {
  std::string_view name;
  char letter;  // ' ' is accepted and does nothing
};

constexpr std::array<LongOption, 24> LONG_OPTIONS = {{
    {"--help", 'h'},        {"--version", 'V'},      {"--speed", 'a'},
    {"--autoplay", 'v'},    {"--exclusive", 'x'},    {"--sound-only", 'X'},
    {"--windowed", 'w'},    {"--no-fullscreen", 'w'}, {"--fullscreen", ' '},
    {"--info", ' '},        {"--no-info", 'q'},      {"--mirror", 'm'},
    {"--shuffle", 's'},     {"--shuffle-ex", 'S'},   {"--random", 'r'},
    {"--random-ex", 'R'},   {"--preset", 'k'},       {"--key-spec", 'K'},
    {"--bga", ' '},         {"--no-bga", 'B'},       {"--movie", ' '},
    {"--no-movie", 'M'},    {"--joystick", 'j'},     {"--debug", 'Z'},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: optional sign, digits with an optional fraction (at
// least one digit on either side of the point), optional exponent; or one of the words
// "inf", "+inf", "-inf" and "NaN", spelled exactly so. Nothing else, not even surrounding
// blanks.
std::optional<double> read_decimal(std::string_view s) {
  if (s == "inf" || s == "+inf") return HUGE_VAL;
  if (s == "-inf") return -HUGE_VAL;
  if (s == "NaN") return std::nan("");
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);

  std::size_t i = 0, digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // The text is now plain decimal, which strtod reads the same in the C locale; out of
  // range values come back as infinity or as the nearest tiny value, as wanted.
  const std::string text(s);
  return std::strtod(text.c_str(), nullptr);
}

// An unsigned decimal integer of 32 bits, with an optional "+".
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

class Parser {
public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  ParsingResult run(const std::function<std::optional<std::string>()>& get_path) {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      if (!arg.starts_with('-')) {
        if (!path_) path_ = arg;
        continue;
      }
      if (arg == "--") {
        if (!path_ && i_ + 1 < args_.size()) path_ = args_[i_ + 1];
        break;
      }
      std::string_view group;
      if (arg.starts_with("--")) {
        auto found = std::find_if(LONG_OPTIONS.begin(), LONG_OPTIONS.end(),
                                  [&](const LongOption& o) { return o.name == arg; });
        if (found == LONG_OPTIONS.end()) return Error{"Invalid option: " + arg};
        group = std::string_view(&found->letter, 1);
      } else {
        group = std::string_view(arg).substr(1);
      }
      if (auto stop = letters(group)) return std::move(*stop);
    }
    if (!path_) {
      path_ = get_path();
      if (!path_) return ShowUsage{};
    }
    return PathAndOptions{std::move(*path_), std::move(opts_)};
  }

private:
  // Processes one group of option letters; a result when parsing ends here.
  std::optional<ParsingResult> letters(std::string_view group) {
    std::size_t j = 0;
    while (j < group.size()) {
      // A letter is one character; a stray byte counts as one.
      const std::size_t width = util::decode_char(group, j).width;
      const std::string_view letter = group.substr(j, width);
      rest_ = group.substr(j + width);
      j += width;
      if (letter.size() != 1) return Error{"Invalid option: -" + std::string(letter)};
      const char c = letter[0];
      switch (c) {
      case 'h': return ShowUsage{};
      case 'V': return ShowVersion{};
      case 'v': opts_.mode = Mode::AutoPlayMode; break;
      case 'x': opts_.mode = Mode::ExclusiveMode; break;
      case 'X':
        opts_.mode = Mode::ExclusiveMode;
        opts_.bga = Bga::NoBga;
        break;
      case 'w': opts_.fullscreen = false; break;
      case 'q': opts_.showinfo = false; break;
      case 'm': opts_.modf = Modf::MirrorModf; break;
      case 's': opts_.modf = Modf::ShuffleModf; break;
      case 'S': opts_.modf = Modf::ShuffleExModf; break;
      case 'r': opts_.modf = Modf::RandomModf; break;
      case 'R': opts_.modf = Modf::RandomExModf; break;
      case 'B': opts_.bga = Bga::NoBga; break;
      case 'M': opts_.bga = Bga::BgaButNoMovie; break;
      case ' ': break;
      case 'a': case 'j': case 'k': case 'K': case 'Z':
        return argument_letter(c);
      default:
        if (c >= '1' && c <= '9') {
          opts_.playspeed = c - '0';
          break;
        }
        return Error{"Invalid option: -" + std::string(letter)};
      }
    }
    return std::nullopt;
  }

  // The argument of an argument letter: the rest of its group, else the next argument
  // whatever it looks like.
  std::optional<std::string> first_argument() {
    if (!rest_.empty()) return std::string(rest_);
    return next_argument();
  }
  std::optional<std::string> next_argument() {
    if (i_ + 1 >= args_.size()) return std::nullopt;
    return args_[++i_];
  }

  // Handles a letter that takes arguments; the rest of its group is never read as
  // letters, so the result is final unless it is empty.
  std::optional<ParsingResult> argument_letter(char c) {
    const Error missing{std::string("No argument to the option -") + c};
    auto arg = first_argument();
    if (!arg) return missing;
    switch (c) {
    case 'a': {
      auto speed = read_decimal(*arg);
      if (!speed || !(*speed > 0)) return Error{"Invalid argument to option -a"};
      opts_.playspeed = std::clamp(*speed, 0.1, 99.0);
      break;
    }
    case 'j': {
      auto index = read_u32(*arg);
      if (!index) return Error{"Invalid argument to option -j"};
      opts_.joystick = *index;
      break;
    }
    case 'k':
      opts_.preset = std::move(*arg);
      break;
    case 'K': {
      auto right = next_argument();
      if (!right) return missing;
      opts_.leftkeys = std::move(*arg);
      opts_.rightkeys = std::move(*right);
      break;
    }
    case 'Z':
      if (*arg == "dump-bmscommand") opts_.debug_dumpbmscommand = true;
      else if (*arg == "dump-timeline") opts_.debug_dumptimeline = true;
      else return Error{"Unknown debugging option: -Z " + *arg};
      break;
    }
    return std::nullopt;
  }

  std::span<const std::string> args_;
  std::size_t i_ = 0;
  std::string_view rest_;
  std::optional<std::string> path_;
  Options opts_;
};

} // namespace

ParsingResult parse_opts(std::span<const std::string> args,
                         const std::function<std::optional<std::string>()>& get_path) {
  return Parser(args).run(get_path);
}

} // namespace ui

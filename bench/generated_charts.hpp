#pragma once

// The generated charts that the benchmarks share: deterministic, so every run reads the
// same chart.

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Deterministic pseudo-random numbers, so every run reads the same chart.
class Lcg {
public:
  std::uint32_t next(std::uint32_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % n;
  }

private:
  std::uint64_t state_ = 1;
};

inline constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline void append_key(std::string& s, std::uint32_t k) {
  s += DIGITS[k / 36 % 36];
  s += DIGITS[k % 36];
}

// A chart shaped like real ones: a header of titles and #WAV/#BMP tables, then measure
// after measure of channel lines (notes, background sounds, images, BPM changes, length
// factors), with comments, blank lines, CRLF line ends, random blocks and some Japanese
// text. About 10 MB in at least 200,000 lines.
inline std::string generate_chart() {
  Lcg rng;
  std::string s;
  s.reserve(11 << 20);
  s += "#PLAYER 1\r\n#GENRE \xE3\x83\x86\xE3\x82\xAF\xE3\x83\x8E\r\n#TITLE Benchmark "
       "\xE6\x9B\xB2 [ANOTHER]\r\n#ARTIST someone feat. another\r\n#BPM 150\r\n"
       "#PLAYLEVEL 12\r\n#RANK 2\r\n#TOTAL 400\r\n#STAGEFILE stage.png\r\n#LNOBJ ZZ\r\n\r\n";
  for (std::uint32_t k = 1; k < 1296; ++k) {
    s += "#WAV";
    append_key(s, k);
    s += " sound_" + std::to_string(k) + ".wav\r\n";
  }
  for (std::uint32_t k = 1; k < 400; ++k) {
    s += "#BMP";
    append_key(s, k);
    s += " image_" + std::to_string(k) + ".bmp\r\n";
  }
  s += "#BPM01 175.5\r\n#BPM02 87.75\r\n#STOP01 96\r\n#STOP02 48\r\n\r\n";
  const std::uint32_t object_channels[] = {11, 12, 13, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25,
                                           26, 51, 52, 53, 54, 55};
  std::uint32_t lines = 0;
  for (std::uint32_t measure = 0; s.size() < (10u << 20) || lines < 200000; ++measure) {
    const std::uint32_t m = measure % 1000;
    char head[8];
    std::snprintf(head, sizeof head, "#%03u", m);
    if (m == 0 && measure > 0) s += "#RANDOM 2\r\n#IF 1\r\n";
    if (rng.next(16) == 0) s += "; section " + std::to_string(measure) + "\r\n\r\n";
    if (rng.next(8) == 0) s += std::string(head) + "02:0.75\r\n";
    // Stops and table BPM changes on a fixed rhythm, so the draws above stay as they were.
    if (measure % 29 == 3) s += std::string(head) + "09:0102\r\n";
    if (measure % 31 == 7) s += std::string(head) + "08:0201\r\n";
    const std::uint32_t nlines = 6 + rng.next(10);
    for (std::uint32_t l = 0; l < nlines; ++l, ++lines) {
      s += head;
      std::uint32_t chan;
      switch (rng.next(10)) {
      case 0: chan = 1; break;   // background sound
      case 1: chan = 4; break;   // image
      case 2: chan = 3; break;   // BPM change
      default: chan = object_channels[rng.next(std::size(object_channels))];
      }
      s += DIGITS[chan / 10];
      s += DIGITS[chan % 10];
      s += ':';
      const std::uint32_t slots = 1u << (1 + rng.next(5));  // 2 to 32 objects
      for (std::uint32_t i = 0; i < slots; ++i) {
        if (rng.next(3) == 0) append_key(s, 1 + rng.next(1295));
        else s += "00";
      }
      s += "\r\n";
    }
    if (m == 999) s += "#ENDIF\r\n#ENDRANDOM\r\n";
  }
  return s;
}

// A million notes and long notes on 16 lanes in 1000 measures of 64 slots, with
// background sounds, BPM changes and stops: the largest charts players meet, and more.
inline std::string generate_million_note_chart() {
  Lcg rng;
  std::string s = "#TITLE A million notes\n#BPM 180\n#BPM01 90\n#STOP01 48\n";
  const char* lanes[] = {"11", "12", "13", "14", "15", "16", "18", "19",
                         "21", "22", "23", "24", "25", "26", "51", "52"};
  for (std::uint32_t m = 0; m < 1000; ++m) {
    char head[8];
    std::snprintf(head, sizeof head, "#%03u", m);
    s += std::string(head) + "01:" + "0A0B0C0D\n";
    if (m % 4 == 0) s += std::string(head) + "03:0096\n";
    if (m % 7 == 0) s += std::string(head) + "08:0001\n";
    if (m % 5 == 0) s += std::string(head) + "09:0001\n";
    for (const char* lane : lanes) {
      s += head;
      s += lane;
      s += ':';
      for (int i = 0; i < 64; ++i) append_key(s, 1 + rng.next(1295));
      s += '\n';
    }
  }
  return s;
}

} // namespace bench

#pragma once

// What a listener hears of a tone in 16-bit stereo at the mixer's rate: its pitch, its
// length and its loudness on one side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

struct Tone {
  double hz = 0;       // from the upward zero crossings
  double seconds = 0;  // from the first to the last sample above half the peak
  double peak = 0;     // the largest sample, in 16-bit units
};

// One channel (0 left, 1 right) of interleaved stereo at `rate` Hz.
inline Tone measure(std::span<const std::int16_t> stereo, int channel, double rate = 44100) {
  std::vector<double> x;
  for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2) x.push_back(stereo[i]);
  Tone tone;
  for (double v : x) tone.peak = std::max(tone.peak, std::abs(v));
  if (tone.peak == 0) return tone;
  const auto loud = [&](double v) { return std::abs(v) > tone.peak / 2; };
  const auto first = static_cast<std::size_t>(std::find_if(x.begin(), x.end(), loud) - x.begin());
  const auto last = static_cast<std::size_t>(x.rend() - std::find_if(x.rbegin(), x.rend(), loud)) - 1;
  // Where each upward crossing falls between two samples.
  std::vector<double> ups;
  for (std::size_t i = first + 1; i <= last; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) ups.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  // A sine passes half its peak a twelfth of a period after its start and before its end.
  if (ups.size() >= 2) tone.hz = static_cast<double>(ups.size() - 1) / (ups.back() - ups.front()) * rate;
  tone.seconds = static_cast<double>(last - first) / rate + (tone.hz > 0 ? 1 / (6 * tone.hz) : 0);
  return tone;
}

} // namespace testsupport

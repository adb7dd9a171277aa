// Any bytes are a chart: the reader must take them without crashing, reading out of bounds
// or hanging, and the canonical text of what it accepts must read back to itself.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"

namespace {

using namespace format::bms;

// Commands whose canonical text the reader does not take back in the same form: the
// layouts of #EXRANK, #WAVCMD and #STP, and numbers too large to be written as digits.
bool reads_back(const BmsCommand& cmd) {
  if (std::holds_alternative<BmsUnknown>(cmd) || std::holds_alternative<BmsExRank>(cmd) ||
      std::holds_alternative<BmsWAVCmd>(cmd) || std::holds_alternative<BmsStp>(cmd))
    return false;
  if (const auto* c = std::get_if<BmsBPM>(&cmd)) return std::isfinite(c->bpm);
  if (const auto* c = std::get_if<BmsExBPM>(&cmd)) return std::isfinite(c->bpm);
  if (const auto* c = std::get_if<BmsShorten>(&cmd)) return std::isfinite(c->factor);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte also decides after how many diagnostics the reader is told to stop.
  const int stop_after = size > 0 ? data[0] % 8 : 0;
  int notes = 0;
  MemoryStream stream(input);
  each_bms_command(
      stream,
      [&](std::optional<std::uint32_t> line, BmsMessage) {
        if (!line) std::abort();
        return stop_after == 0 || ++notes < stop_after;
      },
      [](const BmsCommand& cmd) {
        const std::string text = cmd.to_str();
        if (!reads_back(cmd)) return true;
        int seen = 0;
        each_bms_command(text, nullptr, [&](const BmsCommand& again) {
          if (++seen != 1 || again.tag() != cmd.tag() || again.to_str() != text) std::abort();
          return true;
        });
        if (seen != 1) std::abort();
        return true;
      });
  return 0;
}

#include "quorvane/play.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "format/bms/command.hpp"
#include "format/bms/diag.hpp"
#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"
#include "ui/common.hpp"

namespace quorvane {

namespace {

// Prints a chart diagnostic as a warning; none of them, Fatal included, stops reading.
bool print_diag(std::optional<std::uint32_t> line, format::bms::BmsMessage msg) {
  const auto [severity, text] = format::bms::severity_and_message(msg);
  std::string out = "[";
  out += format::bms::to_str(severity);
  if (line) out.append(" at line ").append(std::to_string(*line));
  out.append("] ").append(text);
  ui::warn(out);
  return true;
}

// Prints every recognised command in its canonical text; unknown lines print nothing.
bool print_command(const format::bms::BmsCommand& cmd) {
  if (std::holds_alternative<format::bms::BmsUnknown>(cmd)) return true;
  std::string line = cmd.to_str();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  return true;
}

} // namespace

void play(std::string path, ui::Options opts) {
  if (opts.debug_dumpbmscommand) {
    auto stream = format::bms::FileStream::open(path);
    if (!stream) ui::die("Couldn't load BMS file: " + stream.error());
    (void)format::bms::each_bms_command(*stream, print_diag, print_command);
    ui::exit(0);
  }
  // Unfinished: loading the chart and handing it to the play task come next.
  ui::die("chart preparation is not built yet");
}

} // namespace quorvane

#include "quorvane/play.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "format/bms/command.hpp"
#include "format/bms/diag.hpp"
#include "format/bms/load.hpp"
#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"
#include "format/timeline.hpp"
#include "quorvane/play_task.hpp"
#include "ui/common.hpp"
#include "util/channel.hpp"
#include "util/random.hpp"

namespace quorvane {

namespace {

// The dumps are the program's output: one that standard output did not take whole is a
// failure, not a success (a full disk, a closed pipe with SIGPIPE ignored).
[[noreturn]] void die_unwritten(const std::string& reason) { ui::die_unwritten("dump", reason); }

void flush_dump() {
  if (std::fflush(stdout) != 0) die_unwritten(std::strerror(errno));
}

// Prints a chart diagnostic as a warning; none of them, Fatal included, stops reading.
bool print_diag(std::optional<std::uint32_t> line, format::bms::BmsMessage msg) {
  const auto [severity, text] = format::bms::severity_and_message(msg);
  std::string out = "[";
  out += format::bms::to_str(severity);
  if (line) out.append(" at line ").append(std::to_string(*line));
  out.append("] ").append(text);
  // The commands printed so far go out first, so that both streams sent to one place
  // keep the order in which the reader found commands and diagnostics.
  flush_dump();
  ui::warn(out);
  return true;
}

// Prints every recognised command in its canonical text; unknown lines print nothing.
bool print_command(const format::bms::BmsCommand& cmd) {
  if (std::holds_alternative<format::bms::BmsUnknown>(cmd)) return true;
  std::string line = cmd.to_str();
  line.push_back('\n');
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) die_unwritten(std::strerror(errno));
  return true;
}

} // namespace

void play(std::string path, ui::Options opts) {
  if (opts.debug_dumpbmscommand) {
    auto stream = format::bms::FileStream::open(path);
    if (!stream) ui::die("Couldn't load BMS file: " + stream.error());
    const util::Result<bool> read = format::bms::each_bms_command(*stream, print_diag, print_command);
    if (!read) ui::die("Couldn't load BMS file: " + read.error());
    flush_dump();
    ui::exit(0);
  }
  // One generator for the whole run: the chart's random blocks first, then the lane
  // modifier, in that order.
  util::Result<util::IsaacRng> rng = util::IsaacRng::from_os();
  if (!rng) ui::die("Couldn't seed the random number generator: " + rng.error());

  util::Result<format::bms::Bms> loaded = format::bms::load_bms(path, *rng, print_diag);
  if (!loaded) ui::die("Couldn't load BMS file: " + loaded.error());
  format::bms::Bms bms = std::move(loaded).value();

  util::Result<engine::KeySpec> keyspec = engine::key_spec(bms, opts.preset, opts.leftkeys, opts.rightkeys);
  if (!keyspec) ui::die(keyspec.error());

  format::prune_unused_lanes(bms.timeline, keyspec->order);
  const format::TimelineInfo infos = bms.timeline.analyze();

  // A modifier only moves objects between lanes, so the summary stays valid.
  if (opts.modf) {
    const std::size_t split = keyspec->split;
    const std::size_t nlanes = keyspec->order.size();
    engine::apply_modf(bms, *opts.modf, *rng, *keyspec, 0, split);
    if (split < nlanes) engine::apply_modf(bms, *opts.modf, *rng, *keyspec, split, nlanes);
  }

  if (opts.debug_dumptimeline) {
    if (const util::Result<void> written = bms.timeline.dump(); !written) die_unwritten(written.error());
    ui::exit(0);
  }

  // The hand-over: both tasks run in sequence on this, the main thread, so the preparing
  // work is finished before the play task takes the message.
  auto [sender, receiver] = util::one_shot_channel<PlayMessage>();
  std::move(sender).send(PlayMessage{std::move(opts), std::move(bms), infos, std::move(keyspec).value()});
  play_task(std::move(receiver));
}

} // namespace quorvane

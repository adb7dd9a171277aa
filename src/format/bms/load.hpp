#pragma once

// The chart loader: one chart file to its metadata and its built timeline, with the
// random and conditional blocks evaluated on the way.
//
// A loaded chart owns every text it holds. While loading, the loader keeps the whole
// chart text and views channel data into it until the timeline is built (a line the
// reader repaired is copied instead), so the lines cost no allocation of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/bms/command.hpp"
#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"
#include "format/bms/types.hpp"
#include "format/obj.hpp"
#include "format/timeline.hpp"
#include "util/random.hpp"
#include "util/result.hpp"

namespace format::bms {

// The BPM of a chart without #BPM, and of every #BPMxx entry the chart leaves unset.
inline constexpr BPM DefaultBPM{130.0};
// The default of #PLAYER.
inline constexpr std::int32_t SinglePlay = 1;

struct BmsMeta {
  std::optional<std::string> title;
  std::optional<std::string> genre;
  std::optional<std::string> artist;
  std::optional<std::string> stagefile;
  // #PATH_WAV: the directory resources are resolved against, when present.
  std::optional<std::string> basepath;
  std::int32_t player = SinglePlay;
  std::int32_t playlevel = 0;
  std::int32_t rank = 2;
  // MAXKEY entries each, indexed by key value (#WAVxx, #BMPxx).
  std::vector<std::optional<std::string>> sndpath =
      std::vector<std::optional<std::string>>(MAXKEY);
  std::vector<std::optional<std::string>> imgpath =
      std::vector<std::optional<std::string>>(MAXKEY);
  // #BGA commands, in file order.
  std::vector<BlitCmd> blitcmd;
};

// A loaded chart.
struct Bms {
  std::string bmspath; // the path given to load_bms; empty from load_bms_from_reader
  BmsMeta meta;
  Timeline timeline;
};

// The state of one #RANDOM / #IF block.
enum class BlockState : std::uint8_t {
  Outside,   // no #IF branch is open in this block
  Process,   // inside the chosen branch
  Ignore,    // inside a branch not chosen; a later #ELSEIF or #ELSE may still be
  NoFurther, // a branch was chosen or the chain is exhausted: skip up to #ENDIF
};

constexpr bool inactive(BlockState state) noexcept {
  return state == BlockState::Ignore || state == BlockState::NoFurther;
}

struct Block {
  std::optional<std::int32_t> value; // what #IF compares against; none when nothing applies
  BlockState state = BlockState::Outside;
  bool outer_inactive = false; // opened while the enclosing block was inactive

  constexpr bool inactive() const noexcept { return outer_inactive || bms::inactive(state); }
  friend constexpr bool operator==(const Block&, const Block&) = default;
};

// Opens the chart file and loads it. It fails when the file cannot be opened or read
// whole, with the file reader's reason ("No such file or directory", "Input/output
// error"), and when the chart does not fit in memory ("Cannot allocate memory").
util::Result<Bms> load_bms(const std::string& path, util::IsaacRng& r, const BmsDiagFn& diag = {});

// Loads a chart from a byte stream. Nothing in the content makes it fail: it returns a
// chart, with an empty `bmspath`, unless the stream cannot be read whole (its error) or
// memory runs out ("Cannot allocate memory"). `diag` only receives the reader's diagnostics.
util::Result<Bms> load_bms_from_reader(ByteStream& reader, util::IsaacRng& r,
                                       const BmsDiagFn& diag = {});

} // namespace format::bms

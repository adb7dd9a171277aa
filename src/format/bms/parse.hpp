#pragma once

// The chart reader: the bytes of a chart file to a stream of commands, one per line that
// starts with a sharp sign, plus diagnostics for the irregular spellings it tolerates.
// It keeps no state from line to line beyond the line number: random and conditional
// blocks are the loader's business.

#include <cstdint>
#include <functional>
#include <optional>

#include "format/bms/command.hpp"
#include "format/bms/diag.hpp"
#include "format/bms/stream.hpp"
#include "util/result.hpp"

namespace format::bms {

// Gets the line number (the reader always passes one; lines count from 1, empty and
// skipped ones included) and the message; returning false stops the reader.
using BmsDiagFn = std::function<bool(std::optional<std::uint32_t> line, BmsMessage msg)>;
// Gets each command in file order; returning false stops the reader. For how long the
// texts inside the command live, see each_bms_command.
using BmsCommandFn = std::function<bool(const BmsCommand& cmd)>;

// Reads the whole stream, then hands every command to `callback` and every diagnostic to
// `diag` (an empty `diag` drops them). The diagnostics of a line come before its command.
// True when every line was processed, false as soon as a callable returned false; the
// reading's error when the stream could not be read whole, and then no callable runs.
util::Result<bool> each_bms_command(ByteStream& reader, const BmsDiagFn& diag,
                                    const BmsCommandFn& callback);

// The same over bytes already in memory; `input` must outlive the call only.
//
// The texts of a command view either `input` itself or the reader's repaired copy of
// the line, which lives only until the callback returns; the pair list of BmsLanes is
// the reader's too. A line all of ASCII is never copied, so its texts view `input`; a
// line with other characters may be. A callback that keeps a text past its call keeps
// the view when `within(text, input)` holds and `input` lives long enough, and a copy
// otherwise.
bool each_bms_command(std::string_view input, const BmsDiagFn& diag,
                      const BmsCommandFn& callback);

// Whether `text` lies inside `chart`, and so lives as long as the chart's bytes.
bool within(std::string_view text, std::string_view chart) noexcept;

} // namespace format::bms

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
// Gets each command in file order; returning false stops the reader. The texts inside the
// command are valid only during the call.
using BmsCommandFn = std::function<bool(const BmsCommand& cmd)>;

// Reads the whole stream, then hands every command to `callback` and every diagnostic to
// `diag` (an empty `diag` drops them). The diagnostics of a line come before its command.
// True when every line was processed, false as soon as a callable returned false; the
// reading's error when the stream could not be read whole, and then no callable runs.
util::Result<bool> each_bms_command(ByteStream& reader, const BmsDiagFn& diag,
                                    const BmsCommandFn& callback);

// The same over bytes already in memory; `input` must outlive the call only.
bool each_bms_command(std::string_view input, const BmsDiagFn& diag,
                      const BmsCommandFn& callback);

} // namespace format::bms

/*
 * Maps each chart diagnostic to its severity and fixed English text through one constant table
 * indexed by the enum value. The other lookups by message go through severity_and_message, so the
 * index check stands in one place. Severities get their printed names from a separate switch.
 */
#include "format/bms/diag.hpp"

#include <array>

#include "util/check.hpp"

namespace format::bms {

namespace {

using enum Severity;

// Row order has to match the declaration order of BmsMessage: BmsHasNoTITLE has value 4 and so
// takes the fifth row. An extra row does not compile, but a lacking one does, leaving the last
// entry as a Note with empty text.
constexpr std::array<std::pair<Severity, std::string_view>, NMESSAGES> catalogue{{
    {Fatal, "Initial #BPM cannot be negative. This line will be ignored."},
    {Fatal, "Initial #BPM cannot be zero. This line will be ignored."},
    {Fatal, "#STOP duration cannot be negative. This #STOP will be ignored."},
    {Fatal, "#STP duration cannot be negative. This line will be ignored."},
    {Warning, "#TITLE is missing."},
    {Warning, "#TITLE is empty."},
    {Warning, "Support for Couple Play (#PLAYER 2) is limited."},
    {Warning, "Battle Play (#PLAYER 4) is not supported, and will be treated as Couple Play."},
    {Warning, "Invalid #LNTYPE value will be ignored."},
    {Warning, "#LNOBJ 00 is invalid and will be ignored."},
    {Warning, "There are multiple #LNOBJ commands. Only the last such line will be used."},
    {Note, "# should be a half-width letter for the compatibility."},
    {Note, "#ARTIST is missing."},
    {Note, "#ARTIST is empty."},
    {Note, "#GENRE is missing."},
    {Note, "#GENRE is empty."},
    {Note, "#GENLE [sic] will be interpreted as #GENRE."},
    {Note, "Empty path will be ignored."},
    {Note, "Invalid #PLAYER value will be ignored."},
    {Note, "#PLAYLEVEL should be non-negative for the compatibility."},
    {Note, "#EXBPMxx is a temporary measure, you should use #BPMxx instead."},
    {Note, "#LNTYPE 2 is deprecated, you should use #LNTYPE 1 (implied) or #LNOBJ instead."},
    {Note, "Invalid #WAVCMD command will be ignored."},
    {Note, "#SONG is deprecated, you should use #TEXT instead."},
    {Note, "#RONDAM [sic] will be interpreted as #RANDOM."},
    {Note, "#RANDOM should be followed by one or more whitespace."},
    {Note, "#IF should be followed by one or more whitespace."},
    {Note, "#IFEND [sic] will be interpreted as #ENDIF."},
    {Note, "#END not followed by IF will be interpreted as #ENDIF."},
}};

} // namespace

std::pair<Severity, std::string_view> severity_and_message(BmsMessage msg) noexcept {
  auto i = static_cast<std::size_t>(msg);
  // A negative enum value turns into a huge index in the cast, so this one comparison covers both
  // ends.
  QV_ASSERT(i < catalogue.size());
  // The view points at a string literal and stays valid for the whole run.
  return catalogue[i];
}

Severity severity(BmsMessage msg) noexcept { return severity_and_message(msg).first; }

std::string to_str(BmsMessage msg) { return std::string(severity_and_message(msg).second); }

std::string to_str(Severity severity) {
  // With no default label, compilers can warn when a new severity lacks a case; a value outside
  // the enumerators falls through to the failure below.
  switch (severity) {
    case Note: return "Note";
    case Warning: return "Warning";
    case Fatal: return "Fatal";
  }
  QV_FAIL("unknown severity");
}

} // namespace format::bms

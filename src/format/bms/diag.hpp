#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace format::bms {

enum class Severity { Note, Warning, Fatal };

// The fixed catalogue of chart diagnostics; none carries a parameter (the line number
// travels beside it).
enum class BmsMessage {
  BmsHasNegativeInitBPM,
  BmsHasZeroInitBPM,
  BmsHasNegativeSTOPDuration,
  BmsHasNegativeSTPDuration,
  BmsHasNoTITLE,
  BmsHasEmptyTITLE,
  BmsUsesCouplePlay,
  BmsUsesBattlePlay,
  BmsHasInvalidLNTYPE,
  BmsHasZeroLNOBJ,
  BmsHasMultipleLNOBJs,
  BmsHasFullWidthSharp,
  BmsHasNoARTIST,
  BmsHasEmptyARTIST,
  BmsHasNoGENRE,
  BmsHasEmptyGENRE,
  BmsHasGENLE,
  BmsHasEmptyPath,
  BmsHasInvalidPLAYER,
  BmsHasNegativePLAYLEVEL,
  BmsHasEXBPM,
  BmsUsesLNTYPE2,
  BmsHasUnknownWAVCMD,
  BmsHasSONG,
  BmsHasRONDAM,
  BmsHasRANDOMWithoutWhitespace,
  BmsHasIFWithoutWhitespace,
  BmsHasIFEND,
  BmsHasENDNotFollowedByIF,
};

inline constexpr int NMESSAGES = 29;

// The severity and the static text of a diagnostic.
std::pair<Severity, std::string_view> severity_and_message(BmsMessage msg) noexcept;
Severity severity(BmsMessage msg) noexcept;
// The message text alone, without the severity.
std::string to_str(BmsMessage msg);
// "Note", "Warning" or "Fatal".
std::string to_str(Severity severity);

} // namespace format::bms

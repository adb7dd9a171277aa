/*
 * Holds the full table of BMS diagnostics and checks each message's number, severity and wording
 * against it, then the order and names of the severities. The table follows the numeric order of
 * the enum, so a row's position doubles as the expected value. Each message is looked up through
 * the combined function and through the two single ones, which must all agree with the row.
 */
#include "format/bms/diag.hpp"

#include <gtest/gtest.h>

namespace {

using format::bms::BmsMessage;
using format::bms::Severity;

TEST(Diag, EveryMessageHasItsSeverityAndText) {
  struct Case {
    BmsMessage msg;
    Severity severity;
    const char* text;
  };
  using enum BmsMessage;
  using enum Severity;
  // Rows run from Fatal through Warning to Note, and a new message must be added at the place its
  // enumerator has. BmsHasNoTITLE, for example, is the fifth row and so must have the value 4. The
  // texts are compared in full, so any change of wording has to be made here too.
  const Case cases[] = {
      {BmsHasNegativeInitBPM, Fatal, "Initial #BPM cannot be negative. This line will be ignored."},
      {BmsHasZeroInitBPM, Fatal, "Initial #BPM cannot be zero. This line will be ignored."},
      {BmsHasNegativeSTOPDuration, Fatal, "#STOP duration cannot be negative. This #STOP will be ignored."},
      {BmsHasNegativeSTPDuration, Fatal, "#STP duration cannot be negative. This line will be ignored."},
      {BmsHasNoTITLE, Warning, "#TITLE is missing."},
      {BmsHasEmptyTITLE, Warning, "#TITLE is empty."},
      {BmsUsesCouplePlay, Warning, "Support for Couple Play (#PLAYER 2) is limited."},
      {BmsUsesBattlePlay, Warning,
       "Battle Play (#PLAYER 4) is not supported, and will be treated as Couple Play."},
      {BmsHasInvalidLNTYPE, Warning, "Invalid #LNTYPE value will be ignored."},
      {BmsHasZeroLNOBJ, Warning, "#LNOBJ 00 is invalid and will be ignored."},
      {BmsHasMultipleLNOBJs, Warning,
       "There are multiple #LNOBJ commands. Only the last such line will be used."},
      {BmsHasFullWidthSharp, Note, "# should be a half-width letter for the compatibility."},
      {BmsHasNoARTIST, Note, "#ARTIST is missing."},
      {BmsHasEmptyARTIST, Note, "#ARTIST is empty."},
      {BmsHasNoGENRE, Note, "#GENRE is missing."},
      {BmsHasEmptyGENRE, Note, "#GENRE is empty."},
      {BmsHasGENLE, Note, "#GENLE [sic] will be interpreted as #GENRE."},
      {BmsHasEmptyPath, Note, "Empty path will be ignored."},
      {BmsHasInvalidPLAYER, Note, "Invalid #PLAYER value will be ignored."},
      {BmsHasNegativePLAYLEVEL, Note, "#PLAYLEVEL should be non-negative for the compatibility."},
      {BmsHasEXBPM, Note, "#EXBPMxx is a temporary measure, you should use #BPMxx instead."},
      {BmsUsesLNTYPE2, Note,
       "#LNTYPE 2 is deprecated, you should use #LNTYPE 1 (implied) or #LNOBJ instead."},
      {BmsHasUnknownWAVCMD, Note, "Invalid #WAVCMD command will be ignored."},
      {BmsHasSONG, Note, "#SONG is deprecated, you should use #TEXT instead."},
      {BmsHasRONDAM, Note, "#RONDAM [sic] will be interpreted as #RANDOM."},
      {BmsHasRANDOMWithoutWhitespace, Note, "#RANDOM should be followed by one or more whitespace."},
      {BmsHasIFWithoutWhitespace, Note, "#IF should be followed by one or more whitespace."},
      {BmsHasIFEND, Note, "#IFEND [sic] will be interpreted as #ENDIF."},
      {BmsHasENDNotFollowedByIF, Note, "#END not followed by IF will be interpreted as #ENDIF."},
  };
  // A message added to the enum and its count but not to this table stops the build here.
  static_assert(std::size(cases) == format::bms::NMESSAGES);
  int value = 0;
  for (const auto& c : cases) {
    // The row count alone would miss two swapped rows or a repeated one; the running number
    // catches both. It starts at 0 and allows no gaps.
    EXPECT_EQ(static_cast<int>(c.msg), value++) << c.text;
    auto [severity, text] = format::bms::severity_and_message(c.msg);
    EXPECT_EQ(severity, c.severity) << c.text;
    EXPECT_EQ(text, c.text);
    // The single lookups must give the same answers as the pair above.
    EXPECT_EQ(format::bms::severity(c.msg), c.severity) << c.text;
    EXPECT_EQ(format::bms::to_str(c.msg), c.text);
  }
}

TEST(Diag, SeveritiesAreOrderedAndNamed) {
  // Severities compare by rank, so a threshold of Warning takes in Warning and Fatal but leaves
  // out Note.
  EXPECT_LT(Severity::Note, Severity::Warning);
  EXPECT_LT(Severity::Warning, Severity::Fatal);
  EXPECT_GE(Severity::Fatal, Severity::Fatal);
  EXPECT_EQ(format::bms::to_str(Severity::Note), "Note");
  EXPECT_EQ(format::bms::to_str(Severity::Warning), "Warning");
  EXPECT_EQ(format::bms::to_str(Severity::Fatal), "Fatal");
}

} // namespace

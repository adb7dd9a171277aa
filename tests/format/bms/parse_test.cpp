/*
 * Feeds short BMS texts to each_bms_command and compares what its two callbacks receive,
 * diagnostics and commands, with expected text. Most tests are tables run by check_cases through
 * transcript, which flattens both callbacks into one string, so the order of a diagnostic and its
 * command is checked as well. Expected commands are in the form to_str writes, so a case covers
 * reading and writing together. The later tests call the reader directly for what a string can't
 * show: payload values, callbacks that return false, very large inputs and stream reading.
 */
#include "format/bms/parse.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace format::bms;

// A message not listed here becomes "other", so an unexpected diagnostic still appears in the
// transcript and fails the case.
std::string message_name(BmsMessage msg) {
  switch (msg) {
  case BmsMessage::BmsHasFullWidthSharp: return "FullWidthSharp";
  case BmsMessage::BmsHasGENLE: return "GENLE";
  case BmsMessage::BmsHasEXBPM: return "EXBPM";
  case BmsMessage::BmsHasRONDAM: return "RONDAM";
  case BmsMessage::BmsHasRANDOMWithoutWhitespace: return "RANDOMWithoutWhitespace";
  case BmsMessage::BmsHasIFWithoutWhitespace: return "IFWithoutWhitespace";
  case BmsMessage::BmsHasIFEND: return "IFEND";
  case BmsMessage::BmsHasENDNotFollowedByIF: return "ENDNotFollowedByIF";
  default: return "other";
  }
}

// What the reader reports, one entry per callback joined by "|": a diagnostic as its name
// and "@" line, a command as its canonical text, BmsUnknown as "?" and its text.
std::string transcript(std::string_view input, bool* result = nullptr) {
  std::string out;
  auto add = [&out](const std::string& s) {
    if (!out.empty()) out += "|";
    out += s;
  };
  // Both callbacks return true, so the reader is never stopped early and the transcript covers the
  // entire input.
  const bool r = each_bms_command(
      input,
      [&](std::optional<std::uint32_t> line, BmsMessage msg) {
        // The line number is optional; a diagnostic that comes without one is written with "-".
        add(message_name(msg) + "@" + (line ? std::to_string(*line) : "-"));
        return true;
      },
      [&](const BmsCommand& cmd) {
        // The "?" tells a rejected line from an accepted one and leaves a mark even when the kept
        // text is empty, as for a bare "#TITLE".
        if (const auto* u = std::get_if<BmsUnknown>(&cmd)) add(std::string("?").append(u->text));
        else add(cmd.to_str());
        return true;
      });
  if (result) *result = r;
  return out;
}

// Both fields are std::string so that a case can hold a NUL byte: std::string("#TITLE a\0b", 10)
// keeps all ten bytes, where a plain literal would end at the eighth.
struct Case {
  std::string input;
  std::string expected;
};

// EXPECT_EQ lets the rest of the table run after a mismatch, and the printed input tells which row
// failed.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(transcript(c.input), c.expected) << "input: " << c.input;
}

// A line counts only if a sharp comes first after blanks; others vanish without a callback. U+3000
// is such a blank but U+FEFF is not, so a title behind a byte order mark is lost. Line numbers
// start at 1 and include empty lines: two line feeds before a full-width sharp give "@3". "#TITLE"
// followed by blanks is an empty title, while "#TITLE" alone is unknown.
TEST(EachBmsCommand, LinesSharpsAndEncodings) {
  // Malformed bytes are replaced per broken sequence, not per byte: \x81 gives one U+FFFD and the
  // cut-off pair \xE3\x81 also gives one. The overlong \xC0\x80 is not treated as malformed and
  // passes through unchanged.
  check_cases({
      {"", ""},
      {"\n", ""},
      {"#", "?"},
      {"#TITLE My Song \t\r", "#TITLE My Song"},
      {"#title My Song", "#TITLE My Song"},
      {"#TITLE", "?"},
      {"#TITLEX", "?X"},
      {"#TITLE   ", "#TITLE "},
      {"#SUBTITLE x", "#SUBTITLE x"},
      {" \t\xE3\x80\x80#TITLE x", "#TITLE x"},
      {"x#TITLE y\n;#TITLE z\n\n", ""},
      {"\xEF\xBC\x83TITLE x", "FullWidthSharp@1|#TITLE x"},
      {"\n\n\xEF\xBC\x83TITLEX", "FullWidthSharp@3|?X"},
      {"#TITLE a\r\n#ARTIST b\r\n", "#TITLE a|#ARTIST b"},
      {"#TITLE a\r#ARTIST b", "#TITLE a\r#ARTIST b"},  // a CR alone ends no line
      {"\xEF\xBB\xBF#TITLE hidden\n#TITLE shown", "#TITLE shown"},
      {"#TITLE \x81 \xE3\x81", "#TITLE \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"#TITLE \xE3\x80\x80 x y \xE3\x80\x80 \r", "#TITLE x y"},
      {"#TITLE \xC2\xA0x\xC2\xA0", "#TITLE x"},
      {"#TITLE \xC2\x85x\xEF\xBB\xBF", "#TITLE \xC2\x85x\xEF\xBB\xBF"},  // U+0085, U+FEFF: not blanks
      {"#WAV01\xE3\x80\x80" "a.wav", "#WAV01 a.wav"},
      {"#00111:\xE3\x80\x80" "01 \xE3\x80\x80\r", "#00111:01"},
      {"#TITLE \xE6\x9B\xB2 \xC0\x80", "#TITLE \xE6\x9B\xB2 \xC0\x80"},
      {"\x80#TITLE x", ""},
      // Overlong forms are the characters their bits spell, sharps as well as blanks.
      {"\xC0\xA0\xC0\xA3TITLE x", "#TITLE x"},
      {"\xF0\x8F\xBC\x83TITLE x", "FullWidthSharp@1|#TITLE x"},
      {std::string("#TITLE a\0b", 10), std::string("#TITLE a\0b", 10)},
  });
}

// A misspelt keyword is reported only if the rest of the line can be read: "#GENLE Rock" gives a
// diagnostic and a command, "#GENLE" alone just an unknown. A number may touch the keyword in
// #RANDOM2 and #IF2, but not in #ELSEIF2, #SETRANDOM2 or #RONDAM2.
TEST(EachBmsCommand, KeywordsAndClasses) {
  // Integers must fit a signed 32-bit value: 2147483647 is read and 2147483648 makes the line
  // unknown. Text after a complete number is ignored, so "#PLAYER 1.5" gives 1 and "#BPM 01 180"
  // gives 1, yet "#BPM 120." is rejected because a dot needs digits after it.
  check_cases({
      {"#GENLE Rock", "GENLE@1|#GENRE Rock"},
      {"#GENLE", "?"},
      {"#PLAYER 1", "#PLAYER 1"},
      {"#PLAYER -3", "#PLAYER -3"},
      {"#PLAYER +7", "#PLAYER 7"},
      {"#PLAYER 1.5", "#PLAYER 1"},
      {"#PLAYER x", "? x"},
      {"#PLAYER1", "?1"},
      {"#PLAYER 12345678901", "? 12345678901"},
      {"#PLAYER 2147483647", "#PLAYER 2147483647"},
      {"#PLAYER -2147483648", "#PLAYER -2147483648"},
      {"#PLAYER 2147483648", "? 2147483648"},
      {"#PLAYLEVEL 12", "#PLAYLEVEL 12"},
      {"#RANDOM 2", "#RANDOM 2"},
      {"#RANDOM2", "RANDOMWithoutWhitespace@1|#RANDOM 2"},
      {"#RONDAM 2", "RONDAM@1|#RANDOM 2"},
      {"#RONDAM2", "?2"},
      {"#RANDOM", "?"},
      {"#RANDOM -1", "#RANDOM -1"},
      {"#IF2", "IFWithoutWhitespace@1|#IF 2"},
      {"#ELSEIF2", "?2"},
      {"#SETRANDOM2", "?2"},
      {"#IFEND", "IFEND@1|#ENDIF"},
      {"#ENDIF", "#ENDIF"},
      {"#END", "ENDNotFollowedByIF@1|#ENDIF"},
      {"#END IF", "ENDNotFollowedByIF@1|#ENDIF"},
      {"#ENDRANDOM", "#ENDRANDOM"},
      {"#ELSEIF 2", "#ELSEIF 2"},
      {"#ELSE", "#ELSE"},
      {"#ELSE IF 2", "#ELSE"},
      {"#ENDSWITCH", "#ENDSW"},
      {"#SWITCH 3\n#CASE 1\n#SKIP\n#DEF\n#SETSWITCH 2", "#SWITCH 3|#CASE 1|#SKIP|#DEF|#SETSWITCH 2"},
      {"#DEFEXRANK 100", "#DEFEXRANK 100"},
      {"#BPM 150", "#BPM 150"},
      {"#BPM 150.25", "#BPM 150.25"},
      {"#BPM 120.50", "#BPM 120.5"},
      {"#BPM01 200", "#BPM01 200"},
      {"#EXBPM01 200", "EXBPM@1|#BPM01 200"},
      {"#EXBPM 200", "? 200"},
      {"#BPM120", "?120"},
      {"#BPM 01 180", "#BPM 1"},
      {"#BPM 120.", "? 120."},
      {"#LNOBJ zz", "#LNOBJ ZZ"},
      {"#LNOBJZZ", "?ZZ"},
      {"#QRVN:LANES 11 a 12 b", "#QRVN:LANES 11 a 12 b"},
      {"#qrvn:lanes11 a\t12  b ", "#QRVN:LANES 11 a 12 b"},
      {"#QRVN:LANES 11", "? 11"},
      {"#QRVN:LANES 11 a 12", "? 11 a 12"},
      {"#QRVN:LANES 111 a", "? 111 a"},
      {"#QRVN:LANES", "?"},
  });
}

// The form is three digits, two base-36 characters, a colon and data that isn't blank. Channel 02
// takes a decimal number, so "1.5x" gives 1.5 and "abc" fails; the other channels here keep their
// text with outer blanks removed. A rejected line is handed back untrimmed, down to the final
// carriage return.
TEST(EachBmsCommand, ChannelLines) {
  check_cases({
      {"#00111:0101", "#00111:0101"},
      {"#001zz:01", "#001ZZ:01"},
      {"#0011a:0101 \r", "#0011A:0101"},
      {"#00711:01", "#00711:01"},
      {"#99901:  01 02  ", "#99901:01 02"},
      {"#00102:0.75", "#00102:0.75"},
      {"#00102:0.750", "#00102:0.75"},
      {"#00102: 1.5x", "#00102:1.5"},
      {"#00102:abc", "?00102:abc"},
      {"#00111:", "?00111:"},
      {"#00111: \r", "?00111: \r"},
      {"#0011:01", "?0011:01"},
      {"#00111 0101", "?00111 0101"},
      {"#0a111:01", "?0a111:01"},
  });
}

// In #STP the digits after the dot count thousandths and carry over: 001.5 is 001.005, and
// 001.1500 is 1 + 1.5, written 002.500. #EXWAV pairs its letters with the numbers in order and
// writes them back as p, v, f, so "fVp 3 2 1" becomes "pvf 1 2 3"; a repeated letter is refused.
TEST(EachBmsCommand, Grammars) {
  // #@BGA is turned into #BGA by adding its third and fourth numbers to the first two: 10 20 30 40
  // becomes 10 20 40 60. The sum wraps at 32 bits, so 2147483647 + 1 gives -2147483648.
  check_cases({
      {"#WAV01 my song.wav \r", "#WAV01 my song.wav"},
      {"#WAV01", "?01"},
      {"#WAV01   ", "?01   "},
      {"#WAV01x.wav", "?01x.wav"},
      {"#WAV1 x.wav", "?1 x.wav"},
      {"#wav0a x", "#WAV0A x"},
      {"#BMP01 a.bmp", "#BMP01 a.bmp"},
      {"#EXBPM01 .5", "?01 .5"},
      {"#EXBPM01 120.", "?01 120."},
      {"#EXBPM01 -5", "EXBPM@1|#BPM01 -5"},
      {"#EXBPM01 120.5.7", "EXBPM@1|#BPM01 120.5"},
      {"#BPM01 150.5x", "#BPM01 150.5"},
      {"#EXRANK01 3 points", "#EXRANK 01 3"},
      {"#WAVCMD 00 0A 60", "#WAVCMD 00 0A60"},
      {"#WAVCMD 0 0a 60", "#WAVCMD 00 0A60"},
      {"#WAVCMD -5 01 -2", "#WAVCMD -5 01-2"},
      {"#WAVCMD00 0A 60", "?00 0A 60"},
      {"#STOP01 96", "#STOP01 96"},
      {"#STOP01 -192", "#STOP01 -192"},
      {"#STOP01 1.5", "#STOP01 1"},
      {"#STOP01 96abc", "#STOP01 96"},
      {"#STP001.500 1000", "#STP 001.500 1000"},
      {"#STP001.5 1000", "#STP 001.005 1000"},
      {"#STP001.1500 250", "#STP 002.500 250"},
      {"#STP123.456 1", "#STP 123.456 1"},
      {"#STP 001.500 1000", "? 001.500 1000"},
      {"#STP01.5 100", "?01.5 100"},
      {"#STP001. 100", "?001. 100"},
      {"#STP001.500 0", "?001.500 0"},
      {"#STP001.500 -5", "?001.500 -5"},
      {"#STP001.4294967296 5", "?001.4294967296 5"},
      {"#EXWAV01 pf 0 22050 a.wav", "#EXWAV01 pf 0 22050 a.wav"},
      {"#EXWAV01 FP 22050 0 a.wav", "#EXWAV01 pf 0 22050 a.wav"},
      {"#EXWAV01 fVp 3 2 1 my a.wav", "#EXWAV01 pvf 1 2 3 my a.wav"},
      {"#EXWAV01 pp 1 2 a.wav", "?01 pp 1 2 a.wav"},
      {"#EXWAV01 pP 1 2 a.wav", "?01 pP 1 2 a.wav"},
      {"#EXWAV01 px 1 2 a.wav", "?01 px 1 2 a.wav"},
      {"#EXWAV01 p 10", "?01 p 10"},
      {"#EXWAV01 p10 a.wav", "?01 p10 a.wav"},
      {"#EXWAV01 p", "?01 p"},
      {"#EXBMP01 255 , 0,0 ,0 pic.bmp", "#EXBMP01 255,0,0,0 pic.bmp"},
      {"#EXBMP01 256,0,0,0 pic.bmp", "?01 256,0,0,0 pic.bmp"},
      {"#EXBMP01 -1,0,0,0 pic.bmp", "?01 -1,0,0,0 pic.bmp"},
      {"#EXBMP01 1,2,3 pic.bmp", "?01 1,2,3 pic.bmp"},
      {"#ARGB01 128,255,255,255 trailing words", "#ARGB01 128,255,255,255"},
      {"#BGA01 02 10 20 30 40 5 6", "#BGA01 02 10 20 30 40 5 6"},
      {"#@BGA01 02 10 20 30 40 5 6", "#BGA01 02 10 20 40 60 5 6"},
      {"#@BGA01 02 2147483647 0 1 0 0 0", "#BGA01 02 2147483647 0 -2147483648 0 0 0"},
      {"#BGA01 02 10 20 30 40 5", "?01 02 10 20 30 40 5"},
      {"#SWBGA01 10:200:11:1:255,0,0,0 01 02", "#SWBGA01 10:200:11:1:255,0,0,0 01 02"},
      {"#SWBGA01 10 : 200 : 1a : 0 : 255 , 0 , 0 , 0  01 02 ",
       "#SWBGA01 10:200:1A:0:255,0,0,0 01 02"},
      {"#SWBGA01 10:200:11:2:255,0,0,0 01", "?01 10:200:11:2:255,0,0,0 01"},
      {"#QRVN:CANVASSIZE 640 480", "#QRVN:CANVASSIZE 640 480"},
      {"#qrvn:canvassize 640 480", "#QRVN:CANVASSIZE 640 480"},  // the one keyword with a Z
      {"#QRVN:CANVASSIZE 640", "? 640"},
      {"#SONG01 x", "#TEXT01 x"},
      {"#TEXT01 x", "#TEXT01 x"},
      {"#CHANGEOPTION01 x", "#CHANGEOPTION01 x"},
      {"#OPTION x", "#OPTION x"},
  });
}

// An integer that is too long makes its line unknown, though leading zeros don't count towards its
// size. Decimals are accepted at any length and saturate instead.
TEST(EachBmsCommand, NumbersOfAnyLength) {
  // 400 digits lie well past the largest double, about 1.8e308, so such a decimal reads as inf;
  // 400 zeros after the dot fall below the smallest one and read as 0.
  const std::string many(400, '9');
  check_cases({
      {"#PLAYER " + many, "? " + many},
      {"#PLAYER 000000000000000000000000000042", "#PLAYER 42"},
      {"#BPM 1" + std::string(400, '0'), "#BPM inf"},
      {"#BPM -1" + std::string(400, '0'), "#BPM -inf"},
      {"#BPM 0." + std::string(400, '0') + "1", "#BPM 0"},
      {"#00102:" + many, "#00102:inf"},
      {"#EXBMP01 " + many + ",0,0,0 a", "?01 " + many + ",0,0,0 a"},
  });
}

TEST(EachBmsCommand, PayloadsCarryReadValues) {
  std::vector<BmsCommand> got;
  std::vector<std::string> lanes;
  ASSERT_TRUE(each_bms_command(
      "#QRVN:LANES 11 a 12 b\n#STOP01 96\n#STP001.500 1000\n#001zz:01", nullptr,
      [&](const BmsCommand& c) {
        if (const auto* l = std::get_if<BmsLanes>(&c))
          for (const auto& p : l->pairs) lanes.push_back(std::to_string(p.key.value) + std::string(p.text));
        got.push_back(c);
        return true;
      }));
  // Must be an ASSERT: the checks below index got up to 3.
  ASSERT_EQ(got.size(), 4u);
  // Lane keys are base 36 too: "11" is 1 * 36 + 1 = 37 and "12" is 38.
  EXPECT_EQ(lanes, (std::vector<std::string>{"37a", "38b"}));
  // Stops are counted in 192nds of a measure: 96 / 192 = 0.5.
  EXPECT_EQ(std::get<BmsStop>(got[1]).duration, format::Duration::Measures(0.5));
  // Measure 1 plus 500 thousandths; the 1000 checked next is in milliseconds, hence 1.0 seconds.
  EXPECT_EQ(std::get<BmsStp>(got[2]).pos, 1.5);
  EXPECT_EQ(std::get<BmsStp>(got[2]).duration, format::Duration::Seconds(1.0));
  // "zz" in base 36 is 35 * 36 + 35 = 1295, the highest two-character key.
  EXPECT_EQ(std::get<BmsData>(got[3]).chan.value, 1295);
  EXPECT_EQ(got[3].tag(), 58u);
}

TEST(EachBmsCommand, FalseFromACallableStops) {
  int commands = 0;
  // The counter rises before the comparison, so the third call returns false: that title is still
  // delivered, and the fourth title and #RANDOM2 are not reached.
  bool result = each_bms_command(
      "#TITLE a\n#TITLE b\n#TITLE c\n#TITLE d\n#RANDOM2", nullptr,
      [&](const BmsCommand&) { return ++commands < 3; });
  EXPECT_FALSE(result);
  EXPECT_EQ(commands, 3);

  commands = 0;
  int notes = 0;
  result = each_bms_command(
      "#TITLE a\n\xEF\xBC\x83TITLE b\n#TITLE c",
      [&](std::optional<std::uint32_t> line, BmsMessage) {
        ++notes;
        EXPECT_EQ(line, 2u);
        return false;
      },
      [&](const BmsCommand&) { return ++commands, true; });
  EXPECT_FALSE(result);
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(commands, 1);  // the full-width line gives no command

  // The opposite case: when no callback returns false, the reader itself returns true.
  bool ok = false;
  EXPECT_EQ(transcript("#TITLE a\n#PLAYER 1\n", &ok), "#TITLE a|#PLAYER 1");
  EXPECT_TRUE(ok);
}

// Goes through the keyword diagnostics; the full-width sharp is covered by the test above. Each
// spelling runs twice, first with a callback that refuses it, then with none.
TEST(EachBmsCommand, FalseFromDiagSuppressesTheLinesCommand) {
  for (const char* line : {"#GENLE x", "#EXBPM01 1", "#RONDAM 1", "#RANDOM1", "#IF1", "#IFEND",
                           "#END"}) {
    int notes = 0, commands = 0;
    const bool result = each_bms_command(
        std::string("#TITLE a\n\n") + line + "\n#TITLE b",
        [&](std::optional<std::uint32_t> at, BmsMessage) {
          ++notes;
          // The empty second line is counted, which puts the tested line at 3.
          EXPECT_EQ(at, 3u) << line;
          return false;
        },
        [&](const BmsCommand&) { return ++commands, true; });
    EXPECT_FALSE(result) << line;
    EXPECT_EQ(notes, 1) << line;
    EXPECT_EQ(commands, 1) << line;  // only the first title
    // Without a diagnostics callback the same lines read on.
    commands = 0;
    // A null diagnostics callback acts like one that returns true: the corrected command arrives,
    // then the title after it, making two.
    EXPECT_TRUE(each_bms_command(std::string(line) + "\n#TITLE b", nullptr,
                                 [&](const BmsCommand& c) {
                                   EXPECT_FALSE(std::holds_alternative<BmsUnknown>(c)) << line;
                                   return ++commands, true;
                                 }));
    EXPECT_EQ(commands, 2) << line;
  }
}

TEST(EachBmsCommand, OddInputsOfAnySize) {
  // One 50 MB line, a million line feeds, NUL bytes and stray continuation bytes.
  int commands = 0;
  auto count = [&](const BmsCommand&) { return ++commands, true; };
  // The trailing blank and carriage return must be trimmed even at this size, so the title's
  // length is exactly the number of a's.
  std::string big = "#TITLE " + std::string(50 << 20, 'a') + " \r";
  std::size_t length = 0;
  EXPECT_TRUE(each_bms_command(big, nullptr, [&](const BmsCommand& c) {
    length = std::get<BmsTitle>(c).text.size();
    return true;
  }));
  EXPECT_EQ(length, 50u << 20);
  EXPECT_TRUE(each_bms_command(std::string(1 << 20, '\n'), nullptr, count));
  std::string junk;
  // 7 shares no factor with 256, so every 256 steps produce each byte value once, line feeds and
  // NUL included, in a scrambled order.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i * 7 % 256);
  EXPECT_TRUE(each_bms_command(junk, nullptr, count));
  // One command with 100000 pairs, to show that the length of a lane list is not a problem.
  std::string lanes = "#QRVN:LANES";
  for (int i = 0; i < 100000; ++i) lanes += " 11 x";
  EXPECT_TRUE(each_bms_command(lanes, nullptr, count));
}

TEST(EachBmsCommand, ReadsStreams) {
  MemoryStream stream("#TITLE a\n#ARTIST b");
  std::vector<std::string> got;
  // Two outcomes are kept apart: the Result tells whether the stream could be read, and the bool
  // inside it whether the callbacks let reading run to the end.
  const util::Result<bool> read = each_bms_command(stream, nullptr, [&](const BmsCommand& c) {
    got.push_back(c.to_str());
    return true;
  });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(*read);
  EXPECT_EQ(got, (std::vector<std::string>{"#TITLE a", "#ARTIST b"}));
  // The last line has no line feed, yet its command is delivered and the stream is used up.
  EXPECT_TRUE(stream.eof());
}

} // namespace

/*
 * Checks how SDL events, input names and environment variables become Input values and key maps,
 * and when a lane counts as active in a key specification. Most tests walk a table of cases.
 * Inputs and bindings are rendered as short texts, so a whole key map can be compared as one set
 * of lines and a failure can be read directly. The key map tests get their variables from an
 * in-memory lookup; the last test alone changes the real environment. Tests that need SDL key
 * names or the event queue run under a fixture that starts video.
 */
#include "engine/input.hpp"

#include <SDL.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using engine::Input;
using engine::InputState;
using engine::VirtualInput;

// SDL 1.2 names its keys only once video has started; before that every key is
// "unknown key" and no key name would parse.
class WithVideo : public ::testing::Test {
protected:
  // Runs once per suite, not once per test. The three suites below are aliases of this class, but
  // gtest tells suites apart by name, so video is started and shut down again for each of them.
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
  static void TearDownTestSuite() { SDL_Quit(); }
};

// The number after "axis" or "button" is the stored value, in the same form that the expected
// texts below use. The "?" is reached only for a kind outside the enumerators handled here.
std::string text(const Input& input) {
  switch (input.kind) {
  case Input::Kind::KeyInput:
    return std::string{"key "} + SDL_GetKeyName(static_cast<SDLKey>(input.value));
  case Input::Kind::JoyAxisInput:
    return "axis " + std::to_string(input.value);
  case Input::Kind::JoyButtonInput:
    return "button " + std::to_string(input.value);
  case Input::Kind::QuitInput:
    return "quit";
  }
  return "?";
}

// A lane is printed as its bare number, so a binding reads "key z=1" and a speed binding "key
// f3=down".
std::string text(const VirtualInput& input) {
  switch (input.kind) {
  case VirtualInput::Kind::LaneInput:
    return std::to_string(input.lane.value);
  case VirtualInput::Kind::SpeedDownInput:
    return "down";
  case VirtualInput::Kind::SpeedUpInput:
    return "up";
  }
  return "?";
}

// "key z=1", "axis 3=6", "key f3=down": one line per binding, sorted.
std::set<std::string> bindings(const engine::KeyMap& map) {
  std::set<std::string> out;
  // The input is part of the line, so two inputs bound to the same lane stay two entries. The set
  // also makes the comparison independent of the map's own order.
  for (const auto& [input, vinput] : map) out.insert(text(input) + "=" + text(vinput));
  return out;
}

// Uses EXPECT because ASSERT returns without a value and so works only in functions returning
// void. A rejected preset is recorded as a failure, and the test goes on with an empty KeySpec.
engine::KeySpec model(const char* preset) {
  auto spec = engine::key_spec(format::bms::Bms{}, preset, std::nullopt, std::nullopt);
  EXPECT_TRUE(spec) << preset;
  return spec ? *spec : engine::KeySpec{};
}

// The closure owns the variables, so the lookup stays usable after the argument is gone. An absent
// name gives none while a variable set to "" gives an empty string; the table relies on that
// difference.
engine::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map compares std::string keys, so the view has to be copied into one before the search.
    auto it = vars.find(std::string{name});
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

using FromEventTest = WithVideo;

// Sends events through SDL's own queue before converting them, so from_event sees what a real poll
// delivers.
TEST_F(FromEventTest, ThroughTheQueue) {
  auto key = [](Uint8 type, SDLKey sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    // Derived from the type, so that the two fields that tell press from release cannot disagree.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
  };
  auto axis = [](Uint8 which, Uint8 n, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    // SDL_Event is a union whose members all begin with the type. Assigning the whole struct
    // overwrites that byte, so the type is repeated here.
    e.jaxis = {SDL_JOYAXISMOTION, which, n, value};
    return e;
  };
  auto button = [](Uint8 type, Uint8 n) {
    SDL_Event e{};
    e.type = type;
    e.jbutton = {type, 0, n, Uint8(type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED)};
    return e;
  };
  auto plain = [](Uint8 type) {
    SDL_Event e{};
    e.type = type;
    return e;
  };
  struct Case {
    SDL_Event event;
    // None means that the event is no input at all, as for mouse motion and user events.
    std::optional<std::pair<Input, InputState>> expected;
  };
  using P = std::pair<Input, InputState>;
  // The axis rows sit on both sides of the threshold: 3200 and -3200 are still neutral, 3201 and
  // -3201 are not. The row from device 1 expects plain axis 2, so the device number does not enter
  // the result. Escape gives a positive quit on release as well as on press, unlike other keys,
  // whose release is neutral.
  const Case cases[] = {
      {key(SDL_KEYDOWN, SDLK_z), P{Input::key(SDLK_z), InputState::Positive}},
      {key(SDL_KEYUP, SDLK_z), P{Input::key(SDLK_z), InputState::Neutral}},
      {key(SDL_KEYDOWN, SDLK_LSHIFT), P{Input::key(SDLK_LSHIFT), InputState::Positive}},
      {key(SDL_KEYDOWN, SDLK_ESCAPE), P{Input::quit(), InputState::Positive}},
      {key(SDL_KEYUP, SDLK_ESCAPE), P{Input::quit(), InputState::Positive}},
      {axis(0, 3, 3200), P{Input::axis(3), InputState::Neutral}},
      {axis(0, 3, 3201), P{Input::axis(3), InputState::Positive}},
      {axis(0, 3, 32767), P{Input::axis(3), InputState::Positive}},
      {axis(0, 2, -3200), P{Input::axis(2), InputState::Neutral}},
      {axis(1, 2, -3201), P{Input::axis(2), InputState::Negative}},
      {axis(0, 2, -32768), P{Input::axis(2), InputState::Negative}},
      {axis(0, 2, 0), P{Input::axis(2), InputState::Neutral}},
      {button(SDL_JOYBUTTONDOWN, 7), P{Input::button(7), InputState::Positive}},
      {button(SDL_JOYBUTTONUP, 7), P{Input::button(7), InputState::Neutral}},
      {plain(SDL_QUIT), P{Input::quit(), InputState::Positive}},
      {plain(SDL_MOUSEMOTION), std::nullopt},
      {plain(SDL_USEREVENT), std::nullopt},
  };

  SDL_Event drained;
  // Events that SDL queued by itself, for instance while starting video, would otherwise be polled
  // ahead of the first pushed one.
  while (SDL_PollEvent(&drained)) {
  }
  for (const Case& c : cases) {
    // SDL_PushEvent takes a pointer to a non-const event, and the table is const.
    SDL_Event pushed = c.event;
    ASSERT_EQ(SDL_PushEvent(&pushed), 0) << SDL_GetError();
    SDL_Event polled{};
    ASSERT_EQ(SDL_PollEvent(&polled), 1);
    // SDL may add an event of its own at any poll. Stopping here keeps such an event from being
    // judged against this case's expectation.
    ASSERT_EQ(polled.type, c.event.type);
    const auto got = engine::from_event(polled);
    SCOPED_TRACE(testing::Message() << "event type " << int(c.event.type) << " got "
                                    << (got ? text(got->first) + " " + std::to_string(int(got->second)) : "none"));
    EXPECT_EQ(got, c.expected);
  }
}

using InputNameTest = WithVideo;

// The lookup ignores case but not spacing: "leftshift" and " z" find nothing. Trimming is left to
// parse_input, which accepts a padded "z" in the next test.
TEST_F(InputNameTest, KeyNamesIgnoreAsciiCase) {
  const std::pair<const char*, std::optional<unsigned>> cases[] = {
      {"left shift", SDLK_LSHIFT}, {"LEFT SHIFT", SDLK_LSHIFT}, {"Right Alt", SDLK_RALT},
      {"z", SDLK_z},               {"Z", SDLK_z},               {"f3", SDLK_F3},
      {",", SDLK_COMMA},           {"/", SDLK_SLASH},           {"escape", SDLK_ESCAPE},
      {"leftshift", std::nullopt}, {" z", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(engine::sdl_key_from_name(name), code) << name;
}

TEST_F(InputNameTest, ParseInput) {
  // The words "button" and "axis" must be lower case and be followed by whitespace and a number,
  // while key names may have any ASCII case. Text behind the digits is ignored, so "button 3x" is
  // button 3. 4294967295 is the largest 32-bit value, and one more is refused instead of wrapping
  // to 0. The padding around "z" includes U+3000, which takes the Unicode whitespace set to trim.
  const std::pair<const char*, std::optional<Input>> cases[] = {
      {"button  12", Input::button(12)},
      {"button\t7", Input::button(7)},
      {"button 3x", Input::button(3)},
      {"button 4294967295", Input::button(4294967295u)},
      {"axis 3", Input::axis(3)},
      {"  axis 0 ", Input::axis(0)},
      {"LEFT SHIFT", Input::key(SDLK_LSHIFT)},
      {" \u3000z\t", Input::key(SDLK_z)},
      {"button12", std::nullopt},
      {"Button 12", std::nullopt},
      {"axis", std::nullopt},
      {"axis x", std::nullopt},
      {"button 4294967296", std::nullopt},
      {"button -1", std::nullopt},
      {"", std::nullopt},
      {"%", std::nullopt},
  };
  for (const auto& [name, input] : cases) {
    const auto got = engine::parse_input(name);
    EXPECT_EQ(got, input) << "'" << name << "' gave " << (got ? text(*got) : "none");
  }
}

// In the "7" preset lane 1 is a white key and lane 6 the scratch. Asking for either with its own
// kind succeeds; lane 1 with another kind fails, and so does lane 7 as a foot pedal, which this
// preset lacks.
TEST(ActiveInKeySpec, LaneKindMustMatch) {
  const engine::KeySpec seven = model("7");
  using engine::KeyKind;
  const auto lane = [](unsigned l) { return VirtualInput::lane_input(format::Lane{l}); };
  EXPECT_TRUE(engine::active_in_key_spec(lane(1), KeyKind::WhiteKey, seven));
  EXPECT_TRUE(engine::active_in_key_spec(lane(6), KeyKind::Scratch, seven));
  EXPECT_FALSE(engine::active_in_key_spec(lane(1), KeyKind::BlackKey, seven));
  EXPECT_FALSE(engine::active_in_key_spec(lane(1), KeyKind::Button1, seven));
  EXPECT_FALSE(engine::active_in_key_spec(lane(7), KeyKind::FootPedal, seven));
  // The speed inputs belong to no lane, so neither the kind nor the specification matters: the
  // second check passes even with an empty KeySpec.
  EXPECT_TRUE(engine::active_in_key_spec(VirtualInput::speed_down(), KeyKind::Button5, seven));
  EXPECT_TRUE(engine::active_in_key_spec(VirtualInput::speed_up(), KeyKind::WhiteKey, engine::KeySpec{}));
}

using ReadKeymapTest = WithVideo;

// Eight lanes with one key and one controller input apiece, plus the two speed keys. The lines
// must match what bindings() prints, including SDL's lower-case key names. They are written out as
// literals because this set is built before video has started.
const std::set<std::string> DEFAULT_7 = {
    "key left shift=6", "axis 3=6",   "key z=1", "button 3=1", "key s=2",  "button 6=2",
    "key x=3",          "button 2=3", "key d=4", "button 7=4", "key c=5",  "button 1=5",
    "key f=8",          "button 4=8", "key v=9", "axis 2=9",   "key f3=down", "key f4=up",
};

TEST_F(ReadKeymapTest, Table) {
  struct Case {
    const char* name;
    const char* preset;
    std::map<std::string, std::string> env;
    std::string error;                // the whole message, or empty for a map
    std::set<std::string> expected;   // the whole map
  };
  // Takes the base by value, so DEFAULT_7 stays as it is for the other cases. A dropped line must
  // really be in the base, which reports an outdated entry by its own text.
  auto with = [](std::set<std::string> base, std::initializer_list<const char*> drop,
                 std::initializer_list<const char*> add) {
    for (const char* d : drop) EXPECT_EQ(base.erase(d), 1u) << d;
    base.insert(add.begin(), add.end());
    return base;
  };
  // A case adds the variable's name, a colon with a space, and the rejected name exactly as it was
  // split out. For an empty segment the message therefore ends right after that space.
  const std::string unknown = "Unknown key name in the environment variable ";

  // In a row variable "|" separates entries and "%" separates alternatives for one entry.
  // "q%button 9|w" binds q and button 9 to lane 6 and w to lane 1; the row's other lanes then have
  // no binding at all, since the default row is replaced as a whole. An input has one binding, so
  // with "z|f4" as speed keys z moves from lane 1 to speed down. Per-lane variables instead add to
  // the rows, take their whole value as one name, and win when both bind the same input.
  const Case cases[] = {
      {"defaults for 7", "7", {}, "", DEFAULT_7},
      {"defaults for 7 with pedal", "7/fp", {}, "", with(DEFAULT_7, {}, {"key left alt=7"})},
      {"defaults for 9: the nine-button row only",
       "9",
       {},
       "",
       {"key z=1", "key s=2", "key x=3", "key d=4", "key c=5", "key f=38", "key v=39", "key g=40", "key b=41",
        "key f3=down", "key f4=up"}},
      {"defaults for 14: both rows",
       "14",
       {},
       "",
       with(DEFAULT_7, {},
            {"key m=37", "key k=38", "key ,=39", "key l=40", "key .=41", "key ;=44", "key /=45",
             "key right shift=42"})},
      {"the variable replaces the default",
       "7",
       {{"QRVN_SPEED_KEYS", "f5|f6"}},
       "",
       with(DEFAULT_7, {"key f3=down", "key f4=up"}, {"key f5=down", "key f6=up"})},
      {"legacy variable when the new one is unset",
       "7",
       {{"TALMERINE_SPEED_KEYS", "f7|f8"}},
       "",
       with(DEFAULT_7, {"key f3=down", "key f4=up"}, {"key f7=down", "key f8=up"})},
      {"the new variable wins over the legacy one",
       "7",
       {{"QRVN_SPEED_KEYS", "f5|f6"}, {"TALMERINE_SPEED_KEYS", "bogus"}},
       "",
       with(DEFAULT_7, {"key f3=down", "key f4=up"}, {"key f5=down", "key f6=up"})},
      {"a later row replaces an earlier binding",
       "7",
       {{"QRVN_SPEED_KEYS", "z|f4"}},
       "",
       with(DEFAULT_7, {"key z=1", "key f3=down"}, {"key z=down"})},
      {"extra segments are ignored, not even read",
       "7",
       {{"QRVN_SPEED_KEYS", "f5|f6|bogus|"}},
       "",
       with(DEFAULT_7, {"key f3=down", "key f4=up"}, {"key f5=down", "key f6=up"})},
      {"missing segments leave entries unbound",
       "7",
       {{"QRVN_1P_KEYS", "q%button 9|w"}},
       "",
       {"key q=6", "button 9=6", "key w=1", "key f3=down", "key f4=up"}},
      {"an inactive entry still has its names checked",
       "7",
       {{"QRVN_PMS_KEYS", "z|nokey"}},
       unknown + "QRVN_PMS_KEYS: nokey",
       {}},
      {"empty segment", "7", {{"QRVN_1P_KEYS", "z||x"}}, unknown + "QRVN_1P_KEYS: ", {}},
      {"empty value is set, not unset", "7", {{"QRVN_2P_KEYS", ""}}, unknown + "QRVN_2P_KEYS: ", {}},
      {"the alternative exactly as split out",
       "7",
       {{"QRVN_SPEED_KEYS", "f3% no key |f4"}},
       unknown + "QRVN_SPEED_KEYS:  no key ",
       {}},
      {"legacy value, new name in the message",
       "7",
       {{"TALMERINE_1P_KEYS", "left shift|zz"}},
       unknown + "QRVN_1P_KEYS: zz",
       {}},
      {"per-lane variable binds in addition",
       "7",
       {{"QRVN_11a_KEY", "q"}},
       "",
       with(DEFAULT_7, {}, {"key q=1"})},
      {"per-lane variable takes the whole value",
       "7",
       {{"QRVN_19a_KEY", " button 11 "}},
       "",
       with(DEFAULT_7, {}, {"button 11=9"})},
      {"per-lane legacy variable",
       "7",
       {{"TALMERINE_16s_KEY", "tab"}},
       "",
       with(DEFAULT_7, {}, {"key tab=6"})},
      {"per-lane: the new variable wins",
       "7",
       {{"QRVN_16s_KEY", "tab"}, {"TALMERINE_16s_KEY", "bogus"}},
       "",
       with(DEFAULT_7, {}, {"key tab=6"})},
      {"per-lane replaces a row's binding",
       "7",
       {{"QRVN_12b_KEY", "z"}},
       "",
       with(DEFAULT_7, {"key z=1"}, {"key z=2"})},
      {"per-lane on the right side",
       "14",
       {{"QRVN_21a_KEY", "q"}},
       "",
       with(DEFAULT_7, {},
            {"key m=37", "key k=38", "key ,=39", "key l=40", "key .=41", "key ;=44", "key /=45",
             "key right shift=42", "key q=37"})},
      {"per-lane variable of another kind is not read",
       "7",
       {{"QRVN_11b_KEY", "bogus"}, {"QRVN_17p_KEY", "bogus"}},
       "",
       DEFAULT_7},
      {"per-lane: no row syntax", "7", {{"QRVN_11a_KEY", "q|w"}}, unknown + "QRVN_11a_KEY: q|w", {}},
      {"per-lane legacy value, new name in the message",
       "7",
       {{"TALMERINE_15a_KEY", "bogus"}},
       unknown + "QRVN_15a_KEY: bogus",
       {}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, since all cases share the same assertion lines.
    SCOPED_TRACE(c.name);
    const auto got = engine::read_keymap(model(c.preset), env_of(c.env));
    if (!c.error.empty()) {
      // Comes before error() is read, so the message is taken only from a failed result. A failed
      // ASSERT leaves the test and skips the remaining cases, whereas a failed EXPECT lets the
      // table go on.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    } else {
      // The streamed error() is evaluated only when the assertion fails, that is, when there is an
      // error to print.
      ASSERT_TRUE(got) << got.error();
      // Compares the complete map, so a surplus binding fails the case just as a missing one does.
      EXPECT_EQ(bindings(*got), c.expected);
    }
  }
}

// Values must come back untouched, with outer spaces and "%" intact, because splitting and
// trimming happen later. A variable set to "" must also differ from an unset one, the distinction
// read_keymap depends on when it chooses between a value and the defaults.
TEST(ProcessEnv, ReadsTheEnvironment) {
  const char* name = "QRVN_INPUT_TEST_VARIABLE";
  // The last argument, 1, makes setenv replace an existing value; the second call below needs that
  // to turn the text into "".
  ASSERT_EQ(setenv(name, " left shift%axis 3 ", 1), 0);
  EXPECT_EQ(engine::process_env(name), " left shift%axis 3 ");
  ASSERT_EQ(setenv(name, "", 1), 0);
  EXPECT_EQ(engine::process_env(name), "");
  // Sets up the unset case and also removes the variable from the process again.
  ASSERT_EQ(unsetenv(name), 0);
  EXPECT_EQ(engine::process_env(name), std::nullopt);
}

} // namespace

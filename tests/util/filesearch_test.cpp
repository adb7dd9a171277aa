/*
 * Checks how util::resolve_relative_path finds a chart's file name among the real entries of a
 * directory. The fixture builds a small tree for each test, and most tests then run a table of
 * requested paths against the expected entries. An exact name, compared without case, comes first,
 * then an entry with the same stem and a listed extension, then one with the same stem and some
 * other extension. Where several entries rank alike, the directory's own listing order decides, so
 * those tests read that order back instead of assuming one. The trees need a file system that
 * tells upper from lower case.
 */
#include "util/filesearch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Written in upper case with the dot, because entries of the list are matched only in that form.
constexpr std::array<std::string_view, 3> SOUND_EXTS = {".WAV", ".OGG", ".MP3"};

// The process id and the test's name go into the directory name, so test processes running side by
// side don't share a tree.
class FileSearch : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("qv-filesearch-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(base_);
    fs::create_directories(base_ / "song");
    // The base lies one level down, so "../song/..." names a real path and the parent can be used
    // for a wrongly cased base. TearDown has to remove the parent for the same reason.
    base_ /= "song";
  }
  void TearDown() override { fs::remove_all(base_.parent_path()); }

  void file(const fs::path& rel) {
    fs::create_directories((base_ / rel).parent_path());
    std::ofstream(base_ / rel) << "x";
  }
  void dir(const fs::path& rel) { fs::create_directories(base_ / rel); }

  // The entry names of a directory in the order the listing gives them.
  std::vector<std::string> listing(const fs::path& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base_ / rel)) names.push_back(e.path().filename());
    return names;
  }

  // Of `names`, the one the listing of the base gives first.
  std::string first_listed(std::initializer_list<std::string_view> names) const {
    // The listing is the outer loop, so its order picks the winner and the order of `names` has no
    // effect. The result is empty if none is present.
    for (const std::string& entry : listing("."))
      for (std::string_view name : names)
        if (entry == name) return entry;
    return {};
  }

  std::optional<fs::path> resolve(std::string_view path,
                                  std::span<const std::string_view> exts = SOUND_EXTS) const {
    return util::resolve_relative_path(base_, path, exts);
  }

  struct ResolveCase {
    std::string_view path;
    std::optional<fs::path> want;  // relative to the base; none: not found
  };
  // ASSERT_TRUE leaves only this helper: a missing result skips the remaining cases, but the
  // calling test goes on.
  void expect_resolutions(std::span<const ResolveCase> cases) const {
    for (const auto& c : cases) {
      auto got = resolve(c.path);
      if (c.want) {
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(*got, base_ / *c.want) << c.path;
      } else {
        // The message is evaluated only on failure, when `got` holds a value.
        EXPECT_FALSE(got) << c.path << " gave " << *got;
      }
    }
  }

  fs::path base_;
};

TEST_F(FileSearch, MatchesEveryComponentWithoutRegardToCase) {
  file("sound/kick.wav");
  file("Img/Deep/BG.bmp");
  file("caf\xc3\xa9.wav");
  file("zone/buzz.wav");
  // Both slashes separate components and empty components are dropped, so "//\\/" has nothing left
  // to look up. The paths with "." and ".." would lead to a real file, yet must find nothing.
  const ResolveCase cases[] = {
      {"Sound\\Kick.WAV", "sound/kick.wav"},
      {"sound/kick.wav", "sound/kick.wav"},
      {"sound//kick.wav", "sound/kick.wav"},
      {"/sound/kick.wav", "sound/kick.wav"},
      {"\\sound\\kick.wav\\", "sound/kick.wav"},
      {"SOUND/KICK.WAV", "sound/kick.wav"},
      {"img/deep/bg.BMP", "Img/Deep/BG.bmp"},
      {"ZONE/BUZZ.WAV", "zone/buzz.wav"}, // the last letter too
      {"sound", "sound"}, // the last entry may be a directory
      {"", std::nullopt},
      {"//\\/", std::nullopt},
      {"sound/snare.wav", std::nullopt},
      {"music/kick.wav", std::nullopt},
      {"../song/sound/kick.wav", std::nullopt},
      {"sound/../sound/kick.wav", std::nullopt},
      {"./sound/kick.wav", std::nullopt},
      {"sound/kick.wav/x", std::nullopt}, // a file where a directory is needed
      {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav"},
      {"CAF\xc3\xa9.WAV", "caf\xc3\xa9.wav"},
      {"caf\xc3\x89.wav", std::nullopt}, // only a to z change case
  };
  expect_resolutions(cases);
}

TEST_F(FileSearch, RequestedExtensionInTheListAllowsAnyExtension) {
  file("KICK.OGG");
  file("snare.wav");
  file("hat.flac");
  file("tom");
  file("crash.txt");
  file("ride.mp3.bak");
  // The stem ends at the last dot: "ride.mp3.wav" has the stem "ride.mp3" and so finds
  // "ride.mp3.bak", while "ride.wav" doesn't. "kick.flac" finds nothing because .FLAC isn't in the
  // list, but "hat.flac" is there by its exact name. An entry without an extension, such as "tom",
  // is no alternative for "tom.wav".
  const ResolveCase cases[] = {
      {"kick.wav", "KICK.OGG"},  {"kick.ogg", "KICK.OGG"},   {"kick.mp3", "KICK.OGG"},
      {"kick.flac", std::nullopt}, {"kick", std::nullopt},   {"snare.ogg", "snare.wav"},
      {"hat.flac", "hat.flac"},  {"HAT.FLAC", "hat.flac"},   {"hat.wav", "hat.flac"},
      {"tom", "tom"},            {"tom.wav", std::nullopt},  {"crash.wav", "crash.txt"},
      {"ride.mp3.wav", "ride.mp3.bak"}, {"ride.wav", std::nullopt},
  };
  expect_resolutions(cases);
}

TEST_F(FileSearch, ExtensionsMatchOnlyAsGivenInUpperCase) {
  file("kick.ogg");
  constexpr std::array<std::string_view, 1> lower = {".wav"};
  // The request's extension is compared in upper case, so ".wav" in the list never matches and
  // kick.ogg isn't considered. An empty list likewise leaves only exact names.
  EXPECT_FALSE(resolve("kick.wav", lower));
  EXPECT_FALSE(resolve("kick.wav", {}));
  EXPECT_TRUE(resolve("kick.ogg", {}));
}

// Same-stem files on every side, so that in any listing order some come before the one
// asked for.
TEST_F(FileSearch, AnExactNameWinsOverEveryAlternative) {
  for (const char* name : {"kick.ogg", "kick.wav", "kick.mp3", "kick.txt", "KICK.BMP", "kick.wav.bak", "kick"})
    file(name);
  for (int i = 0; i < 12; ++i) file("kick." + std::to_string(i));
  const ResolveCase cases[] = {
      {"kick.wav", "kick.wav"}, {"KICK.OGG", "kick.ogg"}, {"Kick.Mp3", "kick.mp3"}, {"kick.txt", "kick.txt"},
      {"kick.bmp", "KICK.BMP"}, {"kick", "kick"},         {"kick.7", "kick.7"},
  };
  expect_resolutions(cases);
}

TEST_F(FileSearch, WithoutAnExactNameTheFirstListedAlternativeWins) {
  // "snare.Wav" differs from the request only in case, so it counts as the exact name and wins
  // wherever it is listed.
  for (const char* name : {"snare.ogg", "snare.mp3", "snare.Wav", "snare.txt"}) file(name);
  auto got = resolve("snare.wav");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->filename(), "snare.Wav");
  fs::remove(base_ / "snare.Wav");
  got = resolve("snare.wav");
  ASSERT_TRUE(got);
  // snare.txt is left out of the candidates: it may be listed first, but its extension isn't in
  // the list.
  EXPECT_EQ(got->filename(), first_listed({"snare.ogg", "snare.mp3"}));
}

// Twelve stems, so that for some the listing gives the other file first: an entry under
// one of the extensions is a file the caller can read, one under any other is taken only
// when there is none of those.
TEST_F(FileSearch, AnAlternativeUnderTheExtensionsWinsOverAnyOther) {
  constexpr std::array<std::string_view, 5> image_exts = {".BMP", ".PNG", ".JPG", ".JPEG", ".GIF"};
  for (int i = 0; i < 12; ++i) {
    const std::string stem = "s" + std::to_string(i);
    // Each list matches just one of these extensions, .ogg for sounds and .PNG for images, so the
    // answer is fixed whatever the listing order: s0.wav gives s0.ogg and s0.bmp gives s0.PNG.
    for (const char* ext : {".txt", ".ogg", ".bak", ".PNG", ".db"}) file(stem + ext);
  }
  for (int i = 0; i < 12; ++i) {
    const std::string stem = "s" + std::to_string(i);
    auto sound = resolve(stem + ".wav");
    ASSERT_TRUE(sound) << stem;
    EXPECT_EQ(sound->filename(), stem + ".ogg");
    auto image = resolve(stem + ".bmp", image_exts);
    ASSERT_TRUE(image) << stem;
    EXPECT_EQ(image->filename(), stem + ".PNG");
  }
  file("alone.txt");
  auto fallback = resolve("alone.wav");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->filename(), "alone.txt");
}

// Two entries that differ only in case both have the requested name: the first listed.
TEST_F(FileSearch, OfNamesDifferingInCaseTheFirstListedWins) {
  file("hat.ogg");
  file("hat.wav");
  file("HAT.WAV");
  auto got = resolve("Hat.Wav");
  ASSERT_TRUE(got);
  // hat.ogg isn't a candidate even if listed first, since a match of the whole name ranks above
  // one of the stem.
  EXPECT_EQ(got->filename(), first_listed({"hat.wav", "HAT.WAV"}));
}

TEST_F(FileSearch, DirectoryComponentTakesTheFirstListedEntryEvenAFile) {
  file("SOUND");
  file("Sound/kick.wav");
  auto names = listing(".");
  // The base holds just these two entries. If the file comes first the search fails, because it
  // doesn't go back to try the directory.
  bool file_first = names.front() == "SOUND";
  auto got = resolve("sound/kick.wav");
  if (file_first) {
    EXPECT_FALSE(got);
  } else {
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, base_ / "Sound/kick.wav");
  }
  // fs::remove refuses a directory that isn't empty, so the file goes first. With only the file
  // SOUND left, the result no longer depends on the order.
  fs::remove(base_ / "Sound/kick.wav");
  fs::remove(base_ / "Sound");
  EXPECT_FALSE(resolve("sound/kick.wav"));
}

TEST_F(FileSearch, BaseDirectoryIsTakenAsGiven) {
  file("kick.wav");
  const std::array<std::string_view, 0> none{};
  EXPECT_FALSE(util::resolve_relative_path(base_ / "missing", "kick.wav", none));
  EXPECT_FALSE(util::resolve_relative_path(base_ / "kick.wav", "kick.wav", none));
  // Only the relative path is matched without case; "SONG" doesn't stand for the existing "song".
  auto upper = base_.parent_path() / "SONG";
  EXPECT_FALSE(util::resolve_relative_path(upper, "kick.wav", none));
}

} // namespace

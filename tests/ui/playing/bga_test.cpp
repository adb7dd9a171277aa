#include "ui/playing/bga.hpp"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen.hpp"

namespace {

using format::BGALayer;
using format::ImageRef;
using ui::playing::BGAState;

// movie.mpg: one second at 24 frames per second, a yellow box (0xf0e020) 64 by 128 at
// y 64 gliding from x 0 to 192 over blue (0x3060c0).
const std::string movie_path = QV_TEST_DATA "/ext/movie.mpg";

// The key is the index into imgres, so ref(1) on a layer shows what the test stored in imgres[1].
constexpr ImageRef ref(int key) { return ImageRef{{key}}; }

// Each test gets a new fixture and so its own image slots, while the screen comes from the test
// support and is borrowed.
class BGATest : public ::testing::Test {
protected:
  void SetUp() override {
    screen = testsupport::test_screen();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the screen
    // without checking it.
    ASSERT_NE(screen, nullptr);
    // Slots that a test does not fill stay empty resources; the layer references used by the tests
    // must lie below this size.
    imgres.resize(1296);
  }

  // A 256 by 256 still of one colour; with alpha, its right half is transparent.
  static engine::ImageResource still(std::uint32_t rgb, bool alpha = false) {
    auto made = util::PreparedSurface::create(engine::BGAW, engine::BGAH, alpha);
    EXPECT_TRUE(made.ok()) << made.error();
    // Shared ownership lets a test reach the same surface again through imgres and repaint it
    // after the render state was built.
    auto surface = std::make_shared<util::PreparedSurface>(std::move(*made));
    paint(surface->surface(), rgb);
    if (alpha) {
      SDL_Surface& s = surface->surface();
      SDL_Rect right{128, 0, 128, 256};
      // SDL_FillRect overwrites pixels without blending, so columns 128 to 255 really become
      // transparent; a blended fill with alpha 0 would leave the colour standing.
      SDL_FillRect(&s, &right, SDL_MapRGBA(s.format, 0, 0, 0, 0));
    }
    return engine::Image{surface};
  }

  // Takes the colour as 0xRRGGBB and splits it by shifts: 0xFF8000 gives 255, 128 and 0. The alpha
  // of 255 has no effect on a surface without an alpha channel.
  static void paint(SDL_Surface& s, std::uint32_t rgb) {
    SDL_FillRect(&s, nullptr, SDL_MapRGBA(s.format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255));
  }

  // The movie as resource loading sets it up: video on, looping, not started.
  static engine::ImageResource movie(bool loop = true) {
    auto opened = ext::MPEG::from_path(movie_path);
    EXPECT_TRUE(opened.ok()) << opened.error();
    auto made = util::PreparedSurface::create(engine::BGAW, engine::BGAH, false);
    EXPECT_TRUE(made.ok()) << made.error();
    auto surface = std::make_shared<util::PreparedSurface>(std::move(*made));
    auto mpeg = std::make_shared<ext::MPEG>(std::move(*opened));
    mpeg->enable_video(true);
    mpeg->set_loop(loop);
    // The movie draws into the very surface that the returned resource holds, which is how decoded
    // pictures reach the render state. The resource owns both, so the surface lives as long as the
    // resource does.
    mpeg->set_display(surface->get());
    return engine::Movie{surface, mpeg};
  }

  // Reads imgres as it is at this moment, so a test has to store its poor image in slot 0 before
  // calling this.
  ui::playing::BGARenderState make_state() {
    auto made = ui::playing::BGARenderState::create(imgres);
    EXPECT_TRUE(made.ok()) << made.error();
    return std::move(*made);
  }

  // One frame with the given layers at (x, y).
  testsupport::Frame frame(const ui::playing::BGARenderState& bga, std::initializer_list<BGALayer> layers,
                           float x = 0, float y = 0, const std::string& name = "") {
    // The order matters: the frame is captured after rendering but before the swap, since the back
    // buffer's contents are not defined once it has been swapped.
    screen->clear();
    bga.render(*screen, layers, x, y);
    testsupport::Frame f = testsupport::capture(*screen, name);
    screen->swap_buffers();
    return f;
  }

  // The x where the movie's yellow box begins on row y 128 of the frame, or -1.
  static int box_edge(const testsupport::Frame& f, int left = 0) {
    // The box has red 0xF0 and the ground red 0x30, so a limit of 160 tells them apart with room
    // for compression errors. Row 128 crosses the box, which covers rows 64 to 191.
    for (int x = 0; x < 256; ++x)
      if (((f.at(static_cast<std::size_t>(left + x), 128) >> 16) & 0xFF) > 160) return x;
    return -1;
  }

  static std::string movie_row(const engine::ImageResource& res) {
    const auto& m = std::get<engine::Movie>(res.value);
    // Held while the row is copied, so the movie cannot replace the picture halfway through.
    auto lock = m.movie->lock_display();
    const SDL_Surface& s = m.surface->surface();
    // Rows are pitch bytes apart, which may be more than the 256 pixels of 3 bytes that are
    // copied. Returning a string gives the tests a plain value to compare later.
    return std::string(static_cast<const char*>(s.pixels) + 128 * s.pitch, 256 * 3);
  }

  // Runs update and render once per frame until `done(frame)` holds or `ms` pass.
  template <class Done>
  bool play_until(ui::playing::BGARenderState& bga, const BGAState& layers, Uint32 ms, Done&& done) {
    // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps during the
    // wait.
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < ms) {
      bga.update(layers, imgres);
      if (done(frame(bga, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3}))) return true;
      // A movie picture lasts about 42 ms, so a pause of 10 ms looks at every picture several
      // times without keeping the processor busy.
      SDL_Delay(10);
    }
    return false;
  }

  ui::Screen* screen = nullptr;
  std::vector<engine::ImageResource> imgres;
};

// Goes through the states a slot can be in: empty, still, movie not started, movie playing, movie
// stopped. Only the playing one has new pictures to upload on every frame.
TEST_F(BGATest, ShouldAlwaysUploadOnlyAPlayingMovie) {
  engine::ImageResource playing = movie(false);
  engine::ImageResource unstarted = movie(false);
  playing.start_movie();
  EXPECT_FALSE(ui::playing::should_always_upload(engine::ImageResource{}));
  EXPECT_FALSE(ui::playing::should_always_upload(still(0xFF0000)));
  EXPECT_FALSE(ui::playing::should_always_upload(unstarted));
  EXPECT_TRUE(ui::playing::should_always_upload(playing));
  playing.stop_movie();
  EXPECT_FALSE(ui::playing::should_always_upload(playing));
}

// Slot 1 is filled as well, to show that a filled slot alone does not put an image on a layer.
TEST_F(BGATest, StartsWithOnlyThePoorImage) {
  imgres[0] = still(0xFF0000);
  imgres[1] = still(0x00FF00);
  auto bga = make_state();
  EXPECT_EQ(bga.state, (BGAState{std::nullopt, std::nullopt, std::nullopt, ref(0)}));
  // Textures exist at full size from the start, also for layers without an image.
  EXPECT_EQ(bga.textures[0].width, 256u);
  EXPECT_EQ(bga.textures[3].height, 256u);

  // The poor layer comes last in the list and covers the whole square, so both corners are red;
  // the next frame leaves it out and has to be black.
  auto all = frame(bga, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3, BGALayer::PoorBGA}, 0, 0,
                   "bga_initial_poor_image");
  EXPECT_EQ(all.at(0, 0), 0xFF0000u);
  EXPECT_EQ(all.at(255, 255), 0xFF0000u);
  auto layers = frame(bga, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3});
  EXPECT_EQ(layers.at(128, 128), 0x000000u) << "layers 1 to 3 have no image yet";
}

// The transparent half of layer 2 makes the order visible: green covers blue on the left, and blue
// shows through on the right.
TEST_F(BGATest, LayersFillTheirSquareInListOrder) {
  imgres[1] = still(0x0000FF);
  imgres[2] = still(0x00FF00, true);  // left half green, right half transparent
  auto bga = make_state();
  bga.update({ref(1), ref(2), std::nullopt, ref(0)}, imgres);

  auto at_origin = frame(bga, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3}, 0, 0, "bga_layers_1_2_at_origin");
  struct Case {
    int x, y;
    std::uint32_t want;
  };
  // Sample points sit on both sides of each edge. At (300, 172) the square ends at 300 + 255 = 555
  // and 172 + 255 = 427, so 556 and 428 must be black again.
  auto expect = [](const testsupport::Frame& f, std::initializer_list<Case> cases, const char* what) {
    for (const auto& c : cases)
      EXPECT_EQ(f.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y)), c.want)
          << what << ": pixel " << c.x << "," << c.y << " is " << std::hex
          << f.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y));
  };
  expect(at_origin,
         {{0, 0, 0x00FF00}, {127, 255, 0x00FF00}, {128, 0, 0x0000FF}, {255, 255, 0x0000FF}, {256, 0, 0}, {0, 256, 0}},
         "layer 2 over layer 1 at (0, 0)");

  auto moved = frame(bga, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3}, 300, 172, "bga_layers_1_2_at_300_172");
  expect(moved, {{300, 172, 0x00FF00}, {555, 427, 0x0000FF}, {299, 172, 0}, {300, 171, 0}, {556, 427, 0}, {555, 428, 0}},
         "at (300, 172)");

  // With layer 1 drawn last its opaque blue hides layer 2 completely, so the order of the list
  // decides and not the layer number.
  auto reversed = frame(bga, {BGALayer::Layer2, BGALayer::Layer1});
  expect(reversed, {{0, 0, 0x0000FF}, {255, 255, 0x0000FF}}, "layer 1 over layer 2");
}

TEST_F(BGATest, StillsUploadOnlyWhenTheLayerChanges) {
  imgres[1] = still(0xFF0000);
  imgres[2] = still(0x00FF00);
  auto bga = make_state();
  const std::initializer_list<BGALayer> layer1 = {BGALayer::Layer1};
  auto shown = [&] { return frame(bga, layer1).at(100, 100); };

  bga.update({ref(1), std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0xFF0000u);
  // The slot's picture changes behind the layer's back: only a change of image uploads it.
  paint(imgres[1].surface()->surface(), 0x0000FF);
  bga.update({ref(1), std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0xFF0000u) << "the same image again was uploaded";
  // Going to another image and back is a change each time, so returning to slot 1 uploads it again
  // and the blue painted earlier finally appears.
  bga.update({ref(2), std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0x00FF00u);
  bga.update({ref(1), std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0x0000FFu);
  EXPECT_EQ(bga.state, (BGAState{ref(1), std::nullopt, std::nullopt, ref(0)}));

  // Cleared, the layer keeps its texture but is not drawn.
  bga.update({std::nullopt, std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0x000000u);
  // Coming back from an empty layer has to show the image again, even though it is the same one as
  // before the layer was cleared.
  bga.update({ref(1), std::nullopt, std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(shown(), 0x0000FFu);
}

TEST_F(BGATest, LayersWithoutAnImageDrawNothing) {
  imgres[1] = still(0x3060C0);
  imgres[4] = still(0xFF0000);
  // Slot 2 stands for a file that failed to load and slot 3 for a key no #BMP names:
  // both are empty, as is slot 00 of the poor layer.
  auto bga = make_state();
  const std::initializer_list<BGALayer> all = {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3};
  auto expect_layer1 = [&](const testsupport::Frame& f, const char* what) {
    for (auto [x, y] : {std::pair{0, 0}, {128, 128}, {255, 255}})
      EXPECT_EQ(f.at(x, y), 0x3060C0u) << what << " at " << x << "," << y << ": " << std::hex << f.at(x, y);
  };
  bga.update({ref(1), std::nullopt, std::nullopt, ref(0)}, imgres);
  expect_layer1(frame(bga, {BGALayer::Layer1, BGALayer::PoorBGA}), "the empty initial poor image over layer 1");

  // Layer 2 held a picture before; its texture keeps it.
  bga.update({ref(1), ref(4), std::nullopt, ref(0)}, imgres);
  EXPECT_EQ(frame(bga, all).at(128, 128), 0xFF0000u);
  bga.update({ref(1), ref(2), ref(3), ref(0)}, imgres);
  expect_layer1(frame(bga, all, 0, 0, "bga_empty_slots_over_layer_1"), "empty slots on layers 2 and 3");
  // Back to an image, the layer shows it again.
  bga.update({ref(1), ref(4), ref(3), ref(0)}, imgres);
  EXPECT_EQ(frame(bga, all).at(128, 128), 0xFF0000u);
}

// Follows one movie through its life on layer 1: playing, replaced by a still, and back again.
TEST_F(BGATest, MoviesPlayWhileShownStopWhenGoneAndRestartWhenBack) {
  imgres[1] = still(0xFF0000);
  imgres[3] = movie();
  auto bga = make_state();
  const BGAState with_movie{ref(3), std::nullopt, std::nullopt, ref(0)};
  const BGAState with_still{ref(1), std::nullopt, std::nullopt, ref(0)};

  // Every frame shows the movie's latest picture: the box moves across the layer.
  std::set<int> edges;
  // Five different positions and one past x 100 are needed, so a single jump is not taken for
  // playing. The box moves 192 pixels a second, 8 per picture, and passes 100 after about half a
  // second; 3000 ms leave room for a slow machine.
  ASSERT_TRUE(play_until(bga, with_movie, 3000, [&](const testsupport::Frame& f) {
    const int edge = box_edge(f);
    if (edge >= 0) edges.insert(edge);
    return edges.size() >= 5 && edge > 100;
  })) << "the box reached only x " << (edges.empty() ? -1 : *edges.rbegin()) << " after " << edges.size() << " moves";
  frame(bga, {BGALayer::Layer1}, 0, 0, "bga_movie_playing_box_past_100");

  // Replaced by a still, the movie stops: its frames no longer change.
  bga.update(with_still, imgres);
  EXPECT_EQ(frame(bga, {BGALayer::Layer1}).at(100, 100), 0xFF0000u);
  const std::string stopped = movie_row(imgres[3]);
  // At 24 pictures a second, 150 ms cover more than three of them, enough for a movie still
  // running to move its box by some 28 pixels and change the row.
  SDL_Delay(150);
  bga.update(with_still, imgres);
  EXPECT_EQ(movie_row(imgres[3]), stopped) << "the movie went on decoding after it left its layer";

  // Back on the layer it starts over: the box is soon near the left edge again, long
  // before a movie resumed past x 100 could loop round (half a second).
  EXPECT_TRUE(play_until(bga, with_movie, 350, [&](const testsupport::Frame& f) {
    const int edge = box_edge(f);
    return edge >= 0 && edge < 60;
  })) << "the movie was not rewound";
}

TEST_F(BGATest, AnEndedMovieKeepsItsLastFrame) {
  imgres[3] = movie();
  auto bga = make_state();
  const BGAState with_movie{ref(3), std::nullopt, std::nullopt, ref(0)};
  // This update starts the movie and turns looping on, so switching it off has to come afterwards
  // or it would be overridden.
  bga.update(with_movie, imgres);
  // Started movies loop; one that does not runs to its end and stops.
  std::get<engine::Movie>(imgres[3].value).movie->set_loop(false);
  // Once the movie has stopped it no longer asks for uploads, which serves here as the sign that
  // it reached its end.
  ASSERT_TRUE(play_until(bga, with_movie, 4000, [&](const testsupport::Frame&) {
    return !ui::playing::should_always_upload(imgres[3]);
  })) << "the movie did not end";
  const auto last = frame(bga, {BGALayer::Layer1}, 0, 0, "bga_movie_ended_last_frame");
  EXPECT_GT(box_edge(last), 150) << "the last frame shows the box near its end";

  // Not uploaded any more: a change to its surface does not reach the screen.
  {
    const auto& m = std::get<engine::Movie>(imgres[3].value);
    // The surface belongs to the movie's output too, so it is painted under the same lock.
    auto lock = m.movie->lock_display();
    paint(m.surface->surface(), 0xFF00FF);
  }
  bga.update(with_movie, imgres);
  const auto after = frame(bga, {BGALayer::Layer1});
  // Magenta has red 0xFF: had it been uploaded, box_edge would return 0 and the pixel at (8, 8)
  // would differ.
  EXPECT_EQ(after.at(8, 8), last.at(8, 8));
  EXPECT_EQ(box_edge(after), box_edge(last));
}

// The poor image is on its layer from the beginning, so updates that repeat it bring no change and
// must not start the movie.
TEST_F(BGATest, APoorMovieStaysStillUntilThePoorLayerChanges) {
  imgres[0] = movie();
  imgres[1] = still(0xFF0000);
  auto bga = make_state();
  const BGAState initial{std::nullopt, std::nullopt, std::nullopt, ref(0)};
  const std::string unstarted = movie_row(imgres[0]);
  const Uint32 start = SDL_GetTicks();
  // 300 ms are about seven pictures, and update runs all the while, so a movie that had started
  // would not still show its first row.
  while (SDL_GetTicks() - start < 300) {
    bga.update(initial, imgres);
    frame(bga, {BGALayer::PoorBGA});
    SDL_Delay(10);
  }
  EXPECT_EQ(movie_row(imgres[0]), unstarted) << "the poor movie played before its layer changed";

  bga.update({std::nullopt, std::nullopt, std::nullopt, ref(1)}, imgres);
  EXPECT_EQ(frame(bga, {BGALayer::PoorBGA}).at(0, 0), 0xFF0000u);
  bool moved = false;
  const Uint32 again = SDL_GetTicks();
  while (!moved && SDL_GetTicks() - again < 2000) {
    bga.update(initial, imgres);
    const auto f = frame(bga, {BGALayer::PoorBGA});
    // The box begins at x 0, so finding it is not enough; past 20 it must have moved by at least
    // three pictures of 8 pixels.
    moved = box_edge(f) > 20;
    SDL_Delay(10);
  }
  EXPECT_TRUE(moved) << "back on the poor layer, the movie did not play";
}

// A layer can show a playing movie without having started it, so uploads have to depend on the
// movie's state and not just on a change of the layer's own image.
TEST_F(BGATest, APoorMovieStartedOnAnotherLayerPlaysOnThePoorLayerToo) {
  imgres[0] = movie();
  auto bga = make_state();
  // Layer 1 brings key 00 in and starts it; the poor layer, unchanged, shows it playing.
  const BGAState both{ref(0), std::nullopt, std::nullopt, ref(0)};
  bool moved = false;
  const Uint32 start = SDL_GetTicks();
  while (!moved && SDL_GetTicks() - start < 2000) {
    bga.update(both, imgres);
    // Only the poor layer is drawn, although layer 1 holds the same movie, so the movement seen
    // comes from the poor layer's texture.
    moved = box_edge(frame(bga, {BGALayer::PoorBGA})) > 20;
    SDL_Delay(10);
  }
  EXPECT_TRUE(moved) << "the poor layer kept the movie's first picture";
}

} // namespace

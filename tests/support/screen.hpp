#pragma once

// Opens the real 800 by 600 window with its GL context for a graphics test, reads the
// frame back and, when QV_SCREENSHOT_DIR is set, saves it as a PNG there.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/png.hpp"
#include "ui/screen.hpp"

namespace testsupport {

// One screen per test process (ctest runs every test in a process of its own).
inline ui::Screen* test_screen() {
  static std::unique_ptr<ui::Screen> screen = [] {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
      return std::unique_ptr<ui::Screen>();
    }
    auto made = ui::Screen::create(800, 600, false);
    if (!made) {
      std::fprintf(stderr, "screen: %s\n", made.error().c_str());
      return std::unique_ptr<ui::Screen>();
    }
    return std::make_unique<ui::Screen>(std::move(*made));
  }();
  return screen.get();
}

// The current back buffer as RGB rows from the top.
struct Frame {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t at(std::size_t x, std::size_t y) const {
    const std::uint8_t* p = &rgb[(y * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

inline Frame read_frame(const ui::Screen& screen) {
  Frame frame{screen.width, screen.height, {}};
  std::vector<std::uint8_t> rgba(frame.width * frame.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height), GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  frame.rgb.resize(frame.width * frame.height * 3);
  for (std::size_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* src = &rgba[(frame.height - 1 - y) * frame.width * 4];  // GL rows go up
    std::uint8_t* dst = &frame.rgb[y * frame.width * 3];
    for (std::size_t x = 0; x < frame.width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return frame;
}

// Writes $QV_SCREENSHOT_DIR/NAME.png when the variable is set; returns the path or "".
inline std::string save_screenshot(const Frame& frame, const std::string& name) {
  const char* dir = std::getenv("QV_SCREENSHOT_DIR");
  if (!dir || !*dir) return "";
  std::string path = std::string(dir) + "/" + name + ".png";
  return write_png(path, frame.width, frame.height, frame.rgb) ? path : "";
}

// The frame read back and, when `name` is given and screenshots are asked for, saved.
inline Frame capture(const ui::Screen& screen, const std::string& name) {
  Frame frame = read_frame(screen);
  if (!name.empty()) {
    const std::string path = save_screenshot(frame, name);
    if (!path.empty()) std::fprintf(stderr, "screenshot: %s\n", path.c_str());
  }
  return frame;
}

// A test drawing into the shared screen.
class ScreenFixture : public ::testing::Test {
protected:
  void SetUp() override {
    screen = test_screen();
    ASSERT_NE(screen, nullptr);
  }
  // Reads the frame back, saves it when screenshots are asked for, then shows it.
  Frame finish(const std::string& name) {
    Frame frame = capture(*screen, name);
    screen->swap_buffers();
    return frame;
  }
  ui::Screen* screen = nullptr;
};

} // namespace testsupport

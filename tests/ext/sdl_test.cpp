#include "ext/sdl.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
// After gtest: EGL brings Xlib, whose macros (None...) clash with its templates.
#include <EGL/egl.h>

namespace {

TEST(WmInfo, AsksForVersion1214) {
  ext::SDL_SysWMinfo info = ext::new_wm_info();
  EXPECT_EQ(info.version.major, 1);
  EXPECT_EQ(info.version.minor, 2);
  EXPECT_EQ(info.version.patch, 14);
}

TEST(WmInfo, NothingWithoutVideoThenTheX11Window) {
  ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
  EXPECT_FALSE(ext::get_wm_info().has_value());

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_NE(SDL_SetVideoMode(64, 48, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
  auto info = ext::get_wm_info();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->subsystem, ext::SYSWM_X11);
  EXPECT_EQ(info->version.patch, 14);
  ASSERT_NE(info->x11.display, nullptr);
  EXPECT_NE(info->x11.display, reinterpret_cast<void*>(~std::uintptr_t{0}));
  EXPECT_NE(info->x11.window, 0ul);
  EXPECT_NE(info->x11.window, ~0ul);
  EXPECT_NE(info->x11.wmwindow, 0ul);
  EXPECT_NE(info->x11.wmwindow, ~0ul);
  EXPECT_NE(info->x11.wmwindow, info->x11.window);

  // What the record is for: EGL draws into that window.
  EGLDisplay egl = eglGetDisplay(static_cast<EGLNativeDisplayType>(info->x11.display));
  ASSERT_NE(egl, EGL_NO_DISPLAY);
  ASSERT_TRUE(eglInitialize(egl, nullptr, nullptr));
  const EGLint attribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  ASSERT_TRUE(eglChooseConfig(egl, attribs, &config, 1, &count));
  ASSERT_EQ(count, 1);
  EGLSurface surface =
      eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(info->x11.window), nullptr);
  ASSERT_NE(surface, EGL_NO_SURFACE) << eglGetError();
  EGLint width = 0, height = 0;
  eglQuerySurface(egl, surface, EGL_WIDTH, &width);
  eglQuerySurface(egl, surface, EGL_HEIGHT, &height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  eglDestroySurface(egl, surface);
  // No eglTerminate: it unloads Mesa's driver, whose static data then reads to
  // LeakSanitizer as leaks it cannot attribute.
  SDL_Quit();
}

} // namespace

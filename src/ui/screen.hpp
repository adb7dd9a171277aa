#pragma once

// The one drawing target of a run: an SDL 1.2 window painted with OpenGL ES 2.0 through
// an EGL window surface, with the two drawing programs and the vertex buffer.

// EGL's native types without Xlib: its macros (None, Bool, Status) break ordinary code.
#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#include <EGL/egl.h>
#include <SDL.h>

#include <array>
#include <utility>

#include "util/gl.hpp"
#include "util/result.hpp"

namespace ui {

// The EGL display, window surface and context of the window. Destroying it terminates
// the display, which takes the surface and the context with it.
class GLState {
public:
  // Needs an open SDL video mode.
  static util::Result<GLState> create();

  GLState(GLState&& other) noexcept
      : egl_display(std::exchange(other.egl_display, EGL_NO_DISPLAY)),
        egl_surface(std::exchange(other.egl_surface, EGL_NO_SURFACE)),
        egl_context(std::exchange(other.egl_context, EGL_NO_CONTEXT)) {}
  GLState& operator=(GLState&& other) noexcept;
  GLState(const GLState&) = delete;
  GLState& operator=(const GLState&) = delete;
  ~GLState();

  // A failed swap is ignored: the next frame is drawn as usual.
  void swap_buffers() const { eglSwapBuffers(egl_display, egl_surface); }

  EGLDisplay egl_display;
  EGLSurface egl_surface;
  EGLContext egl_context;

private:
  GLState(EGLDisplay d, EGLSurface s, EGLContext c) : egl_display(d), egl_surface(s), egl_context(c) {}
  void terminate();
};

// The orthographic projection with the origin at the top-left corner and y going down:
// pixel (x, y) lands at clip (2x/W - 1, 1 - 2y/H). Column order.
std::array<GLfloat, 16> screen_projection(unsigned width, unsigned height);

class Screen {
public:
  // (800, 600, fullscreen) for play, (256, 256, false) in exclusive mode.
  static util::Result<Screen> create(unsigned width, unsigned height, bool fullscreen);

  // Moved to its owner, never reassigned: a run has one window and one EGL display.
  Screen(Screen&&) noexcept = default;
  Screen& operator=(Screen&&) = delete;

  static constexpr bool uses_sdl_ogl_support() { return false; }

  void swap_buffers() const { glstate.swap_buffers(); }
  void clear() const { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

  // Each call is one vertex upload and one draw, even when `f` adds nothing. The vertex
  // lists are kept from draw to draw, so drawing every frame allocates nothing once they
  // have grown to a frame's size.
  template <class F>
  void draw_shaded_prim(GLenum prim, F&& f) const {
    util::ShadedPrimBuilder builder(prim, std::move(shaded_vertices_));
    std::forward<F>(f)(builder);
    std::move(builder).draw_prim(program_for_shades, buffer);
    shaded_vertices_ = std::move(builder.vertices);
  }
  template <class F>
  void draw_shaded(F&& f) const {
    draw_shaded_prim(GL_TRIANGLES, std::forward<F>(f));
  }
  template <class F>
  void draw_textured_prim(GLenum prim, const util::Texture& texture, F&& f) const {
    util::TexturedPrimBuilder builder(prim, texture, std::move(textured_vertices_));
    std::forward<F>(f)(builder);
    std::move(builder).draw_prim(program_for_textures, buffer, texture);
    textured_vertices_ = std::move(builder.vertices);
  }
  template <class F>
  void draw_textured(const util::Texture& texture, F&& f) const {
    draw_textured_prim(GL_TRIANGLES, texture, std::forward<F>(f));
  }

  unsigned width;
  unsigned height;
  SDL_Surface* sdl_surface;  // SDL's video surface; SDL frees it
  // Declared before the GL objects so that they go before the context does.
  GLState glstate;
  util::Buffer buffer;
  util::ProgramForShades program_for_shades;
  util::ProgramForTextures program_for_textures;

private:
  mutable std::vector<util::ShadedVertex> shaded_vertices_;
  mutable std::vector<util::TexturedVertex> textured_vertices_;

  Screen(unsigned w, unsigned h, SDL_Surface* surface, GLState state, util::Buffer buf,
         util::ProgramForShades shades, util::ProgramForTextures textures)
      : width(w), height(h), sdl_surface(surface), glstate(std::move(state)), buffer(std::move(buf)),
        program_for_shades(std::move(shades)), program_for_textures(std::move(textures)) {}
};

} // namespace ui

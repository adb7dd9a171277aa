/*
 * Opens the SDL video mode, puts an EGL surface and an OpenGL ES 2.0 context on its window, and
 * loads both drawing programs with their fixed uniforms. The order matters: GLState::create reads
 * the window from SDL, so the video mode comes first, and gl calls need the current context it
 * leaves behind. When a later step fails, the GLState built so far is destroyed on return, which
 * terminates the display.
 */
#include "ui/screen.hpp"


#include <cstdio>
#include <string>

#include "ext/sdl.hpp"

namespace ui {

namespace {

// Call this directly after the failing EGL call, since eglGetError reports only the latest call
// and resets the code. The text needs at most 12 + 8 hex digits + 1 = 21 bytes.
std::string egl_error() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "EGL error 0x%x", static_cast<unsigned>(eglGetError()));
  return buf;
}

} // namespace

util::Result<GLState> GLState::create() {
  std::optional<ext::SDL_SysWMinfo> info = ext::get_wm_info();
  if (!info) return util::Err{"SDL_GetWMInfo failed"};

  // On X11 the EGL display comes from the window's X display and the surface from
  // the window itself.
  EGLDisplay display = eglGetDisplay(static_cast<EGLNativeDisplayType>(info->x11.display));
  if (display == EGL_NO_DISPLAY) return util::Err{egl_error()};
  if (!eglInitialize(display, nullptr, nullptr)) return util::Err{egl_error()};
  // From here on the display is ours to terminate, also when a later step fails.
  GLState state(display, EGL_NO_SURFACE, EGL_NO_CONTEXT);

  // The colour and depth sizes are minimums, so the chosen config may offer more.
  const EGLint config_attribs[] = {
      EGL_RED_SIZE,     8,  EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,      8,
      EGL_ALPHA_SIZE,   8,  EGL_DEPTH_SIZE,   16,             EGL_STENCIL_SIZE,   EGL_DONT_CARE,
      EGL_SAMPLE_BUFFERS, 0, EGL_NONE,
  };
  EGLConfig config = nullptr;
  EGLint nconfigs = 0;
  if (!eglChooseConfig(display, config_attribs, &config, 1, &nconfigs)) return util::Err{egl_error()};
  // eglChooseConfig also succeeds when nothing matches, and then there is no EGL error code to
  // report.
  if (nconfigs == 0) return util::Err{"no suitable EGL configs available"};

  const EGLint surface_attribs[] = {EGL_NONE};
  state.egl_surface = eglCreateWindowSurface(
      display, config, static_cast<EGLNativeWindowType>(info->x11.window), surface_attribs);
  if (state.egl_surface == EGL_NO_SURFACE) return util::Err{egl_error()};

  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  state.egl_context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (state.egl_context == EGL_NO_CONTEXT) return util::Err{egl_error()};

  // The error text is built before `state` is destroyed, so it names this failure and not the
  // outcome of eglTerminate.
  if (!eglMakeCurrent(display, state.egl_surface, state.egl_surface, state.egl_context))
    return util::Err{egl_error()};
  return state;
}

// The handles are cleared before eglTerminate, so a second call, or one on a moved-from object,
// returns at once. A failure here ends the process.
void GLState::terminate() {
  if (egl_display == EGL_NO_DISPLAY) return;
  EGLDisplay display = std::exchange(egl_display, EGL_NO_DISPLAY);
  egl_surface = EGL_NO_SURFACE;
  egl_context = EGL_NO_CONTEXT;
  if (!eglTerminate(display)) {
    std::string message = egl_error();
    util::fail_at(message.c_str(), __FILE__, __LINE__);
  }
}

GLState& GLState::operator=(GLState&& other) noexcept {
  if (this != &other) {
    terminate();
    egl_display = std::exchange(other.egl_display, EGL_NO_DISPLAY);
    egl_surface = std::exchange(other.egl_surface, EGL_NO_SURFACE);
    egl_context = std::exchange(other.egl_context, EGL_NO_CONTEXT);
  }
  return *this;
}

GLState::~GLState() { terminate(); }

// At 800x600, pixel (400, 600) becomes clip (0, -1), the middle of the bottom edge. Both sizes
// must be nonzero, as they are divisors.
std::array<GLfloat, 16> screen_projection(unsigned width, unsigned height) {
  auto w = static_cast<GLfloat>(width);
  auto h = static_cast<GLfloat>(height);
  return {
      2.0f / w, 0.0f,      0.0f,  0.0f,
      0.0f,     -2.0f / h, 0.0f,  0.0f,
      0.0f,     0.0f,      -1.0f, 0.0f,
      -1.0f,    1.0f,      -0.0f, 1.0f,
  };
}

util::Result<Screen> Screen::create(unsigned width, unsigned height, bool fullscreen) {
  Uint32 flags = fullscreen ? SDL_FULLSCREEN : (SDL_SWSURFACE | SDL_DOUBLEBUF);
  SDL_Surface* surface =
      SDL_SetVideoMode(static_cast<int>(width), static_cast<int>(height), 32, flags);
  if (!surface) return util::Err{SDL_GetError()};

  QV_TRY(glstate, GLState::create());

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

  const std::array<GLfloat, 16> projection = screen_projection(width, height);
  static constexpr std::array<GLfloat, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  QV_TRY(shades, util::ProgramForShades::create());
  QV_TRY(textures, util::ProgramForTextures::create());

  // Uniforms are stored in the program in use, so each program is bound before its own are set.
  shades.bind();
  shades.projection.set_matrix_4f(false, projection);
  shades.local_transform.set_matrix_3f(false, identity);
  textures.bind();
  textures.projection.set_matrix_4f(false, projection);
  textures.local_transform.set_matrix_3f(false, identity);
  textures.sampler.set_1i(0);

  util::Buffer buffer = util::Buffer::create();
  return Screen(width, height, surface, std::move(glstate), std::move(buffer), std::move(shades),
                std::move(textures));
}

} // namespace ui

#pragma once

// The OpenGL ES 2.0 drawing layer: shaders and the two drawing programs, textures
// made from prepared surfaces, the vertex buffer and the primitive builders. Every
// GL call here needs the screen's context current on the calling thread.

#include <GLES2/gl2.h>
#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/check.hpp"
#include "util/gfx.hpp"
#include "util/result.hpp"

namespace util {

// ---- Shaders and programs ----

enum class ShaderType : GLenum {
  VertexShader = GL_VERTEX_SHADER,
  FragmentShader = GL_FRAGMENT_SHADER,
};

// The sources of the two drawing programs, exactly as handed to the compiler after
// the version line.
extern const std::string_view COLOR_VERTEX_SHADER;
extern const std::string_view COLOR_FRAGMENT_SHADER;
extern const std::string_view TEXTURE_VERTEX_SHADER;
extern const std::string_view TEXTURE_FRAGMENT_SHADER;

struct AttribLoc {
  GLint loc;

  void enable_array() const { glEnableVertexAttribArray(static_cast<GLuint>(loc)); }
  void disable_array() const { glDisableVertexAttribArray(static_cast<GLuint>(loc)); }
  void define_pointer_f32(GLint size, bool normalized, GLsizei stride, std::size_t offset) const {
    define_pointer(GL_FLOAT, size, normalized, stride, offset);
  }
  void define_pointer_i8(GLint size, bool normalized, GLsizei stride, std::size_t offset) const {
    define_pointer(GL_BYTE, size, normalized, stride, offset);
  }
  void define_pointer_i32(GLint size, bool normalized, GLsizei stride, std::size_t offset) const {
    define_pointer(GL_INT, size, normalized, stride, offset);
  }
  void define_pointer_u8(GLint size, bool normalized, GLsizei stride, std::size_t offset) const {
    define_pointer(GL_UNSIGNED_BYTE, size, normalized, stride, offset);
  }
  friend bool operator==(AttribLoc, AttribLoc) = default;

private:
  void define_pointer(GLenum type, GLint size, bool normalized, GLsizei stride,
                      std::size_t offset) const {
    // The offset into the bound array buffer travels as a pointer, as GL defines it.
    glVertexAttribPointer(static_cast<GLuint>(loc), size, type, normalized ? GL_TRUE : GL_FALSE,
                          stride, reinterpret_cast<const void*>(offset));
  }
};

struct UniformLoc {
  GLint loc;

  void set_1f(GLfloat x) const { glUniform1f(loc, x); }
  void set_2f(GLfloat x, GLfloat y) const { glUniform2f(loc, x, y); }
  void set_3f(GLfloat x, GLfloat y, GLfloat z) const { glUniform3f(loc, x, y, z); }
  void set_4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) const { glUniform4f(loc, x, y, z, w); }
  void set_1i(GLint x) const { glUniform1i(loc, x); }
  void set_2i(GLint x, GLint y) const { glUniform2i(loc, x, y); }
  void set_3i(GLint x, GLint y, GLint z) const { glUniform3i(loc, x, y, z); }
  void set_4i(GLint x, GLint y, GLint z, GLint w) const { glUniform4i(loc, x, y, z, w); }
  // Column order; GL reads 4, 9 or 16 floats, so a shorter array is an internal error.
  void set_matrix_2f(bool transpose, std::span<const GLfloat> values) const {
    QV_ASSERT(values.size() >= 4);
    glUniformMatrix2fv(loc, 1, transpose ? GL_TRUE : GL_FALSE, values.data());
  }
  void set_matrix_3f(bool transpose, std::span<const GLfloat> values) const {
    QV_ASSERT(values.size() >= 9);
    glUniformMatrix3fv(loc, 1, transpose ? GL_TRUE : GL_FALSE, values.data());
  }
  void set_matrix_4f(bool transpose, std::span<const GLfloat> values) const {
    QV_ASSERT(values.size() >= 16);
    glUniformMatrix4fv(loc, 1, transpose ? GL_TRUE : GL_FALSE, values.data());
  }
  friend bool operator==(UniformLoc, UniformLoc) = default;
};

// Owns one GL shader object.
class Shader {
public:
  static Result<Shader> from_str(ShaderType shader_type, std::string_view source);
  static Result<Shader> from_file(ShaderType shader_type, const std::string& path);

  Shader(Shader&& other) noexcept
      : shader_type(other.shader_type), index(std::exchange(other.index, 0)) {}
  Shader& operator=(Shader&& other) noexcept;
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;
  ~Shader();

  friend bool operator==(const Shader&, const Shader&) = default;

  ShaderType shader_type;
  GLuint index;

private:
  Shader(ShaderType type, GLuint name) : shader_type(type), index(name) {}
};

// A linked program owning its two shaders. The GL program object itself outlives
// this wrapper (it goes with the context) unless linking failed.
class Program {
public:
  static Result<Program> create(Shader vertex_shader, Shader fragment_shader);

  Program(Program&&) noexcept = default;
  Program& operator=(Program&&) noexcept = default;
  friend bool operator==(const Program&, const Program&) = default;

  // "no attrib location: NAME" / "no uniform location: NAME" when GL reports -1.
  Result<AttribLoc> attrib_location(std::string_view name) const;
  Result<UniformLoc> uniform_location(std::string_view name) const;
  void bind() const { glUseProgram(index); }

  Shader vertex;
  Shader fragment;
  GLuint index;

private:
  Program(Shader v, Shader f, GLuint name) : vertex(std::move(v)), fragment(std::move(f)), index(name) {}
};

// Draws vertices that carry a colour.
struct ProgramForShades {
  static Result<ProgramForShades> create();
  void bind() const { program.bind(); }

  Program program;
  AttribLoc vertex_position;
  AttribLoc color;
  UniformLoc local_transform;
  UniformLoc projection;
};

// Draws vertices that carry texture coordinates into one 2D texture.
struct ProgramForTextures {
  static Result<ProgramForTextures> create();
  void bind() const { program.bind(); }

  Program program;
  AttribLoc vertex_position;
  AttribLoc texture_coord;
  UniformLoc local_transform;
  UniformLoc projection;
  UniformLoc sampler;
};

// ---- Surfaces ready for textures ----

// Byte order R, G, B (and A) in memory on a little-endian machine: what glTexImage2D
// takes for GL_RGB / GL_RGBA with GL_UNSIGNED_BYTE.
extern const SDL_PixelFormat RGB_PIXEL_FORMAT;
extern const SDL_PixelFormat RGBA_PIXEL_FORMAT;

bool is_surface_prepared_for_texture(const SDL_Surface& surface);
// A converted copy in one of the two layouts; colour-keyed or alpha surfaces become RGBA.
Result<OwnedSurface> prepare_surface_for_texture(SDL_Surface& surface);

namespace detail {
struct LockedImage {
  GLsizei width, height;
  GLenum format, type;
  const void* pixels;
};
LockedImage lock_prepared(SDL_Surface& surface);
} // namespace detail

// Calls f(width, height, format, type, pixels) once with the surface locked. Rows are
// passed as SDL lays them out, padding included.
template <class F>
void with_prepared_surface(SDL_Surface& surface, F&& f) {
  detail::LockedImage image = detail::lock_prepared(surface);
  std::forward<F>(f)(image.width, image.height, image.format, image.type, image.pixels);
  SDL_UnlockSurface(&surface);
}

// An SDL surface in 24-bit RGB or 32-bit RGBA byte order.
class PreparedSurface {
public:
  static Result<PreparedSurface> create(int width, int height, bool alpha);
  static Result<PreparedSurface> from_surface(SDL_Surface& surface);
  // Wraps a surface that already has one of the layouts without copying it. Otherwise
  // converts it: on success the given surface is released, on failure it stays with
  // the caller (`surface` is left untouched) and the message comes back.
  static Result<PreparedSurface> from_owned_surface(OwnedSurface&& surface);

  bool valid() const { return is_surface_prepared_for_texture(*surface_); }
  SDL_Surface& surface() const { return *surface_; }
  SDL_Surface* get() const { return surface_.get(); }

  void tex_image_2d(GLenum target, GLint level) const;
  void tex_sub_image_2d(GLenum target, GLint level, GLint xoffset, GLint yoffset) const;

private:
  explicit PreparedSurface(OwnedSurface surface) : surface_(std::move(surface)) {}
  OwnedSurface surface_;
};

// ---- Textures and buffers ----

// Owns one GL texture name and the size it was made for; later uploads of other sizes
// do not change the recorded size, from which texture coordinates are computed.
class Texture {
public:
  static Result<Texture> create(std::size_t width, std::size_t height);
  static Result<Texture> from_prepared_surface(const PreparedSurface& surface, bool repeat_x,
                                               bool repeat_y);
  static Result<Texture> from_owned_surface(OwnedSurface surface, bool repeat_x, bool repeat_y);

  Texture(Texture&& other) noexcept
      : index(std::exchange(other.index, 0)), width(other.width), height(other.height) {}
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // Leaves the texture bound on the active unit.
  void upload_surface(const PreparedSurface& surface, bool repeat_x, bool repeat_y) const;
  void bind(unsigned unit) const;

  GLuint index;
  std::size_t width;
  std::size_t height;

private:
  Texture(GLuint name, std::size_t w, std::size_t h) : index(name), width(w), height(h) {}
};

// Owns one GL buffer name: the array buffer through which vertices are uploaded.
class Buffer {
public:
  static Buffer create();

  Buffer(Buffer&& other) noexcept : index(std::exchange(other.index, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  void bind() const { glBindBuffer(GL_ARRAY_BUFFER, index); }

  GLuint index;

private:
  explicit Buffer(GLuint name) : index(name) {}
};

// ---- Primitive builders ----

// Laid out exactly as the array buffer holds them, so lists upload without conversion.
struct ShadedVertex {
  GLfloat x, y;
  std::uint8_t r, g, b, a;
};
static_assert(sizeof(ShadedVertex) == 12);

struct TexturedVertex {
  GLfloat x, y;
  GLfloat s, t;
};
static_assert(sizeof(TexturedVertex) == 16);

using RGBAQuad = std::array<std::uint8_t, 4>;

inline RGBAQuad to_quad(Color c) {
  auto [r, g, b, a] = to_rgba(c);
  return {r, g, b, a};
}

// Collects coloured vertices for one draw call. Rectangles of GL_TRIANGLES and
// GL_LINES builders become six vertices (two triangles sharing the diagonal from
// (x1, y1) to (x2, y2)); other kinds get the four corners going round.
struct ShadedPrimBuilder {
  explicit ShadedPrimBuilder(GLenum prim_) : prim(prim_) { vertices.reserve(4); }
  // Collects into `storage`, emptied first, so a caller that draws every frame can hand
  // the same room back each time.
  ShadedPrimBuilder(GLenum prim_, std::vector<ShadedVertex>&& storage)
      : prim(prim_), vertices(std::move(storage)) {
    vertices.clear();
  }

  void point_rgba(GLfloat x, GLfloat y, RGBAQuad c) { vertices.push_back({x, y, c[0], c[1], c[2], c[3]}); }
  void point(GLfloat x, GLfloat y, Color c) { point_rgba(x, y, to_quad(c)); }
  void triangle(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, GLfloat x3, GLfloat y3, Color c);
  // c11 at (x1, y1), c12 at (x1, y2), c21 at (x2, y1), c22 at (x2, y2).
  void rect_rgba(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, RGBAQuad c11, RGBAQuad c12,
                 RGBAQuad c21, RGBAQuad c22);
  // From a along y = y1 to b along y = y2.
  void rect_horiz(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, Color a, Color b) {
    rect_rgba(x1, y1, x2, y2, to_quad(a), to_quad(b), to_quad(a), to_quad(b));
  }
  // From a along x = x1 to b along x = x2.
  void rect_vert(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, Color a, Color b) {
    rect_rgba(x1, y1, x2, y2, to_quad(a), to_quad(a), to_quad(b), to_quad(b));
  }
  void rect(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, Color c) {
    rect_rgba(x1, y1, x2, y2, to_quad(c), to_quad(c), to_quad(c), to_quad(c));
  }

  // One upload and one draw of everything collected; the builder is spent afterwards.
  void draw_prim(const ProgramForShades& program, const Buffer& buffer) &&;

  GLenum prim;
  std::vector<ShadedVertex> vertices;
};

// Collects textured vertices for one draw call with one texture, whose recorded size
// turns texture pixels into coordinates.
struct TexturedPrimBuilder {
  TexturedPrimBuilder(GLenum prim_, const Texture& texture)
      : width_recip(static_cast<GLfloat>(1.0 / static_cast<double>(texture.width))),
        height_recip(static_cast<GLfloat>(1.0 / static_cast<double>(texture.height))), prim(prim_) {
    vertices.reserve(4);
  }
  TexturedPrimBuilder(GLenum prim_, const Texture& texture, std::vector<TexturedVertex>&& storage)
      : width_recip(static_cast<GLfloat>(1.0 / static_cast<double>(texture.width))),
        height_recip(static_cast<GLfloat>(1.0 / static_cast<double>(texture.height))), prim(prim_),
        vertices(std::move(storage)) {
    vertices.clear();
  }

  void point_st(GLfloat x, GLfloat y, std::pair<GLfloat, GLfloat> st) {
    vertices.push_back({x, y, st.first, st.second});
  }
  // (px, py) in texture pixels.
  void point(GLfloat x, GLfloat y, GLfloat px, GLfloat py) {
    point_st(x, y, {px * width_recip, py * height_recip});
  }
  // Corner (x1, y1) shows (s1, t1), corner (x2, y2) shows (s2, t2).
  void rect_st(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, std::pair<GLfloat, GLfloat> st1,
               std::pair<GLfloat, GLfloat> st2);
  // Shows the texture area from pixel (px1, py1) to pixel (px2, py2).
  void rect_area(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, GLfloat px1, GLfloat py1,
                 GLfloat px2, GLfloat py2) {
    rect_st(x1, y1, x2, y2, {px1 * width_recip, py1 * height_recip},
            {px2 * width_recip, py2 * height_recip});
  }
  void rect(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    rect_st(x1, y1, x2, y2, {0.0f, 0.0f}, {1.0f, 1.0f});
  }

  void draw_prim(const ProgramForTextures& program, const Buffer& buffer, const Texture& texture) &&;

  GLfloat width_recip;
  GLfloat height_recip;
  GLenum prim;
  std::vector<TexturedVertex> vertices;
};

} // namespace util

/*
 * Builds the two GLSL programs, converts SDL surfaces to layouts GL accepts, uploads them as
 * textures and draws collected vertices. Shader sources pass through `Shader::from_str` and
 * `Program::create` to the program structs, which look up their locations once. Surfaces become a
 * `PreparedSurface`, then a `Texture`, whose recorded size scales the coordinates of a textured
 * builder. `Shader`, `Texture` and `Buffer` use the name 0 for a moved-from object that has
 * nothing to delete. The `draw_prim` methods rely on the vertex arrays enabled by `create` and on
 * transforms that the caller has set.
 */
#include "util/gl.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace util {

namespace {

// The code is written in hexadecimal without padding: prefix "GL error 0x" and code 0x500 give "GL
// error 0x500". That prefix, eight digits and the terminator need 20 of the 32 bytes; snprintf
// would cut a longer text short.
std::string hex_error(const char* prefix, GLenum code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%x", prefix, static_cast<unsigned>(code));
  return buf;
}

} // namespace

// The position is extended with 1.0 to three components so that the mat3 can translate as well as
// rotate and scale. The attribute and uniform names must match the strings looked up in
// `ProgramForShades::create`.
const std::string_view COLOR_VERTEX_SHADER =
    "attribute vec2 vertex_position_in ; attribute vec4 color_in ; uniform mat3\n"
    "local_transform ; uniform mat4 projection ; varying vec4 color ; void main\n"
    "( void )\n"
    "{ gl_Position = projection * vec4\n"
    "( local_transform * vec3 ( vertex_position_in , 1.0 ) , 1.0 ) ; color =\n"
    "color_in ; }";

// GLSL ES 1.00 has no default float precision in fragment shaders, so the precision statement is
// required for the varying to compile.
const std::string_view COLOR_FRAGMENT_SHADER =
    "precision mediump float ; varying vec4 color ; void main ( void )\n"
    "{ gl_FragColor = color ; }";

const std::string_view TEXTURE_VERTEX_SHADER =
    "attribute vec2 vertex_position_in ; attribute vec2 texture_coord_in ; uniform\n"
    "mat3 local_transform ; uniform mat4 projection ; varying vec2 texture_coord ;\n"
    "void main ( void )\n"
    "{ gl_Position = projection * vec4\n"
    "( local_transform * vec3 ( vertex_position_in , 1.0 ) , 1.0 ) ; texture_coord\n"
    "= texture_coord_in ; }";

const std::string_view TEXTURE_FRAGMENT_SHADER =
    "precision mediump float ; varying vec2 texture_coord ; uniform sampler2D\n"
    "sampler ; void main ( void )\n"
    "{ gl_FragColor = texture2D\n"
    "( sampler , vec2 ( texture_coord . s , texture_coord . t ) ) ; }";

// ---- Shaders and programs ----

Result<Shader> Shader::from_str(ShaderType shader_type, std::string_view source) {
  GLuint index = glCreateShader(static_cast<GLenum>(shader_type));
  // glCreateShader reports failure by returning 0, and the reason has to be fetched separately
  // from glGetError.
  if (index == 0) return Err{hex_error("GL error 0x", glGetError())};
  static constexpr std::string_view version = "#version 100\n";
  // The version directive must precede the rest of the source, so it goes in as a first string.
  // Explicit lengths let `source` be a view without a terminating NUL.
  const GLchar* texts[2] = {version.data(), source.data()};
  const GLint lengths[2] = {static_cast<GLint>(version.size()), static_cast<GLint>(source.size())};
  glShaderSource(index, 2, texts, lengths);
  glCompileShader(index);
  // Ownership is taken before the compile status is known, so the error return below also deletes
  // the shader object.
  Shader shader(shader_type, index);
  GLint status = 0;
  glGetShaderiv(index, GL_COMPILE_STATUS, &status);
  if (status != 0) return shader;
  GLint length = 0;
  glGetShaderiv(index, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  GLsizei written = 0;
  if (length > 0) glGetShaderInfoLog(index, length, &written, log.data());
  // GL_INFO_LOG_LENGTH counts the terminating NUL but `written` does not: a three-letter log has
  // length 4 and written 3. Resizing drops the extra byte, and without any log the message is
  // empty.
  log.resize(static_cast<std::size_t>(written));
  return Err{std::move(log)};
}

Result<Shader> Shader::from_file(ShaderType shader_type, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err{"error opening " + path};
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The source ends at the first NUL, as a C string would; `from_str` passes an explicit length
  // and would otherwise hand the rest to the compiler.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return from_str(shader_type, text);
}

Shader& Shader::operator=(Shader&& other) noexcept {
  // On self-assignment the body would delete the shader and then keep its dead name.
  if (this != &other) {
    if (index != 0) glDeleteShader(index);
    shader_type = other.shader_type;
    index = std::exchange(other.index, 0);
  }
  return *this;
}

Shader::~Shader() {
  if (index != 0) glDeleteShader(index);
}

Result<Program> Program::create(Shader vertex_shader, Shader fragment_shader) {
  using enum ShaderType;
  // The shaders are told apart by their recorded type, so passing them in the wrong order fails
  // here, before any program object is made.
  QV_ASSERT(vertex_shader.shader_type == VertexShader);
  QV_ASSERT(fragment_shader.shader_type == FragmentShader);
  Shader vertex = std::move(vertex_shader);
  Shader fragment = std::move(fragment_shader);
  GLuint index = glCreateProgram();
  glAttachShader(index, vertex.index);
  glAttachShader(index, fragment.index);
  glLinkProgram(index);
  GLint status = 0;
  glGetProgramiv(index, GL_LINK_STATUS, &status);
  // On success the shaders stay attached and move into the `Program`, which keeps them alive as
  // long as itself.
  if (status != 0) return Program(std::move(vertex), std::move(fragment), index);

  GLint length = 0;
  glGetProgramiv(index, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  GLsizei written = 0;
  if (length > 0) glGetProgramInfoLog(index, length, &written, log.data());
  log.resize(static_cast<std::size_t>(written));
  // The log has been copied out by now, so the program can go. Detaching comes first because
  // glDeleteShader merely flags a shader that is still attached to a program. The fragment shader
  // is then deleted before the vertex shader.
  glDetachShader(index, vertex.index);
  glDetachShader(index, fragment.index);
  glDeleteProgram(index);
  { Shader gone = std::move(fragment); }
  { Shader gone = std::move(vertex); }
  return Err{std::move(log)};
}

Result<AttribLoc> Program::attrib_location(std::string_view name) const {
  // GL wants a NUL-terminated name, which a string_view does not promise, hence the copy.
  std::string cname(name);
  GLint loc = glGetAttribLocation(index, cname.c_str());
  // GL also reports -1 for an attribute that is declared but does not contribute to the linked
  // program, so removing its use from a shader makes this lookup fail.
  if (loc == -1) return Err{"no attrib location: " + cname};
  return AttribLoc{loc};
}

Result<UniformLoc> Program::uniform_location(std::string_view name) const {
  std::string cname(name);
  GLint loc = glGetUniformLocation(index, cname.c_str());
  if (loc == -1) return Err{"no uniform location: " + cname};
  return UniformLoc{loc};
}

namespace {

Result<Program> build_program(std::string_view vertex_source, std::string_view fragment_source) {
  QV_TRY(vertex, Shader::from_str(ShaderType::VertexShader, vertex_source));
  QV_TRY(fragment, Shader::from_str(ShaderType::FragmentShader, fragment_source));
  return Program::create(std::move(vertex), std::move(fragment));
}

} // namespace

Result<ProgramForShades> ProgramForShades::create() {
  QV_TRY(program, build_program(COLOR_VERTEX_SHADER, COLOR_FRAGMENT_SHADER));
  QV_TRY(vertex_position, program.attrib_location("vertex_position_in"));
  QV_TRY(color, program.attrib_location("color_in"));
  QV_TRY(local_transform, program.uniform_location("local_transform"));
  QV_TRY(projection, program.uniform_location("projection"));
  // Array enabling is context state kept by location, so the program need not be bound here.
  // `draw_prim` does not repeat it: a caller that disables one of these arrays must enable it
  // again before drawing.
  vertex_position.enable_array();
  color.enable_array();
  // Uniforms are zero after linking, and `draw_prim` does not write the two matrices. The caller
  // must bind the program and set both, or all vertices collapse to the same position.
  return ProgramForShades{std::move(program), vertex_position, color, local_transform, projection};
}

Result<ProgramForTextures> ProgramForTextures::create() {
  QV_TRY(program, build_program(TEXTURE_VERTEX_SHADER, TEXTURE_FRAGMENT_SHADER));
  QV_TRY(vertex_position, program.attrib_location("vertex_position_in"));
  QV_TRY(texture_coord, program.attrib_location("texture_coord_in"));
  QV_TRY(local_transform, program.uniform_location("local_transform"));
  QV_TRY(projection, program.uniform_location("projection"));
  // The sampler location is kept because `draw_prim` points it at texture unit 0 on each draw.
  QV_TRY(sampler, program.uniform_location("sampler"));
  vertex_position.enable_array();
  texture_coord.enable_array();
  return ProgramForTextures{std::move(program), vertex_position, texture_coord, local_transform,
                            projection,          sampler};
}

// ---- Surfaces ready for textures ----

const SDL_PixelFormat RGB_PIXEL_FORMAT = {
    .palette = nullptr, .BitsPerPixel = 24, .BytesPerPixel = 3,
    .Rloss = 0, .Gloss = 0, .Bloss = 0, .Aloss = 0,
    .Rshift = 0, .Gshift = 8, .Bshift = 16, .Ashift = 0,
    .Rmask = 0x000000FF, .Gmask = 0x0000FF00, .Bmask = 0x00FF0000, .Amask = 0,
    .colorkey = 0, .alpha = 255,
};

// Channels 1, 2, 3, 4 for R, G, B, A form the word 0x04030201, which a little-endian machine
// stores as the bytes 01 02 03 04.
const SDL_PixelFormat RGBA_PIXEL_FORMAT = {
    .palette = nullptr, .BitsPerPixel = 32, .BytesPerPixel = 4,
    .Rloss = 0, .Gloss = 0, .Bloss = 0, .Aloss = 0,
    .Rshift = 0, .Gshift = 8, .Bshift = 16, .Ashift = 24,
    .Rmask = 0x000000FF, .Gmask = 0x0000FF00, .Bmask = 0x00FF0000, .Amask = 0xFF000000,
    .colorkey = 0, .alpha = 255,
};

// Depth and alpha mask must agree: 32 bits without an alpha mask is refused although its colour
// masks fit. A surface from `new_surface` already fails on the red mask, 0x00FF0000, and has to be
// converted.
bool is_surface_prepared_for_texture(const SDL_Surface& surface) {
  const SDL_PixelFormat& f = *surface.format;
  if (f.Rmask != 0xFF || f.Gmask != 0xFF00 || f.Bmask != 0xFF0000) return false;
  return (f.BitsPerPixel == 32 && f.Amask == 0xFF000000) || (f.BitsPerPixel == 24 && f.Amask == 0);
}

Result<OwnedSurface> prepare_surface_for_texture(SDL_Surface& surface) {
  // A colour key marks transparent pixels, which the RGB layout has no channel to express, so such
  // surfaces take the RGBA one.
  bool alpha = (surface.flags & SDL_SRCCOLORKEY) != 0 || surface.format->Amask != 0;
  // SDL wants a mutable format record; it only reads it.
  SDL_PixelFormat target = alpha ? RGBA_PIXEL_FORMAT : RGB_PIXEL_FORMAT;
  SDL_Surface* converted = SDL_ConvertSurface(&surface, &target, SDL_SWSURFACE);
  if (!converted) return Err{SDL_GetError()};
  return OwnedSurface(converted);
}

namespace detail {

LockedImage lock_prepared(SDL_Surface& surface) {
  // Checking before the lock keeps an unsuitable surface from being locked. It also leaves 24 and
  // 32 as the possible depths, so the format choice below needs no third case.
  QV_ASSERT(is_surface_prepared_for_texture(surface));
  GLenum format = surface.format->BitsPerPixel == 24 ? GL_RGB : GL_RGBA;
  if (SDL_LockSurface(&surface) != 0) QV_FAIL("could not lock surface");
  // The pixel pointer is good only until the surface is unlocked, which falls to the caller;
  // `with_prepared_surface` does so after its callback.
  return LockedImage{static_cast<std::uint16_t>(surface.w), static_cast<std::uint16_t>(surface.h),
                     format, GL_UNSIGNED_BYTE, surface.pixels};
}

} // namespace detail

Result<PreparedSurface> PreparedSurface::create(int width, int height, bool alpha) {
  const SDL_PixelFormat& f = alpha ? RGBA_PIXEL_FORMAT : RGB_PIXEL_FORMAT;
  // The masks come from the same values that `is_surface_prepared_for_texture` compares, so the
  // new surface can be uploaded without conversion.
  SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, f.BitsPerPixel, f.Rmask,
                                              f.Gmask, f.Bmask, f.Amask);
  if (!surface) return Err{SDL_GetError()};
  return PreparedSurface(OwnedSurface(surface));
}

Result<PreparedSurface> PreparedSurface::from_surface(SDL_Surface& surface) {
  // The surface is only borrowed, so a converted copy is made even when its layout already fits.
  QV_TRY(converted, prepare_surface_for_texture(surface));
  return PreparedSurface(std::move(converted));
}

Result<PreparedSurface> PreparedSurface::from_owned_surface(OwnedSurface&& surface) {
  QV_ASSERT(surface != nullptr);
  if (is_surface_prepared_for_texture(*surface)) return PreparedSurface(std::move(surface));
  QV_TRY(converted, prepare_surface_for_texture(*surface));
  surface.reset();
  return PreparedSurface(std::move(converted));
}

void PreparedSurface::tex_image_2d(GLenum target, GLint level) const {
  with_prepared_surface(*surface_, [&](GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
    // OpenGL ES 2.0 requires the internal format to equal the pixel format, hence `format` twice.
    // GL copies the pixels during the call, so unlocking afterwards is fine. SDL pads rows to 4
    // bytes, matching GL's default unpack alignment: three RGB pixels take 12 bytes, not 9.
    glTexImage2D(target, level, static_cast<GLint>(format), w, h, 0, format, type, pixels);
  });
}

void PreparedSurface::tex_sub_image_2d(GLenum target, GLint level, GLint xoffset, GLint yoffset) const {
  with_prepared_surface(*surface_, [&](GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
    // This replaces part of an existing image: the bound texture must already have storage of the
    // same format at this level, and the offset area must fit inside it, otherwise GL records an
    // error and changes nothing.
    glTexSubImage2D(target, level, xoffset, yoffset, w, h, format, type, pixels);
  });
}

// ---- Textures and buffers ----

Result<Texture> Texture::create(std::size_t width, std::size_t height) {
  // Only a name is reserved and the size noted; the texture has no storage until something such as
  // `upload_surface` fills it.
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) QV_FAIL("glGenTextures returned no name");
  return Texture(name, width, height);
}

Result<Texture> Texture::from_prepared_surface(const PreparedSurface& surface, bool repeat_x,
                                               bool repeat_y) {
  auto [w, h] = wh(surface.surface());
  auto texture = create(w, h);
  if (!texture) return texture;
  texture->upload_surface(surface, repeat_x, repeat_y);
  return texture;
}

Result<Texture> Texture::from_owned_surface(OwnedSurface surface, bool repeat_x, bool repeat_y) {
  // The surface must not be null. Its size is read now because the pointer is moved away below. If
  // the conversion then fails, the destructor of `texture` deletes the name.
  auto [w, h] = wh(*surface);
  auto texture = create(w, h);
  if (!texture) return texture;
  QV_TRY(prepared, PreparedSurface::from_owned_surface(std::move(surface)));
  texture->upload_surface(prepared, repeat_x, repeat_y);
  return texture;
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    if (index != 0) glDeleteTextures(1, &index);
    // Taking the name and leaving 0 behind keeps the source's destructor from deleting the texture
    // now held here.
    index = std::exchange(other.index, 0);
    width = other.width;
    height = other.height;
  }
  return *this;
}

Texture::~Texture() {
  if (index != 0) glDeleteTextures(1, &index);
}

void Texture::upload_surface(const PreparedSurface& surface, bool repeat_x, bool repeat_y) const {
  // The upload and the parameters below act on whichever texture is bound, so binding comes first.
  glBindTexture(GL_TEXTURE_2D, index);
  surface.tex_image_2d(GL_TEXTURE_2D, 0);
  // In OpenGL ES 2.0, GL_REPEAT needs power-of-two dimensions unless an extension lifts this; a
  // 100 by 64 texture that repeats would sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_x ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_y ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The default minifying filter reads mipmaps. Only level 0 is uploaded, so without this line the
  // texture would be incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void Texture::bind(unsigned unit) const {
  // glBindTexture affects the active unit, so the unit is selected first; it stays active
  // afterwards.
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, index);
}

Buffer Buffer::create() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  if (name == 0) QV_FAIL("glGenBuffers returned no name");
  return Buffer(name);
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (index != 0) glDeleteBuffers(1, &index);
    index = std::exchange(other.index, 0);
  }
  return *this;
}

Buffer::~Buffer() {
  if (index != 0) glDeleteBuffers(1, &index);
}

// ---- Primitive builders ----

namespace {

// Room for `extra` more vertices before a multi-vertex add. Growth stays geometric so
// that a long run of small shapes (a line of text) does not copy the list each time.
template <class V>
void make_room(std::vector<V>& vertices, std::size_t extra) {
  std::size_t needed = vertices.size() + extra;
  // With 96 vertices in a full list of capacity 96, adding 6 needs 102 but reserves 192. The
  // maximum covers small lists, where doubling is not enough.
  if (vertices.capacity() < needed) vertices.reserve(std::max(needed, 2 * vertices.capacity()));
}

// For GL_LINES the same six vertices pair up into three segments: the edge at x1, the diagonal and
// the edge at x2.
bool six_vertex_rect(GLenum prim) { return prim == GL_LINES || prim == GL_TRIANGLES; }

} // namespace

void ShadedPrimBuilder::triangle(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, GLfloat x3,
                                 GLfloat y3, Color c) {
  make_room(vertices, 3);
  RGBAQuad q = to_quad(c);
  point_rgba(x1, y1, q);
  point_rgba(x2, y2, q);
  point_rgba(x3, y3, q);
}

void ShadedPrimBuilder::rect_rgba(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2, RGBAQuad c11,
                                  RGBAQuad c12, RGBAQuad c21, RGBAQuad c22) {
  // The two triangles, 11-12-22 and 11-22-21, wind the same way. The four-vertex form follows the
  // outline, which suits GL_TRIANGLE_FAN and GL_LINE_LOOP.
  if (six_vertex_rect(prim)) {
    make_room(vertices, 6);
    point_rgba(x1, y1, c11);
    point_rgba(x1, y2, c12);
    point_rgba(x2, y2, c22);
    point_rgba(x1, y1, c11);
    point_rgba(x2, y2, c22);
    point_rgba(x2, y1, c21);
  } else {
    make_room(vertices, 4);
    point_rgba(x1, y1, c11);
    point_rgba(x1, y2, c12);
    point_rgba(x2, y2, c22);
    point_rgba(x2, y1, c21);
  }
}

void ShadedPrimBuilder::draw_prim(const ProgramForShades& program, const Buffer& buffer) && {
  program.bind();
  // glVertexAttribPointer records the buffer bound at that moment, so the buffer must be bound
  // before the pointers are defined. Filling it afterwards works because the pointers refer to the
  // buffer object, not to its present contents.
  buffer.bind();
  program.vertex_position.define_pointer_f32(2, false, sizeof(ShadedVertex), 0);
  // The colour starts at byte 8 of the 12-byte vertex, and normalizing maps 0..255 to 0..1, so 51
  // reaches the shader as 0.2.
  program.color.define_pointer_u8(4, true, sizeof(ShadedVertex), offsetof(ShadedVertex, r));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ShadedVertex)),
               vertices.data(), GL_STREAM_DRAW);
  glDrawArrays(prim, 0, static_cast<GLsizei>(vertices.size()));
  // GL has copied the data by now. Clearing keeps the capacity, so the caller can move the vector
  // out and hand it to the next builder as storage.
  vertices.clear();
}

void TexturedPrimBuilder::rect_st(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2,
                                  std::pair<GLfloat, GLfloat> st1, std::pair<GLfloat, GLfloat> st2) {
  auto [s1, t1] = st1;
  auto [s2, t2] = st2;
  if (six_vertex_rect(prim)) {
    make_room(vertices, 6);
    point_st(x1, y1, {s1, t1});
    point_st(x1, y2, {s1, t2});
    point_st(x2, y2, {s2, t2});
    point_st(x1, y1, {s1, t1});
    point_st(x2, y2, {s2, t2});
    point_st(x2, y1, {s2, t1});
  } else {
    make_room(vertices, 4);
    point_st(x1, y1, {s1, t1});
    point_st(x1, y2, {s1, t2});
    point_st(x2, y2, {s2, t2});
    point_st(x2, y1, {s2, t1});
  }
}

void TexturedPrimBuilder::draw_prim(const ProgramForTextures& program, const Buffer& buffer,
                                    const Texture& texture) && {
  program.bind();
  buffer.bind();
  program.vertex_position.define_pointer_f32(2, false, sizeof(TexturedVertex), 0);
  program.texture_coord.define_pointer_f32(2, false, sizeof(TexturedVertex), offsetof(TexturedVertex, s));
  // The sampler holds a unit number, not a texture name, and must match GL_TEXTURE0 below.
  // Uniforms are written to the current program, so this has to follow `program.bind`.
  program.sampler.set_1i(0);
  glActiveTexture(GL_TEXTURE0);
  // Pass the texture the builder was constructed with: coordinates made from pixels were already
  // scaled by that texture's recorded size.
  glBindTexture(GL_TEXTURE_2D, texture.index);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TexturedVertex)),
               vertices.data(), GL_STREAM_DRAW);
  glDrawArrays(prim, 0, static_cast<GLsizei>(vertices.size()));
  vertices.clear();
}

} // namespace util

/*
 * Checks the drawing layer from vertex lists up to OpenGL state. The first tests need no context:
 * they look at the vertices the builders emit and at the surface formats accepted or converted for
 * textures. The GLTest cases share a fixture that fetches a screen, whose programs and vertex
 * buffer the draws use. They compile, draw or upload, then ask OpenGL what was left bound and
 * compare that with the expected layout. Since these queries read current state, they must
 * directly follow the call they check.
 */
#include "util/gl.hpp"

#include <SDL_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen.hpp"

namespace {

using util::RGB;

struct Point {
  float x, y;
  bool operator==(const Point&) const = default;
};

// Drops the colours, so that a test can compare positions and their order alone.
std::vector<Point> points(const util::ShadedPrimBuilder& b) {
  std::vector<Point> out;
  for (const auto& v : b.vertices) out.push_back({v.x, v.y});
  return out;
}

TEST(ShadedPrimBuilder, RectangleVertexOrder) {
  // The first digit of a corner's name selects x1 or x2 and the second y1 or y2, so c12 belongs to
  // (10, 40). The red values number the corners and show that colours travel with their points.
  const util::RGBAQuad c11{1, 0, 0, 1}, c12{2, 0, 0, 2}, c21{3, 0, 0, 3}, c22{4, 0, 0, 4};
  // GL_LINES gets the same six vertices as GL_TRIANGLES: two triangles that share the corners
  // (x1,y1) and (x2,y2).
  for (GLenum prim : {GL_TRIANGLES, GL_LINES}) {
    util::ShadedPrimBuilder b(prim);
    b.rect_rgba(10, 20, 30, 40, c11, c12, c21, c22);
    EXPECT_EQ(points(b), (std::vector<Point>{{10, 20}, {10, 40}, {30, 40}, {10, 20}, {30, 40}, {30, 20}}))
        << prim;
    std::vector<std::uint8_t> reds;
    for (const auto& v : b.vertices) reds.push_back(v.r);
    EXPECT_EQ(reds, (std::vector<std::uint8_t>{1, 2, 4, 1, 4, 3})) << prim;
  }
  // A fan reuses its first vertex, so four corners in order around the rectangle are enough.
  util::ShadedPrimBuilder fan(GL_TRIANGLE_FAN);
  fan.rect_rgba(10, 20, 30, 40, c11, c12, c21, c22);
  EXPECT_EQ(points(fan), (std::vector<Point>{{10, 20}, {10, 40}, {30, 40}, {30, 20}}));
}

TEST(ShadedPrimBuilder, ColourRamps) {
  const auto red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  auto firsts = [](const util::ShadedPrimBuilder& b) {
    std::string s;  // r or b per vertex, in vertex order
    for (const auto& v : b.vertices) s += v.r == 255 ? 'r' : 'b';
    return s;
  };
  util::ShadedPrimBuilder horiz(GL_TRIANGLES), vert(GL_TRIANGLES);
  horiz.rect_horiz(0, 0, 1, 1, red, blue);  // corners (x1,y1) (x1,y2) (x2,y2) (x1,y1) (x2,y2) (x2,y1)
  vert.rect_vert(0, 0, 1, 1, red, blue);
  // The first colour of rect_horiz lies along y1 and the second along y2, so the ramp runs down y.
  // rect_vert has them along x1 and x2.
  EXPECT_EQ(firsts(horiz), "rbbrbr");
  EXPECT_EQ(firsts(vert), "rrbrbb");

  util::ShadedPrimBuilder b(GL_TRIANGLES);
  b.point(1, 2, RGB(1, 2, 3));
  b.triangle(0, 0, 1, 0, 0, 1, util::RGBA(9, 8, 7, 6));
  ASSERT_EQ(b.vertices.size(), 4u);
  const auto& v = b.vertices[0];
  EXPECT_EQ((util::RGBAQuad{v.r, v.g, v.b, v.a}), (util::RGBAQuad{1, 2, 3, 255}));
  // Index 0 is the point, so index 3 is the triangle's last vertex.
  EXPECT_EQ(b.vertices[3].a, 6);
}

// ---- Surface preparation (SDL only) ----

util::OwnedSurface surface(int bpp, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
  return util::OwnedSurface(SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 2, bpp, r, g, b, a));
}

TEST(PreparedSurface, LayoutRules) {
  // A surface passes with red in the lowest byte, followed by green and blue, and with a depth
  // that fits its alpha: 24 bits without an alpha mask or 32 bits with one. RGB masks at 32 bits
  // fail because the fourth byte is unused.
  struct Case {
    const char* name;
    int bpp;
    Uint32 r, g, b, a;
    bool prepared;
  } cases[] = {
      {"rgb24", 24, 0xFF, 0xFF00, 0xFF0000, 0, true},
      {"rgba32", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, true},
      {"rgb masks at 32 bits", 32, 0xFF, 0xFF00, 0xFF0000, 0, false},
      {"bgr24", 24, 0xFF0000, 0xFF00, 0xFF, 0, false},
      {"argb32", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
  };
  for (const auto& c : cases) {
    auto s = surface(c.bpp, c.r, c.g, c.b, c.a);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(util::is_surface_prepared_for_texture(*s), c.prepared) << c.name;
  }
}

TEST(PreparedSurface, ConversionTargets) {
  // An 8-bit palette image converts to RGBA only when it has a colour key.
  for (bool keyed : {false, true}) {
    auto s = util::OwnedSurface(SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 1, 8, 0, 0, 0, 0));
    ASSERT_TRUE(s);
    SDL_Color colors[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
    SDL_SetColors(s.get(), colors, 0, 2);
    // The pixels hold palette indexes: the first is entry 0 and the other two are entry 1.
    static_cast<std::uint8_t*>(s->pixels)[0] = 0;
    static_cast<std::uint8_t*>(s->pixels)[1] = 1;
    static_cast<std::uint8_t*>(s->pixels)[2] = 1;
    // The key is palette index 0, so it makes just the first pixel transparent.
    if (keyed) SDL_SetColorKey(s.get(), SDL_SRCCOLORKEY, 0);
    auto prepared = util::PreparedSurface::from_surface(*s);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_TRUE(prepared->valid());
    const SDL_Surface& out = prepared->surface();
    ASSERT_EQ(out.format->BitsPerPixel, keyed ? 32 : 24) << keyed;
    auto* bytes = static_cast<const std::uint8_t*>(out.pixels);
    if (keyed) {
      // Two RGBA pixels: the keyed one loses its palette colour and becomes all zeros, the other
      // gets alpha 255.
      EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{0, 0, 0, 0, 200, 100, 50, 255}));
    } else {
      EXPECT_EQ(std::vector<int>(bytes, bytes + 6), (std::vector<int>{10, 20, 30, 200, 100, 50}));
    }
  }
}

TEST(PreparedSurface, OwnedSurfaceKeptOrConverted) {
  auto rgba = surface(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  // The address is saved before the move empties rgba; finding it again below shows that the
  // surface was taken over, not copied.
  SDL_Surface* raw = rgba.get();
  auto kept = util::PreparedSurface::from_owned_surface(std::move(rgba));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->get(), raw);

  auto bgr = surface(24, 0xFF0000, 0xFF00, 0xFF, 0);
  raw = bgr.get();
  auto converted = util::PreparedSurface::from_owned_surface(std::move(bgr));
  ASSERT_TRUE(converted.ok());
  EXPECT_NE(converted->get(), raw);
  // Ownership passes to the function even when it has to convert and returns a different surface.
  EXPECT_EQ(bgr, nullptr);
  EXPECT_EQ(converted->surface().format->BitsPerPixel, 24);

  auto fresh = util::PreparedSurface::create(5, 3, false);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(fresh->valid());
  EXPECT_EQ(fresh->surface().format->BitsPerPixel, 24);
}

TEST(PreparedSurfaceDeathTest, UnpreparedSurfaceIsAnInternalError) {
  auto bgr = surface(24, 0xFF0000, 0xFF00, 0xFF, 0);
  // The message is matched as a regular expression, so its parentheses are escaped.
  EXPECT_DEATH(util::with_prepared_surface(*bgr, [](auto...) {}),
               "assertion failed: is_surface_prepared_for_texture\\(surface\\)");
}

TEST(ProgramDeathTest, ShaderKindsAreChecked) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // so it does not inherit a graphics context from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto link = [](util::ShaderType first, util::ShaderType second) {
    // Called inside the lambda so that the child, where the statement runs, has a context of its
    // own before it compiles shaders.
    testsupport::test_screen();
    // Each shader gets source that suits its own kind, so both compile and the failure comes from
    // pairing them.
    auto a = util::Shader::from_str(first, first == util::ShaderType::VertexShader
                                               ? util::COLOR_VERTEX_SHADER
                                               : util::COLOR_FRAGMENT_SHADER);
    auto b = util::Shader::from_str(second, second == util::ShaderType::VertexShader
                                                ? util::COLOR_VERTEX_SHADER
                                                : util::COLOR_FRAGMENT_SHADER);
    (void)util::Program::create(std::move(*a), std::move(*b));
  };
  using enum util::ShaderType;
  EXPECT_DEATH(link(FragmentShader, FragmentShader),
               "assertion failed: vertex_shader.shader_type == VertexShader");
  // The first shader passes its check here, so this reaches the check on the second.
  EXPECT_DEATH(link(VertexShader, VertexShader),
               "assertion failed: fragment_shader.shader_type == FragmentShader");
}

TEST(UniformLocDeathTest, MatrixArraysMustHoldTheWholeMatrix) {
  const std::vector<GLfloat> eight(8, 1.0f);
  // The location is a dummy: the size check has to fire first, so no program is needed.
  const util::UniformLoc loc{0};
  // An N by N matrix needs N * N values: none is too few for 4, and eight is one short of 9.
  EXPECT_DEATH(loc.set_matrix_2f(false, {}), "assertion failed: values.size\\(\\) >= 4");
  EXPECT_DEATH(loc.set_matrix_3f(false, eight), "assertion failed: values.size\\(\\) >= 9");
  EXPECT_DEATH(loc.set_matrix_4f(false, eight), "assertion failed: values.size\\(\\) >= 16");
}

// ---- With a context ----

class GLTest : public ::testing::Test {
protected:
  void SetUp() override {
    screen = testsupport::test_screen();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use screen without
    // checking it.
    ASSERT_NE(screen, nullptr);
  }
  ui::Screen* screen = nullptr;
};

std::string shader_source(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  // The reported length counts the terminating null but written does not, so the resize below
  // trims it from the string.
  std::string text(static_cast<std::size_t>(length), '\0');
  GLsizei written = 0;
  glGetShaderSource(shader, length, &written, text.data());
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// The sources are compared whole, including spaces and line breaks, so a change to a shader's text
// must be repeated here. Reading them back through the programs also requires that the shader
// objects still exist after linking.
TEST_F(GLTest, ShaderTextsReachTheCompiler) {
  auto shader = util::Shader::from_str(util::ShaderType::FragmentShader, util::COLOR_FRAGMENT_SHADER);
  ASSERT_TRUE(shader.ok()) << shader.error();
  EXPECT_EQ(shader_source(shader->index),
            "#version 100\nprecision mediump float ; varying vec4 color ; void main ( void )\n"
            "{ gl_FragColor = color ; }");
  const auto& shades = screen->program_for_shades;
  const auto& textures = screen->program_for_textures;
  EXPECT_EQ(shader_source(textures.program.vertex.index),
            "#version 100\n"
            "attribute vec2 vertex_position_in ; attribute vec2 texture_coord_in ; uniform\n"
            "mat3 local_transform ; uniform mat4 projection ; varying vec2 texture_coord ;\n"
            "void main ( void )\n"
            "{ gl_Position = projection * vec4\n"
            "( local_transform * vec3 ( vertex_position_in , 1.0 ) , 1.0 ) ; texture_coord\n"
            "= texture_coord_in ; }");
  EXPECT_EQ(shader_source(textures.program.fragment.index),
            "#version 100\n"
            "precision mediump float ; varying vec2 texture_coord ; uniform sampler2D\n"
            "sampler ; void main ( void )\n"
            "{ gl_FragColor = texture2D\n"
            "( sampler , vec2 ( texture_coord . s , texture_coord . t ) ) ; }");
  EXPECT_EQ(shader_source(shades.program.vertex.index),
            "#version 100\n"
            "attribute vec2 vertex_position_in ; attribute vec4 color_in ; uniform mat3\n"
            "local_transform ; uniform mat4 projection ; varying vec4 color ; void main\n"
            "( void )\n"
            "{ gl_Position = projection * vec4\n"
            "( local_transform * vec3 ( vertex_position_in , 1.0 ) , 1.0 ) ; color =\n"
            "color_in ; }");
  EXPECT_NE(shades.vertex_position, shades.color);
  GLint enabled = 0;
  glGetVertexAttribiv(static_cast<GLuint>(textures.texture_coord.loc), GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                      &enabled);
  // With the array disabled, a draw would use one constant value for the attribute instead of
  // reading the buffer.
  EXPECT_EQ(enabled, GL_TRUE);
}

TEST_F(GLTest, FailuresComeBackAsMessages) {
  // The undeclared name oops should appear in the compiler's log, which shows that the log is
  // passed on as the error.
  auto bad = util::Shader::from_str(util::ShaderType::VertexShader, "void main ( void ) { oops ; }");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("oops"), std::string::npos) << bad.error();

  auto vertex = util::Shader::from_str(util::ShaderType::VertexShader, util::COLOR_VERTEX_SHADER);
  auto fragment = util::Shader::from_str(util::ShaderType::FragmentShader, util::COLOR_FRAGMENT_SHADER);
  ASSERT_TRUE(vertex.ok() && fragment.ok());
  // Saved before the move, to check below that the program holds this very shader object.
  GLuint vname = vertex->index;
  auto program = util::Program::create(std::move(*vertex), std::move(*fragment));
  ASSERT_TRUE(program.ok()) << program.error();
  EXPECT_EQ(program->vertex.index, vname);
  // The colour shaders declare neither sampler nor texture_coord_in, so both lookups must fail
  // with the name in the message.
  EXPECT_EQ(program->uniform_location("sampler").error(), "no uniform location: sampler");
  EXPECT_EQ(program->attrib_location("texture_coord_in").error(), "no attrib location: texture_coord_in");
  EXPECT_TRUE(program->attrib_location("color_in").ok());

  // glCreateShader refuses an unknown kind: GL_INVALID_ENUM.
  auto unknown = util::Shader::from_str(static_cast<util::ShaderType>(0x1234), "void main ( void ) { }");
  EXPECT_EQ(unknown.error(), "GL error 0x500");

  // A fragment stage reading a varying that the vertex stage never writes fails to link.
  auto v2 = util::Shader::from_str(util::ShaderType::VertexShader, util::COLOR_VERTEX_SHADER);
  auto f2 = util::Shader::from_str(util::ShaderType::FragmentShader,
                                   "precision mediump float ; varying vec2 texture_coord ; void main ( void )\n"
                                   "{ gl_FragColor = vec4 ( texture_coord , 0.0 , 1.0 ) ; }");
  ASSERT_TRUE(v2.ok() && f2.ok()) << (f2.ok() ? "" : f2.error());
  GLuint fname = f2->index;
  auto unlinked = util::Program::create(std::move(*v2), std::move(*f2));
  ASSERT_FALSE(unlinked.ok());
  EXPECT_NE(unlinked.error().find("texture_coord"), std::string::npos) << unlinked.error();
  // A shader still attached to a program is merely marked for deletion and keeps its name. A false
  // result therefore means the failed create released the program's hold on it as well.
  EXPECT_FALSE(glIsShader(fname));

  auto missing = util::Shader::from_file(util::ShaderType::VertexShader, "/nonexistent/x.vert");
  EXPECT_EQ(missing.error(), "error opening /nonexistent/x.vert");
}

// Holds what OpenGL records for one vertex attribute. The first four fields are GLint because
// glGetVertexAttribiv writes integers, even for the type and the normalized flag.
struct AttribLayout {
  GLint size, type, normalized, stride;
  std::uintptr_t offset;
  bool operator==(const AttribLayout&) const = default;
};

AttribLayout attrib_layout(util::AttribLoc loc) {
  const auto index = static_cast<GLuint>(loc.loc);
  AttribLayout l{};
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &l.size);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &l.type);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &l.normalized);
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &l.stride);
  void* offset = nullptr;
  glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
  // With a buffer bound, the attribute "pointer" is really a byte offset into that buffer, so it
  // is compared as a number.
  l.offset = reinterpret_cast<std::uintptr_t>(offset);
  return l;
}

// What each draw leaves bound: its program, the screen's buffer holding exactly its
// vertices, and the attribute layouts of the two vertex formats.
TEST_F(GLTest, DrawsUploadTheVerticesInTheirLayout) {
  auto texture = util::Texture::create(4, 4);
  ASSERT_TRUE(texture.ok());
  const auto& shades = screen->program_for_shades;
  const auto& textures = screen->program_for_textures;
  auto bound = [](GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return static_cast<GLuint>(value);
  };
  auto buffer_size = [] {
    // Starts at -1 so that a failed query cannot pass for an empty buffer.
    GLint size = -1;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
  };
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the screen and texture are
    // passed as arguments.
    void (*draw)(ui::Screen&, const util::Texture&);
    GLuint program;
    // Vertices times bytes per vertex. A shaded vertex has two floats and four colour bytes, 12 in
    // total, so six take 72; a textured one has four floats, 16 bytes, so a fan of four takes 64.
    GLint bytes;
  } cases[] = {
      {"shaded rectangle",
       [](ui::Screen& s, const util::Texture&) {
         s.draw_shaded([](auto& b) { b.rect(0, 0, 1, 1, RGB(1, 2, 3)); });
       },
       shades.program.index, 6 * 12},
      {"shaded nothing", [](ui::Screen& s, const util::Texture&) { s.draw_shaded([](auto&) {}); },
       shades.program.index, 0},
      {"textured fan",
       [](ui::Screen& s, const util::Texture& t) {
         s.draw_textured_prim(GL_TRIANGLE_FAN, t, [](auto& b) { b.rect(0, 0, 1, 1); });
       },
       textures.program.index, 4 * 16},
      {"textured nothing", [](ui::Screen& s, const util::Texture& t) { s.draw_textured(t, [](auto&) {}); },
       textures.program.index, 0},
  };
  for (const auto& c : cases) {
    c.draw(*screen, *texture);
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), c.program) << c.name;
    EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), screen->buffer.index) << c.name;
    // Both empty draws follow a full one, so a size of 0 shows that they replace the old contents
    // rather than skip the upload.
    EXPECT_EQ(buffer_size(), c.bytes) << c.name;
    // Attribute settings are stored per index, not per program, and the two programs may use the
    // same indexes. Only the layout of the draw just made can be checked.
    if (c.program == shades.program.index) {
      EXPECT_EQ(attrib_layout(shades.vertex_position), (AttribLayout{2, GL_FLOAT, GL_FALSE, 12, 0}))
          << c.name;
      // The colour follows the 8 bytes of position. GL_TRUE asks for normalizing, so a byte of 255
      // reaches the shader as 1.0.
      EXPECT_EQ(attrib_layout(shades.color), (AttribLayout{4, GL_UNSIGNED_BYTE, GL_TRUE, 12, 8}))
          << c.name;
    } else {
      EXPECT_EQ(bound(GL_TEXTURE_BINDING_2D), texture->index) << c.name;
      EXPECT_EQ(attrib_layout(textures.vertex_position), (AttribLayout{2, GL_FLOAT, GL_FALSE, 16, 0}))
          << c.name;
      EXPECT_EQ(attrib_layout(textures.texture_coord), (AttribLayout{2, GL_FLOAT, GL_FALSE, 16, 8}))
          << c.name;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTest, TextureUploadAndBinding) {
  auto surface = util::PreparedSurface::create(100, 50, true);
  ASSERT_TRUE(surface.ok());
  auto texture = util::Texture::create(256, 256);
  ASSERT_TRUE(texture.ok());
  // The upload leaves the texture bound, which the parameter queries below rely on. The flags set
  // wrapping separately for s and t: true gives GL_REPEAT and false GL_CLAMP_TO_EDGE.
  texture->upload_surface(*surface, true, false);
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
  EXPECT_EQ(value, GL_REPEAT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
  EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
  EXPECT_EQ(value, GL_LINEAR);
  EXPECT_EQ(texture->width, 256u);
  EXPECT_EQ(texture->height, 256u);

  // Coordinates come from the recorded size, not from the uploaded image.
  util::TexturedPrimBuilder b(GL_TRIANGLES, *texture);
  // Vertex 2 is the corner (x2,y2): s = 128 / 256 = 0.5 and t = 256 / 256 = 1. Dividing by the 100
  // by 50 image would give 1.28 and 5.12.
  b.rect_area(0, 0, 1, 1, 0, 0, 128, 256);
  EXPECT_EQ(b.vertices[2].s, 0.5f);
  EXPECT_EQ(b.vertices[2].t, 1.0f);
  // Vertices 6 to 11 belong to this rectangle. Texture coordinates follow the order of the
  // arguments, so s is 0 at x = 5 and 1 at x = 1.
  b.rect(5, 5, 1, 1);  // mirrored, unchecked
  EXPECT_EQ(b.vertices[6].s, 0.0f);
  EXPECT_EQ(b.vertices[8].s, 1.0f);

  for (unsigned unit : {0u, 3u}) {
    texture->bind(unit);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, static_cast<GLint>(GL_TEXTURE0 + unit)) << unit;
  }
  // The active unit is context state and the loop leaves it at 3; without this, later texture
  // calls would act on that unit.
  glActiveTexture(GL_TEXTURE0);

  // The blue-first masks are not a texture layout, so this goes through the conversion too. The
  // recorded size comes from the surface, with no rounding up to a power of two.
  auto owned = util::Texture::from_owned_surface(
      util::OwnedSurface(SDL_CreateRGBSurface(SDL_SWSURFACE, 30, 20, 24, 0xFF0000, 0xFF00, 0xFF, 0)),
      false, false);
  ASSERT_TRUE(owned.ok()) << owned.error();
  EXPECT_EQ(owned->width, 30u);
  EXPECT_EQ(owned->height, 20u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

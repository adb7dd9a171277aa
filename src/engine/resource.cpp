#include "engine/resource.hpp"

#include <SDL_image.h>
#include <smpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ui/common.hpp"
#include "util/file.hpp"
#include "util/filesearch.hpp"
#include "util/std.hpp"

namespace engine {
namespace {

constexpr std::array<std::string_view, 3> SOUND_EXTS = {".WAV", ".OGG", ".MP3"};
constexpr std::array<std::string_view, 5> IMAGE_EXTS = {".BMP", ".PNG", ".JPG", ".JPEG", ".GIF"};

bool has_ascii_suffix(std::string_view name, std::string_view lower_suffix) {
  return name.size() >= lower_suffix.size() &&
         util::to_ascii_lower(name.substr(name.size() - lower_suffix.size())) == lower_suffix;
}

std::string sdl_error() { return SDL_GetError(); }

// ---- MP3 key sounds ----
//
// SDL_mixer 1.2 plays MP3 only as music, so an MP3 key sound is decoded here with
// SMPEG and handed to the mixer as raw samples that the chunk does not own.

struct SmpegDelete {
  void operator()(SMPEG* raw) const { SMPEG_delete(raw); }
};
using OwnedSmpeg = std::unique_ptr<SMPEG, SmpegDelete>;

// Keeps the samples alive for exactly as long as the chunk that plays them.
struct DecodedChunk {
  std::vector<Uint8> samples;
  Mix_Chunk* chunk = nullptr;

  DecodedChunk() = default;
  DecodedChunk(const DecodedChunk&) = delete;
  DecodedChunk& operator=(const DecodedChunk&) = delete;
  // Mix_FreeChunk halts the channels still playing the samples before they go.
  ~DecodedChunk() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

// Junk data or a stream that never ends must not hold up loading: stop at ten minutes of
// audio, and after this many reads in a row that give nothing.
constexpr double MAX_MP3_SECONDS = 600.0;
constexpr int MAX_EMPTY_READS = 64;
constexpr std::size_t READ_BYTES = 1 << 16;
// Ten minutes at MP3's highest bit rate, with room to spare.
constexpr std::size_t MAX_MP3_FILE_BYTES = 32 << 20;
// More than the longest MPEG audio frame (1729 bytes).
constexpr std::size_t MP3_PADDING = 4096;

// The file followed by zeros. When the end of the data cuts off the first frame SMPEG
// finds, it goes on with an unset header and crashes; the zeros complete that frame,
// and SMPEG decodes no sound from them.
util::Result<std::vector<Uint8>> read_padded(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return util::Err{sdl_error()};
  std::vector<Uint8> data;
  std::size_t length = 0;
  while (length <= MAX_MP3_FILE_BYTES) {
    data.resize(length + READ_BYTES);
    const int got = SDL_RWread(file, data.data() + length, 1, static_cast<int>(READ_BYTES));
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  SDL_RWclose(file);
  if (length > MAX_MP3_FILE_BYTES) return util::Err{"MP3 file too large: " + path};
  data.resize(length);
  data.resize(length + MP3_PADDING, 0);
  return data;
}

// Interleaved 16-bit frames from `rate` to `target` Hz by linear interpolation. SDL 1.2
// converts rates only by powers of two and plays the rest at the wrong speed.
std::vector<Uint8> resample(std::span<const Sint16> in, int channels, int rate, int target) {
  const auto n = static_cast<std::size_t>(channels);
  const std::size_t frames = in.size() / n;
  const auto out_frames =
      static_cast<std::size_t>(static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(target) /
                               static_cast<std::uint64_t>(rate));
  std::vector<Uint8> bytes(out_frames * n * sizeof(Sint16));
  auto* out = reinterpret_cast<Sint16*>(bytes.data());
  for (std::size_t i = 0; i < out_frames; ++i) {
    // Position i * rate / target in the input, in whole frames and a fraction of `target`.
    const std::uint64_t at = static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(rate);
    const std::size_t j = static_cast<std::size_t>(at / static_cast<std::uint64_t>(target));
    const auto frac = static_cast<std::int64_t>(at % static_cast<std::uint64_t>(target));
    const std::size_t next = std::min(j + 1, frames - 1);
    for (std::size_t c = 0; c < n; ++c) {
      const std::int64_t a = in[j * n + c], b = in[next * n + c];
      out[i * n + c] = static_cast<Sint16>(a + (b - a) * frac / target);
    }
  }
  return bytes;
}

// 16-bit samples as SMPEG decodes them, at the stream's own rate and channel count.
util::Result<std::vector<Uint8>> decode_mp3(SMPEG* mpeg, const SDL_AudioSpec& stream, const std::string& path) {
  const std::size_t frame = sizeof(Sint16) * stream.channels;
  const auto limit = static_cast<std::size_t>(MAX_MP3_SECONDS * stream.freq) * frame;
  std::vector<Uint8> samples;
  std::size_t length = 0;
  for (int empty = 0; empty < MAX_EMPTY_READS;) {
    if (length >= limit) return util::Err{"MP3 sound longer than 600 seconds: " + path};
    // SMPEG mixes into the buffer, which must start as silence (zero for signed samples).
    samples.resize(length + READ_BYTES);
    const int got = SMPEG_playAudio(mpeg, samples.data() + length, static_cast<int>(READ_BYTES));
    if (got > 0) {
      length += static_cast<std::size_t>(got);
      empty = 0;
    } else if (SMPEG_status(mpeg) != SMPEG_PLAYING) {
      break;
    } else {
      ++empty;
    }
  }
  length -= length % frame;
  if (length == 0) return util::Err{"No audio decoded from MP3: " + path};
  samples.resize(length);
  return samples;
}

util::Result<SharedChunk> load_mp3(const std::string& path) {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&freq, &format, &channels) == 0) return util::Err{"Audio device hasn't been opened"};

  QV_TRY(data, read_padded(path));
  SDL_ClearError();
  OwnedSmpeg mpeg(SMPEG_new_data(data.data(), static_cast<int>(data.size()), nullptr, 0));
  if (!mpeg) return util::Err{sdl_error()};
  // SMPEG always decodes to 16-bit samples in the machine's order. It would convert the
  // channels and halve a rate itself, but play any other rate at the wrong speed, so it
  // decodes at the stream's own rate and the conversion happens below.
  SDL_AudioSpec stream{};
  if (SMPEG_error(mpeg.get()) != nullptr || SMPEG_wantedSpec(mpeg.get(), &stream) == 0 ||
      stream.format != AUDIO_S16SYS || stream.channels == 0 || stream.freq <= 0)
    return util::Err{"Not an MP3 stream: " + path};
  SMPEG_actualSpec(mpeg.get(), &stream);
  SMPEG_enableaudio(mpeg.get(), 1);
  SMPEG_enablevideo(mpeg.get(), 0);
  SMPEG_play(mpeg.get());
  auto decoded = decode_mp3(mpeg.get(), stream, path);
  mpeg.reset();  // its decoding thread ends here
  if (!decoded) return std::move(decoded).take_error();

  auto held = std::make_shared<DecodedChunk>();
  std::vector<Uint8>& samples = held->samples;
  samples = std::move(*decoded);
  if (stream.freq != freq) {
    samples = resample({reinterpret_cast<const Sint16*>(samples.data()), samples.size() / sizeof(Sint16)},
                       stream.channels, stream.freq, freq);
    if (samples.empty()) return util::Err{"No audio decoded from MP3: " + path};
  }
  // Sample format and channels, at the same rate now: SDL does these exactly.
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, stream.format, stream.channels, freq, format, static_cast<Uint8>(channels), freq) < 0)
    return util::Err{sdl_error()};
  if (cvt.needed) {
    cvt.len = static_cast<int>(samples.size());
    samples.resize(samples.size() * static_cast<std::size_t>(cvt.len_mult));
    cvt.buf = samples.data();
    if (SDL_ConvertAudio(&cvt) < 0) return util::Err{sdl_error()};
    samples.resize(static_cast<std::size_t>(cvt.len_cvt));
  }
  samples.shrink_to_fit();

  held->chunk = Mix_QuickLoad_RAW(samples.data(), static_cast<Uint32>(samples.size()));
  if (!held->chunk) return util::Err{sdl_error()};
  return SharedChunk(held, held->chunk);
}

util::Result<SharedChunk> load_chunk(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return util::Err{sdl_error()};
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 1);
  if (!chunk) return util::Err{sdl_error()};
  return SharedChunk(chunk, Mix_FreeChunk);
}

// ---- Images ----

util::Result<util::OwnedSurface> display_format(const std::string& path) {
  QV_TRY(file, util::open_regular_file(path));
  SDL_RWops* stream = SDL_RWFromFP(file.get(), 1);
  if (!stream) return util::Err{sdl_error()};
  file.release();  // closed with the stream
  util::OwnedSurface loaded(IMG_Load_RW(stream, 1));
  if (!loaded) return util::Err{sdl_error()};
  util::OwnedSurface converted;
  if (loaded->format->Amask != 0) {
    converted.reset(SDL_DisplayFormatAlpha(loaded.get()));
    if (!converted) return util::Err{sdl_error()};
    SDL_SetAlpha(converted.get(), SDL_SRCALPHA | SDL_RLEACCEL, 255);
  } else {
    converted.reset(SDL_DisplayFormat(loaded.get()));
    if (!converted) return util::Err{sdl_error()};
    // Pure black is transparent in images without alpha.
    SDL_SetColorKey(converted.get(), SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(converted->format, 0, 0, 0));
  }
  return converted;
}

// The movie holds its display surface: SMPEG writes into it until the movie is deleted,
// so the surface must not go first even when a holder lets go of the surface alone.
struct MovieWithDisplay {
  std::shared_ptr<util::PreparedSurface> surface;
  ext::MPEG movie;  // declared last: deleted before its surface
};

util::Result<ImageResource> open_movie(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, {}));
  QV_TRY(opened, ext::MPEG::from_path(resolved));
  QV_TRY(created, util::PreparedSurface::create(BGAW, BGAH, false));

  auto surface = std::make_shared<util::PreparedSurface>(std::move(created));
  auto holder = std::make_shared<MovieWithDisplay>(MovieWithDisplay{surface, std::move(opened)});
  std::shared_ptr<ext::MPEG> movie(holder, &holder->movie);
  movie->enable_video(true);
  movie->set_loop(true);
  movie->set_display(surface->get());
  return ImageResource(Movie{std::move(surface), std::move(movie)});
}

util::Result<ImageResource> load_still_image(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, IMAGE_EXTS));
  QV_TRY(converted, display_format(resolved));
  QV_TRY(prepared, util::PreparedSurface::from_owned_surface(std::move(converted)));
  return ImageResource(Image{std::make_shared<util::PreparedSurface>(std::move(prepared))});
}

// The low 16 bits, as SDL's rectangle fields take them.
Sint16 low16_signed(std::int64_t v) { return static_cast<Sint16>(static_cast<std::uint16_t>(v & 0xFFFF)); }
Uint16 low16(std::int64_t v) { return static_cast<Uint16>(v & 0xFFFF); }

} // namespace

double SoundResource::duration() const { return chunk_ ? chunk_->alen / BYTESPERSEC : 0.0; }

util::PreparedSurface* ImageResource::surface() const {
  if (const auto* image = std::get_if<Image>(&value)) return image->surface.get();
  if (const auto* movie = std::get_if<Movie>(&value)) return movie->surface.get();
  return nullptr;
}

void ImageResource::start_movie() const {
  if (const auto* movie = std::get_if<Movie>(&value)) {
    movie->movie->rewind();
    movie->movie->play();
  }
}

void ImageResource::stop_movie() const {
  if (const auto* movie = std::get_if<Movie>(&value)) movie->movie->stop();
}

std::string get_basedir(const format::bms::Bms& bms) {
  if (bms.meta.basepath) return *bms.meta.basepath;
  std::string dir = std::filesystem::path(bms.bmspath).parent_path().string();
  // A chart named without a directory lies in the current one.
  return dir.empty() ? "." : dir;
}

util::Result<std::string> resolve_relative_path_result(std::string_view basedir, std::string_view path,
                                                       std::span<const std::string_view> exts) {
  auto found = util::resolve_relative_path(std::filesystem::path(basedir), path, exts);
  if (!found) return util::Err{"file not found"};
  // A FIFO would wait for a writer when opened, a device such as /dev/zero never ends.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*found, ec)) return util::Err{"not a regular file"};
  return found->string();
}

util::Result<SoundResource> load_sound(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, SOUND_EXTS));
  QV_TRY(chunk, has_ascii_suffix(resolved, ".mp3") ? load_mp3(resolved) : load_chunk(resolved));
  return SoundResource(std::move(chunk));
}

util::Result<ImageResource> load_image(std::string_view path, std::string_view basedir, bool load_movie) {
  if (has_ascii_suffix(path, ".mpg")) {
    if (!load_movie) return ImageResource();
    return open_movie(path, basedir);
  }
  return load_still_image(path, basedir);
}

void apply_blitcmd(std::vector<ImageResource>& imgres, const format::bms::BlitCmd& bc) {
  const auto src = static_cast<std::size_t>(bc.src.key.value);
  const auto dst = static_cast<std::size_t>(bc.dst.key.value);
  QV_ASSERT(src < imgres.size() && dst < imgres.size());
  const auto* from = std::get_if<Image>(&imgres[src].value);
  if (!from) return;
  if (imgres[dst].is_movie()) return;
  // Held here: the target may be the source's own slot.
  const std::shared_ptr<util::PreparedSurface> origin = from->surface;
  if (imgres[dst].is_none()) {
    auto created = util::PreparedSurface::create(BGAW, BGAH, false);
    if (!created) ui::die("PreparedSurface::new failed: " + created.error());
    SDL_Surface* target = created->get();
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    SDL_SetColorKey(target, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(target->format, 0, 0, 0));
    imgres[dst] = Image{std::make_shared<util::PreparedSurface>(std::move(*created))};
  }
  SDL_Surface* target = std::get<Image>(imgres[dst].value).surface->get();

  // 64-bit, so that no corner near the 32-bit limits overflows.
  const std::int64_t x = std::max<std::int64_t>(bc.x1, 0);
  const std::int64_t y = std::max<std::int64_t>(bc.y1, 0);
  const std::int64_t w = std::min<std::int64_t>(bc.x2, std::int64_t{bc.x1} + 256) - x;
  const std::int64_t h = std::min<std::int64_t>(bc.y2, std::int64_t{bc.y1} + 256) - y;
  // Corners out of order copy nothing (SDL would read the negative size as a huge one).
  if (w <= 0 || h <= 0) return;
  SDL_Rect from_rect{low16_signed(x), low16_signed(y), low16(w), low16(h)};
  SDL_Rect to_rect{low16_signed(bc.dx), low16_signed(bc.dy), low16(w), low16(h)};
  SDL_UpperBlit(origin->get(), &from_rect, target, &to_rect);
}

} // namespace engine

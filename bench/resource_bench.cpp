// Loading every sound slot of a chart, one after another as the loading step does, from
// a folder of 1,296 half-second files named in mixed case (44.1 kHz WAV, 44.1 kHz OGG,
// 48 kHz WAV, 44.1 kHz MP3), beside a baseline that lists the folder once per slot and
// loads the known path with SDL_mixer. The lookup keeps no cache, so its listing per
// slot is part of the cost by design.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/sound.hpp"
#include "util/filesearch.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int SLOTS = 1296;
constexpr std::array<std::string_view, 3> SOUND_EXTS = {".WAV", ".OGG", ".MP3"};

std::string key_name(int key) {
  constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[key / 36], digits[key % 36]};
}

// The chart's name for slot `key` and the file as it lies on disk: "kick_0a.wav" against
// "Kick_0A.Wav" (or "Kick_0A.Ogg" or "Kick_0A.Mp3", which the chart still calls .wav).
std::string requested(int key) {
  std::string name = "kick_" + key_name(key) + ".wav";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}
std::string on_disk(int key, std::string_view ext) { return "Kick_" + key_name(key) + std::string(ext); }

void put_le(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Half a second of a quiet square wave, stereo 16-bit.
void write_wav(const fs::path& path, int key, std::uint32_t rate) {
  const std::uint32_t frames = rate / 2, bytes = frames * 4;
  std::vector<std::int16_t> samples(frames * 2);
  const std::uint32_t period = 40 + static_cast<std::uint32_t>(key % 200);
  for (std::uint32_t i = 0; i < frames; ++i)
    samples[2 * i] = samples[2 * i + 1] = (i % period) < period / 2 ? 3000 : -3000;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put_le(out, 36 + bytes, 4);
  out.write("WAVEfmt ", 8);
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 2, 2);
  put_le(out, rate, 4);
  put_le(out, rate * 4, 4);
  put_le(out, 4, 2);
  put_le(out, 16, 2);
  out.write("data", 4);
  put_le(out, bytes, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Runs a tool found on PATH, without a shell; false when it is missing or fails.
bool run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sets of files, by benchmark argument.
enum Set : int { Wav = 0, Ogg = 1, Wav48k = 2, Mp3 = 3 };
constexpr std::array<std::string_view, 4> SET_NAMES = {"wav", "ogg", "wav48k", "mp3"};
constexpr std::array<std::string_view, 4> SET_EXTS = {".Wav", ".Ogg", ".Wav", ".Mp3"};

struct Folders {
  fs::path root;
  std::array<fs::path, 4> dirs;
  std::array<bool, 4> made{};

  Folders() {
    std::string name = (fs::temp_directory_path() / "qv-resource-bench-XXXXXX").string();
    root = mkdtemp(name.data());
    for (std::size_t set = 0; set < dirs.size(); ++set) {
      dirs[set] = root / SET_NAMES[set];
      fs::create_directories(dirs[set]);
    }
    for (int key = 0; key < SLOTS; ++key) {
      write_wav(dirs[Wav] / on_disk(key, ".Wav"), key, 44100);
      write_wav(dirs[Wav48k] / on_disk(key, ".Wav"), key, 48000);
    }
    made[Wav] = made[Wav48k] = true;

    // SDL has no encoder: one file from sox or ffmpeg, copied to every slot.
    const std::string source = (dirs[Wav] / on_disk(1, ".Wav")).string();
    const std::string ogg = (root / "one.ogg").string(), mp3 = (root / "one.mp3").string();
    const auto ffmpeg = [&](std::string codec, std::string out) {
      return run_tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source, "-c:a", codec, out});
    };
    made[Ogg] = run_tool({"sox", source, ogg}) || ffmpeg("libvorbis", ogg);
    made[Mp3] = ffmpeg("libmp3lame", mp3) || run_tool({"sox", source, mp3});
    for (Set set : {Ogg, Mp3}) {
      if (!made[set]) {
        std::fprintf(stderr, "neither sox nor ffmpeg made the %s file: its cases are skipped\n",
                     std::string(SET_NAMES[set]).c_str());
        continue;
      }
      const std::string& first = set == Ogg ? ogg : mp3;
      for (int key = 0; key < SLOTS; ++key) fs::copy_file(first, dirs[set] / on_disk(key, SET_EXTS[set]));
    }
  }
  ~Folders() { fs::remove_all(root); }
};

Folders* folders = nullptr;

const fs::path& folder(benchmark::State& state) { return folders->dirs[static_cast<std::size_t>(state.range(0))]; }
std::string_view disk_ext(benchmark::State& state) { return SET_EXTS[static_cast<std::size_t>(state.range(0))]; }

bool skip_missing(benchmark::State& state) {
  if (!folders->made[static_cast<std::size_t>(state.range(0))]) {
    state.SkipWithError("no such files (neither sox nor ffmpeg made them)");
    return true;
  }
  return false;
}

// SDL_mixer 1.2 loads no MP3 as a chunk: the baseline has none.
bool skip_mp3(benchmark::State& state) {
  if (state.range(0) == Mp3) {
    state.SkipWithError("SDL_mixer loads no MP3 chunk");
    return true;
  }
  return skip_missing(state);
}

// The cheapest listing there is: every name of the folder, read and dropped.
std::size_t list_folder(const fs::path& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::size_t bytes = 0;
  while (const dirent* entry = readdir(d)) bytes += std::strlen(entry->d_name);
  closedir(d);
  return bytes;
}

// Chunks are freed outside the timing: the loading step keeps them for play.
template <class LoadSlot>
void load_all(benchmark::State& state, LoadSlot&& load_slot) {
  if (skip_missing(state)) return;
  std::vector<engine::SharedChunk> chunks;
  chunks.reserve(SLOTS);
  for (auto _ : state) {
    for (int key = 0; key < SLOTS; ++key) chunks.push_back(load_slot(key));
    state.PauseTiming();
    for (const auto& chunk : chunks)
      if (!chunk) state.SkipWithError("a slot did not load");
    chunks.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

engine::SharedChunk load_slot(const std::string& dir, int key) {
  auto loaded = engine::load_sound(requested(key), dir);
  return loaded ? loaded->chunk() : engine::SharedChunk();
}

// A plain listing of the folder per slot, then the mixer on the path already known.
engine::SharedChunk load_known(const fs::path& dir, std::string_view ext, int key) {
  benchmark::DoNotOptimize(list_folder(dir));
  const std::string path = (dir / on_disk(key, ext)).string();
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
  return chunk ? engine::SharedChunk(chunk, Mix_FreeChunk) : engine::SharedChunk();
}

void BM_LoadSound(benchmark::State& state) {
  const std::string dir = folder(state).string();
  load_all(state, [&](int key) { return load_slot(dir, key); });
}

void BM_Baseline(benchmark::State& state) {
  if (skip_mp3(state)) return;
  const fs::path& dir = folder(state);
  load_all(state, [&](int key) { return load_known(dir, disk_ext(state), key); });
}

// Both, one folder pass after the other in each iteration, so that the load of a busy
// machine falls on both alike; the time is load_sound's, with the ratio as a counter.
void BM_Compared(benchmark::State& state) {
  if (skip_mp3(state)) return;
  const fs::path& dir = folder(state);
  const std::string dirname = dir.string();
  std::vector<engine::SharedChunk> chunks;
  chunks.reserve(SLOTS);
  double load_seconds = 0, baseline_seconds = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = clock::now();
    for (int key = 0; key < SLOTS; ++key) chunks.push_back(load_slot(dirname, key));
    const auto t1 = clock::now();
    chunks.clear();
    const auto t2 = clock::now();
    for (int key = 0; key < SLOTS; ++key) chunks.push_back(load_known(dir, disk_ext(state), key));
    const auto t3 = clock::now();
    chunks.clear();
    const double load = std::chrono::duration<double>(t1 - t0).count();
    load_seconds += load;
    baseline_seconds += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(load);
  }
  state.counters["baseline_ms"] = benchmark::Counter(baseline_seconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = load_seconds / baseline_seconds;
}

// The two halves of the baseline and of load_sound, apart.
void BM_LookupOnly(benchmark::State& state) {
  if (skip_missing(state)) return;
  const fs::path& dir = folder(state);
  for (auto _ : state)
    for (int key = 0; key < SLOTS; ++key) {
      auto found = util::resolve_relative_path(dir, requested(key), SOUND_EXTS);
      if (!found) state.SkipWithError("lookup failed");
      benchmark::DoNotOptimize(found);
    }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

void BM_ListingOnly(benchmark::State& state) {
  if (skip_missing(state)) return;
  const fs::path& dir = folder(state);
  for (auto _ : state)
    for (int key = 0; key < SLOTS; ++key) benchmark::DoNotOptimize(list_folder(dir));
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

// Decoding, conversion to the mixer's format and the chunk, on the path already known.
void BM_DecodeOnly(benchmark::State& state) {
  const fs::path& dir = folder(state);
  const std::string_view ext = disk_ext(state);
  load_all(state, [&](int key) {
    auto samples = engine::decode_sound((dir / on_disk(key, ext)).string());
    if (!samples) return engine::SharedChunk();
    auto chunk = engine::make_chunk(std::move(*samples));
    return chunk ? std::move(*chunk) : engine::SharedChunk();
  });
}

// The argument is the set: 0 44.1 kHz WAV, 1 OGG, 2 48 kHz WAV, 3 MP3.
BENCHMARK(BM_LoadSound)->ArgName("set")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline)->ArgName("set")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LookupOnly)->ArgName("set")->Arg(Wav)->Arg(Ogg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListingOnly)->ArgName("set")->Arg(Wav)->Arg(Ogg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOnly)->ArgName("set")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compared)->ArgName("set")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The disk driver into /dev/null consumes audio at once; no sound card is needed.
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
  setenv("SDL_DISKAUDIODELAY", "0", 0);
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) != 0) {
    std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
    return 1;
  }
  {
    Folders made;
    folders = &made;
    benchmark::RunSpecifiedBenchmarks();
    folders = nullptr;
  }
  Mix_CloseAudio();
  SDL_Quit();
  benchmark::Shutdown();
  return 0;
}

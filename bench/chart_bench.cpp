// Reading speed of charts: the chart reader against a baseline that only reads the file
// and splits it into lines, over one large generated chart written to a temporary file;
// then loading that chart (reader, loader and timeline build), and a million-note chart.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "format/bms/load.hpp"
#include "format/bms/parse.hpp"
#include "format/bms/stream.hpp"
#include "util/random.hpp"

#include "generated_charts.hpp"

namespace {

using bench::generate_chart;
using bench::generate_million_note_chart;

// A chart written once to a temporary file that is removed at exit.
struct TempChart {
  std::string path;
  explicit TempChart(const std::string& text) {
    char name[] = "/tmp/chart_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempChart() { std::remove(path.c_str()); }
  TempChart(const TempChart&) = delete;
  TempChart& operator=(const TempChart&) = delete;
};

const std::string& chart_path() {
  static const TempChart chart(generate_chart());
  return chart.path;
}

std::size_t chart_size() {
  static const std::size_t size = [] {
    auto stream = format::bms::FileStream::open(chart_path());
    return stream ? stream->size_hint() : 0;
  }();
  return size;
}

void BM_ReadAndSplitLines(benchmark::State& state) {
  std::size_t counted = 0;
  for (auto _ : state) {
    auto stream = format::bms::FileStream::open(chart_path());
    const auto bytes = format::bms::read_all(*stream);
    const std::string_view input = bytes->view();
    std::size_t lines = 1;
    const char* p = input.data();
    const char* end = p + input.size();
    while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(nl) + 1;
    }
    benchmark::DoNotOptimize(lines);
    counted = lines;
  }
  state.counters["lines"] = static_cast<double>(counted);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chart_size()));
}
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

void BM_EachBmsCommand(benchmark::State& state) {
  std::size_t commands = 0;
  for (auto _ : state) {
    auto stream = format::bms::FileStream::open(chart_path());
    commands = 0;
    auto read = format::bms::each_bms_command(*stream, nullptr, [&](const format::bms::BmsCommand& cmd) {
      benchmark::DoNotOptimize(cmd);
      ++commands;
      return true;
    });
    benchmark::DoNotOptimize(read);
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chart_size()));
}
BENCHMARK(BM_EachBmsCommand)->Unit(benchmark::kMillisecond);

// The reader feeding the loader, the channel data step and the timeline build.
std::size_t load_objects(const std::string& path) {
  const std::array<std::uint32_t, 1> seed = {1};
  util::IsaacRng rng(seed);
  auto stream = format::bms::FileStream::open(path);
  auto bms = format::bms::load_bms_from_reader(*stream, rng);
  return bms->timeline.objs.size();
}

void BM_LoadBmsFromReader(benchmark::State& state) {
  std::size_t objects = 0;
  for (auto _ : state) objects = load_objects(chart_path());
  state.counters["objects"] = static_cast<double>(objects);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chart_size()));
}
BENCHMARK(BM_LoadBmsFromReader)->Unit(benchmark::kMillisecond);

void BM_LoadMillionNotes(benchmark::State& state) {
  static const TempChart chart(generate_million_note_chart());
  std::size_t objects = 0;
  for (auto _ : state) objects = load_objects(chart.path);
  state.counters["objects"] = static_cast<double>(objects);
  // The peak of the whole process, this benchmark being the largest.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadMillionNotes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Measures the throughput of two string helpers, UTF-8 repair and trimming, over the same
 * generated text. Each benchmark builds the text before its timed loop and reports bytes per
 * second.
 */
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "util/std.hpp"

namespace {

// About a megabyte of chart-like lines, a third of them with Japanese text.
std::string sample_text() {
  std::string s;
  for (int i = 0; s.size() < (1 << 20); ++i) {
    if (i % 3 == 0) s += "#TITLE \xE6\x9B\xB2\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D [ANOTHER]\r\n";
    else s += "#00111:01020304050607080900AA00BB00CC00\r\n";
  }
  return s;
}

void BM_FixUtf8Into(benchmark::State& state) {
  const std::string text = sample_text();
  std::string out;
  for (auto _ : state) {
    // Emptying the string normally keeps its capacity, so later iterations time the repair without
    // the buffer growing again.
    out.clear();
    // The sample is valid UTF-8 throughout, so this times the path with nothing to replace.
    util::fix_utf8_into(out, text, [](std::string_view) { return "\xEF\xBF\xBD"; });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FixUtf8Into);

void BM_TrimLines(benchmark::State& state) {
  const std::string text = sample_text();
  for (auto _ : state) {
    std::size_t total = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      // Without a newline the count is npos, which takes all that remains; otherwise the line
      // keeps its '\r' for the trim.
      std::string_view line = rest.substr(0, nl);
      total += util::trim(line).size();
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TrimLines);

} // namespace

BENCHMARK_MAIN();

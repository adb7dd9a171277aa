#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test under a virtual X server with SDL's dummy audio, then runs the fuzzers
# for a bounded time (QV_FUZZ_SECONDS each, 60 by default; 0 skips them).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
tools/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=ON >/dev/null
cmake --build build/asan -j"$jobs"

export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# llvmpipe renders on the calling thread: LeakSanitizer's exit-time scan otherwise crashes
# now and then ("Tracer caught signal 11") reading the thread-local memory of Mesa's
# worker threads, failing a test that passed.
export LP_NUM_THREADS=0
# -noreset: Xvfb otherwise resets when its last client leaves and refuses connections
# meanwhile, which SDL's probe-then-open of the display runs into.
xvfb-run -a -s '-screen 0 1024x768x24 -noreset' \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

fuzz_seconds="${QV_FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" != 0 ] && compgen -G 'fuzz/*_fuzzer.cpp' >/dev/null; then
  CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j"$jobs"
  for src in fuzz/*_fuzzer.cpp; do
    name="$(basename "$src" .cpp)"
    corpus="build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    echo "Fuzzing $name for ${fuzz_seconds}s"
    "build/fuzz/$name" -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 "$corpus" 2>"build/fuzz/$name.log" ||
      { tail -n 60 "build/fuzz/$name.log"; exit 1; }
    tail -n 12 "build/fuzz/$name.log"
  done
fi

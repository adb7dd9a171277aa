#!/usr/bin/env bash
# Installs what is missing, builds quorvane and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$here/build/release" -j"$(nproc)" --target quorvane >/dev/null
exec "$here/build/release/quorvane" "$@"

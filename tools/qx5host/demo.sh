#!/usr/bin/env bash
# The demo: builds the plug-in and the substitute host into build/ and replays the
# recorded lunch session of samples/ through it, printing one line per title command.
# Options after the script's name go to qx5host (for example --format xml, --out DIR).
set -euo pipefail
cd "$(dirname "$0")/../.."

# As root install-deps installs the Debian packages of the native build (not the i386,
# Java and browser packages, which only CI needs); otherwise it names what is missing,
# and the demo goes on and lets the build say what it still lacks.
if ! bash .ci/install-deps; then
  echo "demo: going on with the packages that are installed" >&2
fi
for tool in cmake c++ pkg-config; do
  if ! command -v "$tool" >/dev/null; then
    echo "demo: $tool is missing: install the packages named above (as root: bash .ci/install-deps)" >&2
    exit 1
  fi
done

# Only what the replay needs: the plug-in, the error library beside it and the host tool
# (the tests build with `cmake --build build -j$(nproc)`).
mkdir -p build
log=build/demo-build.log
jobs=$(nproc 2>/dev/null || echo 2)
echo "demo: building into build/ (a minute or two the first time; output in $log)" >&2
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build -j "$jobs" --target ZQNVidT faults32 qx5host; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "demo: the build failed (above, all of it in $log): install what it names and run the demo again" >&2
  exit 1
fi

echo "demo: replaying samples/ through build/ZQNVidT.so" >&2
exec build/qx5host "$@" samples

#!/usr/bin/env bash
# Cross-builds the host library, crovin-render and the Windows launch tests with Debian's
# mingw-w64 and runs them under Debian's wine: the launcher's search and ".exe" rule, exit-status
# texts, arguments through the Windows command line, cancel, and the CLI itself.
# The window (WebView2) and crovin-server (no mingw builds of its libraries in Debian) are not
# part of this build. Usage: scripts/test-windows.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-windows}"

# The cross compiler and wine, when this machine has not got them yet (as root, like deps.sh).
for p in mingw-w64 wine wine64; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mingw-w64 wine wine64
    break
  fi
done
native="build"   # the native build, for the CLI's reference output

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCROVIN_WERROR=ON -DCROVIN_COMPONENTS="core;src;cli" \
  -DCROVIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target crovin-render crovin_host_win_tests

# A wine prefix of the build's own, made once; wine's own chatter is silenced.
export WINEPREFIX="$(realpath "$build")/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true

ctest --test-dir "$build" -R WindowsLaunch --output-on-failure

# The CLI under wine gives the same compiled run as the native one, and reports a failing tool.
bin="$build/bin"
wine "$bin/crovin-render.exe" --version
if [ -x "$native/bin/crovin-render" ]; then
  request=core/tests/golden/running_example.request.json
  expected="$("$native/bin/crovin-render" compile "$request")"
  actual="$(wine "$bin/crovin-render.exe" compile "$request" | tr -d '\r')"
  [ "$expected" = "$actual" ] || { echo "crovin-render.exe compile differs from the native CLI" >&2; exit 1; }
  echo "crovin-render.exe compile: same output as the native CLI"
fi
tools="$bin/fake-tools"
# The lookup takes a file named exactly "ffprobe"; the launcher then runs "ffprobe.exe" first.
mkdir -p "$tools" && cp "$bin/crovin_fake_tool.exe" "$tools/ffprobe.exe" && : >"$tools/ffprobe"
: >"$bin/clip.mp4"
message="$(cd "$bin" && CVORIN_FFMPEG_DIR=fake-tools CROVIN_FAKE_MODE=exit:1 \
  wine crovin-render.exe probe clip.mp4 2>&1 | tr -d '\r' || true)"
echo "crovin-render.exe probe with a failing ffprobe: $message"
case "$message" in
  *"ffprobe exited with exit code: 1"*) ;;
  *) echo "unexpected message" >&2; exit 1 ;;
esac
echo "windows tests passed under wine"

#!/usr/bin/env bash
# Builds everything, starts the local service and opens the editor.
# Without a display (a server, a container) the window opens under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh

server_pid=
if [ -x build/bin/crovin-server ]; then
  build/bin/crovin-server &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
  # The editor reads the service's per-user key at start; the service makes it on first start.
  key_file="${CROVIN_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/crovin-server}/public-key"
  for _ in $(seq 50); do [ -f "$key_file" ] && break; sleep 0.1; done
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/bin/crovin "$@"
else
  echo "no display found: running the editor under xvfb-run" >&2
  xvfb-run -a -s "-screen 0 1400x900x24" build/bin/crovin "$@"
fi

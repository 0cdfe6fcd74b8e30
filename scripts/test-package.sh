#!/usr/bin/env bash
# Builds the Debian package from ./build and checks it the way a user meets it: the desktop
# entry and AppStream metadata validate, and the package installs, runs and uninstalls cleanly
# in a fresh Debian 12 root made here with debootstrap (as root; about 200 MB of downloads).
# Usage: scripts/test-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
work="$build/package-test"
root="$work/root"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb="$(ls "$work"/crovin_*_amd64.deb)"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# What is inside, validated as the desktop and software centres read it.
rm -rf "$work/contents" && dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/com.crovin.desktop.desktop"
appstreamcli validate --no-net --pedantic \
  "$work/contents/usr/share/metainfo/com.crovin.desktop.metainfo.xml" >/dev/null
for size in 16 24 32 48 64 128 256 512; do
  test -f "$work/contents/usr/share/icons/hicolor/${size}x${size}/apps/com.crovin.desktop.png"
done
# The menu entry opens a video the way `crovin FILE` does (the desktop tests open a file so).
entry="$work/contents/usr/share/applications/com.crovin.desktop.desktop"
grep -qx 'Exec=crovin %f' "$entry"
grep -q '^MimeType=.*video/mp4;' "$entry"
echo "desktop entry, metadata and icons: valid"

# A clean Debian 12 root, made once per build folder (a finished one is reused).
if [ ! -f "$root/.crovin-bootstrapped" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log"
  # The same suites as this machine (security updates included), so the package's library
  # versions, taken from this machine's build, can be met.
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
  fi
  touch "$root/.crovin-bootstrapped"
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/crovin.deb"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/crovin.deb >"$work/install.log"
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version}' crovin)"
in_root crovin --version
in_root crovin-render --help >/dev/null
in_root crovin-server --help >/dev/null
echo "crovin --version, crovin-render --help and crovin-server --help run in the clean root"

in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq crovin >"$work/purge.log"
for f in usr/bin/crovin usr/bin/crovin-render usr/bin/crovin-server \
  usr/share/applications/com.crovin.desktop.desktop usr/share/metainfo/com.crovin.desktop.metainfo.xml; do
  if [ -e "$root/$f" ]; then echo "left behind after purge: /$f" >&2; exit 1; fi
done
echo "uninstalled cleanly"

#!/usr/bin/env bash
# Checks the Debian package on a fresh Debian 12, as a user's machine would get
# it. Run as root from the repository's folder; it downloads a minimal Debian
# (about 50 MB) and the package's dependencies (a few hundred MB), so it is not
# part of the test command.
#
#   scripts/check-package.sh [--keep] [PACKAGE.deb]
#
# Without PACKAGE.deb it builds one first (preset "package": Release, no tests,
# no benchmarks; build/package/tunecrate_<version>_<arch>.deb). Then, in a new
# chroot (TUNECRATE_CHROOT, default /var/tmp/tunecrate-chroot), it checks that:
#   1. apt installs the package with its Depends alone (no Recommends);
#   2. "tunecrate --version" prints "Tunecrate <the package's version>";
#   3. the app reaches the sign-in screen (offscreen), and again on a virtual X
#      display (xvfb is installed for that after the first start);
#   4. a second start on the same data folder exits 0 and the first is raised;
#   5. "dpkg -r tunecrate" removes every file the package installed.
# It prints the figures it measured. proc is unmounted and the chroot deleted
# at the end (kept with --keep).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

keep=0
deb=""
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    -h | --help)
      sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) deb="$arg" ;;
  esac
done

if ((EUID != 0)); then
  echo "check-package: run as root (debootstrap, chroot, mount)" >&2
  exit 2
fi

root="${TUNECRATE_CHROOT:-/var/tmp/tunecrate-chroot}"
case "$root" in
  "$here" | "$here"/*)
    echo "check-package: keep the chroot out of the checkout ($root)" >&2
    exit 2
    ;;
esac

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}
seconds_since() { echo $((($(date +%s%N) - $1) / 1000000)) | awk '{printf "%.1f", $1 / 1000}'; }

# 0. The package.
if [[ -z "$deb" ]]; then
  step "Building the package (preset \"package\")"
  export CCACHE_DIR="${CCACHE_DIR:-/var/cache/tunecrate-ccache}" CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
  [[ -f build/package/build.ninja ]] || cmake --preset package
  cmake --build --preset package -- -j2
  cpack --preset package
  deb="$(ls -t build/package/tunecrate_*.deb | head -n1)"
fi
[[ -f "$deb" ]] || fail "no package at $deb"
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
version="$(dpkg-deb -f "$deb" Version)"
echo "Package: $deb ($(du -k "$deb" | cut -f1) KiB, version $version)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# 1. A fresh Debian 12.
mirror="$( (grep -shoE '^(URIs:|deb) +https?://[^ ]+' /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list.d/*.list /etc/apt/sources.list || true) | grep -v security | head -n1 |
  awk '{print $2}')"
mirror="${mirror:-http://deb.debian.org/debian}"
command -v debootstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null

cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  if ((keep == 0)) && [[ -d "$root" ]]; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT

step "Fresh Debian 12 in $root (mirror $mirror)"
if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
rm -rf --one-file-system "$root"
started=$(date +%s%N)
debootstrap --variant=minbase bookworm "$root" "$mirror" >/var/tmp/tunecrate-debootstrap.log 2>&1 ||
  fail "debootstrap (log: /var/tmp/tunecrate-debootstrap.log)"
echo "debootstrap: $(seconds_since "$started") s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "Installing the package with its Depends"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
started=$(date +%s%N)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "/tmp/$(basename "$deb")" >/var/tmp/tunecrate-apt.log 2>&1 ||
  {
    tail -n 30 /var/tmp/tunecrate-apt.log
    fail "apt-get install (log: /var/tmp/tunecrate-apt.log)"
  }
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
echo "apt-get install: $(seconds_since "$started") s, $((after - before)) packages," \
  "$(grep -oE 'Need to get [^ ]+ [kMG]?B' /var/tmp/tunecrate-apt.log | head -n1 | cut -d' ' -f4-) downloaded," \
  "$(grep -oE '[0-9.,]+ [kMG]?B of additional disk space' /var/tmp/tunecrate-apt.log | cut -d' ' -f1-2) on disk"
in_root dpkg -L tunecrate | sort >/var/tmp/tunecrate-files.txt

step "Playback plugins"
# What the gstreamer pipeline needs for the app's formats (mp3, wav, aac) and
# an audio output; they come with the Depends, not with the program.
gst="$(find "$root/usr/lib" -maxdepth 2 -type d -name gstreamer-1.0 | head -n1)"
for plugin in playback typefindfunctions audioconvert audioresample wavparse audioparsers \
  libav pulseaudio autodetect; do
  [[ -f "$gst/libgst$plugin.so" ]] || fail "gstreamer plugin missing: $plugin"
done
echo "playbin, wav, mp3/aac (libav), pulse and auto audio sinks: present"

step "tunecrate --version"
printed="$(in_root tunecrate --version)"
echo "$printed"
[[ "$printed" == "Tunecrate $version" ]] || fail "expected \"Tunecrate $version\""

# Starts the app in the chroot on data folder $1, logging to $root/tmp/$2.log,
# the rest of the arguments put before the program (variables, a wrapper).
# Waits for the sign-in screen's first frame and leaves the app running
# (app_pid); ready_ms is the time it reported.
start_app() {
  local data="$1" name="$2"
  shift 2
  # In a session of its own, so stop_app ends the whole tree (xvfb-run, Xvfb).
  setsid chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/runtime TUNECRATE_REPORT_FIRST_FRAME=1 TUNECRATE_REPORT_RAISE=1 \
    QT_MEDIA_BACKEND=gstreamer "$@" tunecrate --data-dir "$data" >"$root/tmp/$name.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1 600); do
    if grep -q '^signin-frame ' "$root/tmp/$name.log"; then
      ready_ms="$(grep -oE '^signin-frame [0-9]+' "$root/tmp/$name.log" | cut -d' ' -f2)"
      # Anything the toolkit found missing (a QML module, a plugin) shows here.
      grep -iE 'not installed|cannot load|could not|failed' "$root/tmp/$name.log" | head -n5 |
        sed 's/^/  app says: /' >&2 || true
      return 0
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$root/tmp/$name.log" >&2
  return 1
}
# Stops the app started last and everything started with it (under xvfb-run,
# the X server too): the process group start_app made.
stop_app() {
  kill -- "-$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  local _
  for _ in $(seq 1 50); do
    pgrep -g "$app_pid" >/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$app_pid" 2>/dev/null || true
}
mkdir -m 700 "$root/tmp/runtime"

step "Start-up offscreen"
start_app /tmp/data-offscreen offscreen QT_QPA_PLATFORM=offscreen || fail "no sign-in screen offscreen"
echo "sign-in screen after $ready_ms ms"

step "Second start on the same data folder"
started=$(date +%s%N)
in_root env XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen \
  tunecrate --data-dir /tmp/data-offscreen >"$root/tmp/second.log" 2>&1 ||
  fail "second start: $(cat "$root/tmp/second.log")"
echo "second start exited 0 after $(seconds_since "$started") s: $(cat "$root/tmp/second.log")"
for _ in $(seq 1 50); do
  grep -q '^raised$' "$root/tmp/offscreen.log" && break
  sleep 0.1
done
grep -q '^raised$' "$root/tmp/offscreen.log" || fail "the first start was not raised"
kill -0 "$app_pid" || fail "the first start is gone"
echo "the first start was raised and runs on"
stop_app

step "Start-up on a virtual X display (xvfb installed now)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth \
  >>/var/tmp/tunecrate-apt.log 2>&1 || fail "installing xvfb"
start_app /tmp/data-x11 x11 xvfb-run -a -s "-screen 0 1280x900x24" ||
  fail "no sign-in screen on Xvfb"
echo "sign-in screen after $ready_ms ms"
stop_app
sleep 0.5

step "dpkg -r tunecrate"
in_root dpkg -r tunecrate >/dev/null
status="$(in_root dpkg-query -W -f='${Status}' tunecrate 2>/dev/null || true)"
echo "status after removal: ${status:-not known to dpkg}"
[[ -z "$status" || "$status" == *not-installed* ]] || fail "package still registered: $status"
left=0
while read -r path; do
  if [[ -f "$root$path" || -L "$root$path" ]]; then
    echo "left behind: $path" >&2
    left=$((left + 1))
  fi
done </var/tmp/tunecrate-files.txt
((left == 0)) || fail "$left files left behind"
echo "removed: none of the $(wc -l </var/tmp/tunecrate-files.txt) paths the package listed is left as a file"

step "All checks passed"

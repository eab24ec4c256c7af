#!/usr/bin/env bash
# Developer entry point for a Debian 12 machine, run as root (or with sudo).
#
#   scripts/dev.sh start   install what is missing, build, start the app
#   scripts/dev.sh test    install what is missing, build, run every test
#   scripts/dev.sh build   install what is missing and build only
#   scripts/dev.sh bench   install what is missing, build, run the benchmarks
#
# Idempotent: packages are installed only when dpkg reports them missing, and
# the build is incremental (ccache-backed) in build/<preset>.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Everything the build, the app and the tests need from Debian.
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev libqt6sql6-sqlite
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-dialogs qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-window qml6-module-qttest qml6-module-qtmultimedia qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qt-labs-folderlistmodel
  libsqlite3-dev libsodium-dev libxxhash-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth xdotool imagemagick libgl1-mesa-dri fonts-manrope
  pulseaudio pulseaudio-utils sox ffmpeg gstreamer1.0-tools
  qtkeychain-qt6-dev gnome-keyring dbus curl python3 libgstreamer1.0-dev libebur128-dev
)

install_missing() {
  local missing=()
  local pkg
  for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if ((EUID != 0)); then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local preset="$1"
  # The compiler cache lives outside the checkout, and paths inside the
  # checkout are hashed relative to it, so a fresh clone on the same machine
  # (CI) reuses what an earlier build compiled.
  # (CCACHE_DIR overrides; as root the machine-wide /var/cache is used.)
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/tunecrate-ccache"
  if ((EUID == 0)); then cache=/var/cache/tunecrate-ccache; fi
  export CCACHE_DIR="${CCACHE_DIR:-$cache}"
  export CCACHE_BASEDIR="$here"
  export CCACHE_NOHASHDIR=1
  if [[ ! -f "build/$preset/build.ninja" ]]; then
    cmake --preset "$preset"
  fi
  cmake --build --preset "$preset"
}

# A private runtime folder and a headless display for anything Qt starts in tests.
headless_env() {
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tunecrate-runtime.XXXXXX)}"
  chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
}

cmd="${1:-}"
case "$cmd" in
  start)
    install_missing
    build dev
    shift
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
      echo "No display found: starting the app on a virtual display (xvfb-run)." >&2
      exec xvfb-run -a -s "-screen 0 1280x900x24" build/dev/src/app/tunecrate "$@"
    fi
    exec build/dev/src/app/tunecrate "$@"
    ;;
  test)
    install_missing
    build dev
    headless_env
    scripts/hosted-emulators.sh check
    ctest --preset dev
    ;;
  build)
    install_missing
    build dev
    ;;
  bench)
    install_missing
    build release
    shift
    for b in build/release/bench/bench_*; do
      [[ -x "$b" ]] && "$b" "$@"
    done
    ;;
  *)
    echo "usage: $0 start|test|build|bench" >&2
    exit 2
    ;;
esac

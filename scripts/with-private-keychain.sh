#!/usr/bin/env bash
# Runs a command with a private Secret Service: its own D-Bus session and an
# unlocked keyring in a scratch home folder, so a test can use the system
# keychain without touching the user's. Without dbus-run-session or
# gnome-keyring-daemon it says so in one line and exits 0 with the command
# not run (the keychain test then counts as skipped).
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "No dbus-run-session or gnome-keyring-daemon: the keychain test is skipped."
  exit 0
fi
scratch="$(mktemp -d /tmp/tunecrate-keyring.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export TUNECRATE_TEST_KEYCHAIN=1
# A password on stdin creates and unlocks the login keyring without a prompt.
exec dbus-run-session -- sh -c 'eval "$(printf scratch | gnome-keyring-daemon --unlock --components=secrets)"; export GNOME_KEYRING_CONTROL; exec "$@"' sh "$@"

#!/usr/bin/env bash
# Starts and stops the local emulators of the hosted document database and
# identity service for the hosted backends' tests (ctest runs this as a
# fixture around the tests that need them).
#
#   scripts/hosted-emulators.sh start DIR   start both, write DIR/env
#   scripts/hosted-emulators.sh stop DIR    stop what start started
#   scripts/hosted-emulators.sh check       say, one line each, which cannot
#                                           run here (the test command's
#                                           first words), and start nothing
#
# DIR/env holds FIRESTORE_EMULATOR_HOST, FIREBASE_AUTH_EMULATOR_HOST and
# TUNECRATE_EMULATOR_PROJECT lines for the emulators that started, and
# DIR/app-config.json an app configuration for hosted mode on them. One that
# cannot run here (no Java, no emulator, no npm) is named in one line and left
# out: the tests that need it skip, the rest run. The Firestore emulator loads
# deploy/firestore.rules, so tests run under the rules a deployment uses.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || ( -z "$dir" && "$cmd" != check ) ]]; then
  echo "usage: $0 start|stop DIR, or $0 check" >&2
  exit 2
fi
project=demo-tunecrate
firestore_emulator=/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator
if ((EUID == 0)); then tools=/var/cache/tunecrate-tools; else tools="${XDG_CACHE_HOME:-$HOME/.cache}/tunecrate-tools"; fi
firebase="$tools/firebase/node_modules/.bin/firebase"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until URL answers (any HTTP status), at most $2 seconds.
wait_http() {
  local url="$1" limit="$2" i
  for ((i = 0; i < limit * 4; i++)); do
    if curl -s -o /dev/null --max-time 1 "$url"; then return 0; fi
    sleep 0.25
  done
  return 1
}

stop() {
  local pidfile
  for pidfile in "$dir"/*.pid; do
    [[ -f "$pidfile" ]] || continue
    # Each emulator runs in its own process group (setsid): stop all of it.
    kill -TERM -- "-$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  done
}

start() {
  stop
  mkdir -p "$dir"
  : >"$dir/env"
  echo "TUNECRATE_EMULATOR_PROJECT=$project" >>"$dir/env"

  if ! command -v java >/dev/null; then
    echo "Firestore emulator: Java is missing; the tests that need the emulator are skipped."
  elif [[ ! -x "$firestore_emulator" ]]; then
    echo "Firestore emulator: not installed ($firestore_emulator); the tests that need it are skipped."
  else
    local port
    port="$(free_port)"
    setsid "$firestore_emulator" start --host=127.0.0.1 --port="$port" \
      --rules="$here/deploy/firestore.rules" >"$dir/firestore.log" 2>&1 &
    echo $! >"$dir/firestore.pid"
    if wait_http "http://127.0.0.1:$port/" 60; then
      echo "FIRESTORE_EMULATOR_HOST=127.0.0.1:$port" >>"$dir/env"
      echo "Firestore emulator on 127.0.0.1:$port"
    else
      echo "Firestore emulator: did not start within 60 s (see $dir/firestore.log); its tests are skipped."
    fi
  fi

  if [[ ! -x "$firebase" ]] && command -v npm >/dev/null; then
    echo "Installing the identity emulator (npm firebase-tools) into $tools/firebase ..."
    mkdir -p "$tools/firebase"
    npm install --no-audit --no-fund --silent --prefix "$tools/firebase" firebase-tools@13 >"$dir/npm.log" 2>&1 || true
  fi
  if ! command -v node >/dev/null || [[ ! -x "$firebase" ]]; then
    echo "Identity emulator: Node.js or the npm package firebase-tools is missing; the tests that need it are skipped."
  else
    local port
    port="$(free_port)"
    mkdir -p "$dir/auth"
    # The hub and logging ports are fixed by default: free ones, so several
    # runs (and developers' own emulators) can share the machine.
    printf '{"emulators": {"auth": {"host": "127.0.0.1", "port": %s}, "hub": {"host": "127.0.0.1", "port": %s}, "logging": {"host": "127.0.0.1", "port": %s}, "ui": {"enabled": false}}}\n' \
      "$port" "$(free_port)" "$(free_port)" >"$dir/auth/firebase.json"
    (cd "$dir/auth" && exec setsid "$firebase" emulators:start --only auth --project "$project" >"$dir/auth.log" 2>&1) &
    echo $! >"$dir/auth.pid"
    if wait_http "http://127.0.0.1:$port/" 60; then
      echo "FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:$port" >>"$dir/env"
      echo "Identity emulator on 127.0.0.1:$port"
    else
      echo "Identity emulator: did not start within 60 s (see $dir/auth.log); its tests are skipped."
    fi
  fi
  write_app_config
  return 0
}

# An app configuration for hosted mode on these emulators (DIR/app-config.json,
# for TUNECRATE_CONFIG). Object storage and search have no emulator: their
# addresses point at a closed port until a test puts loopback servers there.
write_app_config() {
  local firestore auth
  firestore="$(sed -n 's/^FIRESTORE_EMULATOR_HOST=//p' "$dir/env")"
  auth="$(sed -n 's/^FIREBASE_AUTH_EMULATOR_HOST=//p' "$dir/env")"
  rm -f "$dir/app-config.json"
  if [[ -z "$firestore" || -z "$auth" ]]; then return; fi
  cat >"$dir/app-config.json" <<JSON
{
  "backend": "hosted",
  "hosted": {
    "project_id": "$project",
    "api_key": "emulator-key",
    "storage_bucket": "$project.appspot.com",
    "storage_url": "http://127.0.0.1:9/v0",
    "search_app_id": "EMULATED",
    "search_api_key": "emulator-search-key",
    "search_hosts": ["http://127.0.0.1:9"],
    "firestore_emulator_host": "$firestore",
    "auth_emulator_host": "$auth"
  }
}
JSON
}

# The emulators' prerequisites, one line for each that is missing; the npm
# package is installed at start, so only Node.js and npm count here.
check() {
  if ! command -v java >/dev/null; then
    echo "Hosted tests: Java is missing, so the Firestore emulator cannot run; its tests are skipped."
  elif [[ ! -x "$firestore_emulator" ]]; then
    echo "Hosted tests: the Firestore emulator is not installed ($firestore_emulator); its tests are skipped."
  fi
  if ! command -v node >/dev/null || { [[ ! -x "$firebase" ]] && ! command -v npm >/dev/null; }; then
    echo "Hosted tests: Node.js or npm is missing, so the identity emulator cannot run; its tests are skipped."
  fi
  return 0
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  check) check ;;
  *) echo "usage: $0 start|stop DIR, or $0 check" >&2; exit 2 ;;
esac

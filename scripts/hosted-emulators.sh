#!/usr/bin/env bash
# The local hosted stack: everything a hosted deployment runs, on this
# computer. ctest runs it as a fixture around the tests that need it, and a
# developer can run the real app on it.
#
#   scripts/hosted-emulators.sh start DIR   start the stack, write DIR/env and
#                                           DIR/app-config.json
#   scripts/hosted-emulators.sh stop DIR    stop what start started
#   scripts/hosted-emulators.sh check       say, one line each, what cannot
#                                           run here (the test command's first
#                                           words), and start nothing
#
# What runs:
#   - the document database emulator (the Google Cloud CLI's, under
#     deploy/firestore.rules), the identity emulator and the functions of
#     deploy/functions, under the emulator suite of the npm package
#     firebase-tools (installed on first use into /var/cache/tunecrate-tools;
#     the functions run on this computer's Node.js, and nothing is
#     downloaded at run time);
#   - the search and object storage stand-ins (tunecrate_search_standin and
#     tunecrate_storage_standin, built with the tests; TUNECRATE_STANDIN_DIR
#     names their folder, default build/dev/tests/hosted), the search one with
#     the indexes' settings applied.
# The search keys are made up at each start: the search-only parent key and
# the write key go to the search stand-in and to the functions (as their
# secrets, in DIR/functions/.secret.local), and to DIR/secrets.env (0600) for
# the function tests; the app's configuration holds none. Without Node.js or
# npm the database emulator runs alone (as before) and the rest is named in
# one line.
#
# DIR/env holds FIRESTORE_EMULATOR_HOST, FIREBASE_AUTH_EMULATOR_HOST,
# FUNCTIONS_EMULATOR_HOST, TUNECRATE_EMULATOR_PROJECT, TUNECRATE_SEARCH_HOST,
# TUNECRATE_SEARCH_APP_ID and TUNECRATE_STORAGE_URL lines for what started.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || (-z "$dir" && "$cmd" != check) ]]; then
  echo "usage: $0 start|stop DIR, or $0 check" >&2
  exit 2
fi
project=demo-tunecrate
search_app_id=LOCALSTACK
firestore_home=/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator
firestore_emulator=$firestore_home/cloud_firestore_emulator
if ((EUID == 0)); then tools=/var/cache/tunecrate-tools; else tools="${XDG_CACHE_HOME:-$HOME/.cache}/tunecrate-tools"; fi
firebase="$tools/firebase/node_modules/.bin/firebase"
standins="${TUNECRATE_STANDIN_DIR:-$here/build/dev/tests/hosted}"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

random_key() {
  python3 -c 'import secrets; print(secrets.token_hex(16))'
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

# Waits until FILE holds a line matching PATTERN, at most $3 seconds, while
# the process of PIDFILE lives.
wait_line() {
  local file="$1" pattern="$2" limit="$3" pidfile="$4" i
  for ((i = 0; i < limit * 4; i++)); do
    if grep -q "$pattern" "$file" 2>/dev/null; then return 0; fi
    kill -0 "$(cat "$pidfile")" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}

stop() {
  local pidfile
  for pidfile in "$dir"/*.pid; do
    [[ -f "$pidfile" ]] || continue
    # Each part runs in its own process group (setsid): stop all of it.
    kill -TERM -- "-$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  done
}

have_node() {
  command -v node >/dev/null && command -v npm >/dev/null
}

install_firebase_tools() {
  if [[ ! -x "$firebase" ]] && have_node; then
    echo "Installing the emulator suite (npm firebase-tools) into $tools/firebase ..."
    mkdir -p "$tools/firebase"
    npm install --no-audit --no-fund --silent --cache "$tools/npm-cache" --prefix "$tools/firebase" \
      firebase-tools@13 >"$dir/npm.log" 2>&1 || true
  fi
  [[ -x "$firebase" ]] && have_node
}

# A stand-in program on a free port: NAME, then its arguments.
start_standin() {
  local name="$1" program="$standins/tunecrate_$1_standin"
  shift
  if [[ ! -x "$program" ]]; then
    echo "The $name stand-in is not built ($program); build the tests first."
    return 1
  fi
  rm -f "$dir/$name.port"
  setsid "$program" --port-file "$dir/$name.port" "$@" >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
  local i
  for ((i = 0; i < 40; i++)); do
    [[ -s "$dir/$name.port" ]] && return 0
    sleep 0.25
  done
  echo "The $name stand-in did not start (see $dir/$name.log)."
  return 1
}

# The database emulator alone, without the emulator suite (no Node.js).
start_firestore_alone() {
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
}

# The functions' folder of this stack: the built package of deploy/functions
# with this stack's parameters and secrets next to it (the emulator reads
# them from the functions' folder, and the checkout must not hold them).
functions_folder() {
  local search_host="$1" write_key="$2" parent_key="$3"
  rm -rf "$dir/functions"
  mkdir -p "$dir/functions"
  local part
  for part in package.json lib node_modules; do
    ln -s "$here/deploy/functions/$part" "$dir/functions/$part"
  done
  # Every parameter, defaults too: the emulator asks for any it is not given.
  printf 'SEARCH_APP_ID=%s\nSEARCH_HOSTS=%s\nFUNCTIONS_REGION=us-central1\n' "$search_app_id" "$search_host" \
    >"$dir/functions/.env.local"
  (umask 077 && printf 'SEARCH_WRITE_KEY=%s\nSEARCH_PARENT_KEY=%s\n' "$write_key" "$parent_key" \
    >"$dir/functions/.secret.local")
}

start() {
  stop
  mkdir -p "$dir"
  rm -f "$dir/secrets.env" "$dir/app-config.json"
  : >"$dir/env"
  echo "TUNECRATE_EMULATOR_PROJECT=$project" >>"$dir/env"

  local firestore_ok=1
  if ! command -v java >/dev/null; then
    echo "Firestore emulator: Java is missing; the tests that need the emulator are skipped."
    firestore_ok=0
  elif [[ ! -x "$firestore_emulator" ]]; then
    echo "Firestore emulator: not installed ($firestore_emulator); the tests that need it are skipped."
    firestore_ok=0
  fi

  # The stand-ins, with this start's keys.
  local write_key parent_key search_host="" storage_url=""
  write_key="$(random_key)"
  parent_key="$(random_key)"
  if TUNECRATE_SEARCH_APP_ID=$search_app_id TUNECRATE_SEARCH_KEY=$parent_key \
    TUNECRATE_SEARCH_WRITE_KEY=$write_key start_standin search; then
    search_host="http://127.0.0.1:$(cat "$dir/search.port")"
    echo "TUNECRATE_SEARCH_HOST=$search_host" >>"$dir/env"
    echo "TUNECRATE_SEARCH_APP_ID=$search_app_id" >>"$dir/env"
    (umask 077 && printf 'SEARCH_APP_ID=%s\nSEARCH_WRITE_KEY=%s\nSEARCH_PARENT_KEY=%s\n' \
      "$search_app_id" "$write_key" "$parent_key" >"$dir/secrets.env")
    echo "Search stand-in on $search_host"
  fi
  if start_standin storage --bucket "$project.appspot.com"; then
    storage_url="http://127.0.0.1:$(cat "$dir/storage.port")/v0"
    echo "TUNECRATE_STORAGE_URL=$storage_url" >>"$dir/env"
    echo "Storage stand-in on $storage_url"
  fi

  if ! install_firebase_tools; then
    echo "Identity emulator and functions: Node.js or the npm package firebase-tools is missing; the tests that need them are skipped."
    ((firestore_ok)) && start_firestore_alone
    write_app_config
    return 0
  fi

  # The functions, built; without them the emulators run on their own.
  local only=auth functions_ok=0
  ((firestore_ok)) && only="firestore,auth"
  if [[ -n "$search_host" ]] && "$here/scripts/functions.sh" prepare >"$dir/functions-prepare.log" 2>&1 &&
    [[ -f "$here/deploy/functions/lib/index.js" ]]; then
    functions_ok=1
    only="$only,functions"
    functions_folder "$search_host" "$write_key" "$parent_key"
    if SEARCH_APP_ID=$search_app_id SEARCH_WRITE_KEY=$write_key SEARCH_HOSTS=$search_host \
      node "$here/deploy/functions/lib/tools/apply-index-settings.js" >>"$dir/search.log" 2>&1; then
      echo "Search stand-in: index settings applied."
    else
      echo "Search stand-in: the index settings could not be applied (see $dir/search.log)."
    fi
  else
    echo "Functions: not built (see $dir/functions-prepare.log); the function tests are skipped."
  fi

  local firestore_port auth_port functions_port
  firestore_port="$(free_port)"
  auth_port="$(free_port)"
  functions_port="$(free_port)"
  # The suite reads the rules relative to its folder.
  ln -sfn "$here/deploy/firestore.rules" "$dir/firestore.rules"
  # Every port is a free one (the defaults are fixed), so that several runs
  # and developers' own emulators share the machine.
  cat >"$dir/firebase.json" <<JSON
{
  "firestore": { "rules": "firestore.rules" },
  "functions": [{ "source": "functions", "codebase": "default" }],
  "emulators": {
    "firestore": { "host": "127.0.0.1", "port": $firestore_port, "websocketPort": $(free_port) },
    "auth": { "host": "127.0.0.1", "port": $auth_port },
    "functions": { "host": "127.0.0.1", "port": $functions_port },
    "hub": { "host": "127.0.0.1", "port": $(free_port) },
    "logging": { "host": "127.0.0.1", "port": $(free_port) },
    "eventarc": { "host": "127.0.0.1", "port": $(free_port) },
    "tasks": { "host": "127.0.0.1", "port": $(free_port) },
    "ui": { "enabled": false }
  }
}
JSON
  # The preinstalled database emulator is a jar without a main manifest: a
  # wrapper jar names its main class and puts it on the class path.
  python3 - "$dir/firestore-wrapper.jar" "$firestore_home/cloud-firestore-emulator.jar" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as jar:
    jar.writestr("META-INF/MANIFEST.MF",
                 "Manifest-Version: 1.0\n"
                 "Main-Class: com.google.cloud.datastore.emulator.firestore.CloudFirestore\n"
                 f"Class-Path: file:{sys.argv[2]}\n\n")
PY
  # The suite keeps a note of the running instance per project in the
  # temporary folder: one of its own, so that several stacks run side by side.
  mkdir -p "$dir/tmp"
  (cd "$dir" && FIRESTORE_EMULATOR_BINARY_PATH="$dir/firestore-wrapper.jar" TMPDIR="$dir/tmp" \
    exec setsid "$firebase" emulators:start --only "$only" --project "$project" >"$dir/suite.log" 2>&1) &
  echo $! >"$dir/suite.pid"
  if wait_line "$dir/suite.log" "All emulators ready" 120 "$dir/suite.pid"; then
    if ((firestore_ok)); then
      echo "FIRESTORE_EMULATOR_HOST=127.0.0.1:$firestore_port" >>"$dir/env"
      echo "Firestore emulator on 127.0.0.1:$firestore_port"
    fi
    echo "FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:$auth_port" >>"$dir/env"
    echo "Identity emulator on 127.0.0.1:$auth_port"
    if ((functions_ok)); then
      echo "FUNCTIONS_EMULATOR_HOST=127.0.0.1:$functions_port" >>"$dir/env"
      echo "Functions on 127.0.0.1:$functions_port"
    fi
  else
    echo "Emulator suite: did not start within 120 s (see $dir/suite.log); the tests that need it are skipped."
  fi
  write_app_config
  return 0
}

# An app configuration for hosted mode on this stack (DIR/app-config.json,
# for TUNECRATE_CONFIG): no search key, the app gets one per user from the
# functions.
write_app_config() {
  local firestore auth functions storage search
  firestore="$(sed -n 's/^FIRESTORE_EMULATOR_HOST=//p' "$dir/env")"
  auth="$(sed -n 's/^FIREBASE_AUTH_EMULATOR_HOST=//p' "$dir/env")"
  functions="$(sed -n 's/^FUNCTIONS_EMULATOR_HOST=//p' "$dir/env")"
  storage="$(sed -n 's/^TUNECRATE_STORAGE_URL=//p' "$dir/env")"
  search="$(sed -n 's/^TUNECRATE_SEARCH_HOST=//p' "$dir/env")"
  rm -f "$dir/app-config.json"
  if [[ -z "$firestore" || -z "$auth" ]]; then return; fi
  # Without a stand-in or the functions, their addresses point at a closed
  # port: the app still starts, and uploads or searches fail.
  cat >"$dir/app-config.json" <<JSON
{
  "backend": "hosted",
  "hosted": {
    "project_id": "$project",
    "api_key": "emulator-key",
    "storage_bucket": "$project.appspot.com",
    "storage_url": "${storage:-http://127.0.0.1:9/v0}",
    "search_app_id": "$search_app_id",
    "search_hosts": ["${search:-http://127.0.0.1:9}"],
    "firestore_emulator_host": "$firestore",
    "auth_emulator_host": "$auth",
    "functions_emulator_host": "${functions:-127.0.0.1:9}"
  }
}
JSON
}

# The stack's prerequisites, one line for each that is missing; the npm
# packages are installed at start, so only Node.js and npm count here.
check() {
  if ! command -v java >/dev/null; then
    echo "Hosted tests: Java is missing, so the Firestore emulator cannot run; its tests are skipped."
  elif [[ ! -x "$firestore_emulator" ]]; then
    echo "Hosted tests: the Firestore emulator is not installed ($firestore_emulator); its tests are skipped."
  fi
  if ! have_node; then
    echo "Hosted tests: Node.js or npm is missing, so the identity emulator and the functions cannot run; their tests are skipped."
  fi
  return 0
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  check) check ;;
  *) echo "usage: $0 start|stop DIR, or $0 check" >&2; exit 2 ;;
esac

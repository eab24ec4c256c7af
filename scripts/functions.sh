#!/usr/bin/env bash
# The deployment's functions (deploy/functions, TypeScript on Node.js 20):
#
#   scripts/functions.sh prepare     install their npm packages when
#                                    package-lock.json changed (npm ci, with
#                                    npm's cache outside the checkout) and
#                                    build lib/
#   scripts/functions.sh check       lint and type-check sources and tests
#   scripts/functions.sh test DIR    the tests on the local stack that
#                                    scripts/hosted-emulators.sh started in DIR
#
# Without Node.js 20 and npm every command says so in one line and exits 0
# ("... are skipped"), as the emulator tests do. Safe to run at the same time
# as another of these (a lock keeps installs one at a time).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
functions="$here/deploy/functions"
if ((EUID == 0)); then tools=/var/cache/tunecrate-tools; else tools="${XDG_CACHE_HOME:-$HOME/.cache}/tunecrate-tools"; fi
cmd="${1:-}"

skip() {
  echo "Functions: $1; the function tests are skipped."
  exit 0
}

have_node() {
  command -v node >/dev/null && command -v npm >/dev/null &&
    [[ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ]]
}

prepare() {
  have_node || skip "Node.js 20 or npm is missing"
  mkdir -p "$tools"
  # One install at a time, whoever asks (the stack's start and the checks
  # may run together).
  exec 9>"$tools/functions-$(printf '%s' "$functions" | sha256sum | cut -c1-16).lock"
  flock 9
  local want have=""
  want="$(sha256sum "$functions/package-lock.json" | cut -d' ' -f1)"
  [[ -f "$functions/node_modules/.tunecrate-lock" ]] && have="$(cat "$functions/node_modules/.tunecrate-lock")"
  if [[ "$want" != "$have" ]]; then
    echo "Installing the functions' npm packages (npm ci) ..."
    if ! (cd "$functions" && npm ci --no-audit --no-fund --prefer-offline --cache "$tools/npm-cache" \
      >"$tools/functions-npm.log" 2>&1); then
      tail -5 "$tools/functions-npm.log" >&2
      skip "npm ci failed (see $tools/functions-npm.log)"
    fi
    echo "$want" >"$functions/node_modules/.tunecrate-lock"
  fi
  # Built only when a source changed: the local stack's functions emulator
  # reloads whenever lib/ is written.
  if [[ ! -f "$functions/lib/.built" ]] ||
    [[ -n "$(cd "$functions" && find src tsconfig.json package-lock.json -newer lib/.built -print -quit)" ]]; then
    (cd "$functions" && npx --no-install tsc -p tsconfig.json && touch lib/.built)
  fi
  flock -u 9
}

case "$cmd" in
  prepare)
    prepare
    ;;
  check)
    prepare
    cd "$functions"
    npx --no-install tsc -p tsconfig.test.json --noEmit
    npx --no-install eslint --max-warnings 0 .
    echo "Functions: lint and type-check passed."
    ;;
  test)
    dir="${2:?usage: $0 test DIR}"
    prepare
    [[ -f "$dir/secrets.env" ]] && grep -q '^FUNCTIONS_EMULATOR_HOST=' "$dir/env" 2>/dev/null ||
      skip "the local stack with the functions is not running (see scripts/hosted-emulators.sh)"
    cd "$functions"
    npx --no-install tsc -p tsconfig.test.json
    set -a
    # shellcheck disable=SC1091
    source "$dir/env"
    # shellcheck disable=SC1091
    source "$dir/secrets.env"
    set +a
    node --test --test-concurrency=1 build-test/test/*.test.js
    ;;
  *)
    echo "usage: $0 prepare|check|test DIR" >&2
    exit 2
    ;;
esac

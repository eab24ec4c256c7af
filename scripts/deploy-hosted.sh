#!/usr/bin/env bash
# Deploys everything a hosted project runs besides the app itself, in one go:
#
#   scripts/deploy-hosted.sh PROJECT
#
# the document database's rules and composite indexes, the storage rules,
# the functions of deploy/functions (the search index mirror and the per-user
# search key), and the search indexes' settings; then it prints what the
# users' configuration file must hold. README.md, "Run your own hosted
# project", walks through it from an empty project.
#
# It checks first, and stops with what to do when something is missing:
#   - Node.js 20 and npm (the functions are built here), and the Firebase CLI
#     (npm firebase-tools, installed on first use into /var/cache/tunecrate-tools,
#     or the one TUNECRATE_FIREBASE names), signed in (firebase login) with
#     access to PROJECT;
#   - SEARCH_APP_ID in the environment (the search application's id) and,
#     optionally, FUNCTIONS_REGION (default us-central1) and SEARCH_HOSTS
#     (search hosts of a private deployment's own, comma-separated; empty for
#     the service's);
#   - the functions' secrets in the project's Secret Manager: SEARCH_WRITE_KEY
#     (a search key with the addObject, deleteObject and editSettings rights)
#     and SEARCH_PARENT_KEY (the search-only key). A secret that is missing is
#     stored from the variable of the same name when it is set; the keys never
#     go into a file, a command line or the output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
project="${1:-}"
if [[ -z "$project" || "$project" == -* ]]; then
  echo "usage: $0 PROJECT   (the Firebase project id)" >&2
  exit 2
fi
if ! [[ "$project" =~ ^[a-z][a-z0-9-]{4,29}$ ]]; then
  echo "\"$project\" is not a project id (6 to 30 lower-case letters, digits and \"-\")." >&2
  exit 2
fi
if ((EUID == 0)); then tools=/var/cache/tunecrate-tools; else tools="${XDG_CACHE_HOME:-$HOME/.cache}/tunecrate-tools"; fi
region="${FUNCTIONS_REGION:-us-central1}"
problems=()

fail_with_problems() {
  echo "Nothing was deployed:" >&2
  printf '  - %s\n' "${problems[@]}" >&2
  exit 1
}

# --- Tools -----------------------------------------------------------------
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  problems+=("Node.js 20 and npm are needed (apt-get install nodejs npm, or from nodejs.org).")
elif [[ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]]; then
  problems+=("Node.js 20 or later is needed; this is $(node --version).")
fi
firebase="${TUNECRATE_FIREBASE:-$tools/firebase/node_modules/.bin/firebase}"
if [[ ! -x "$firebase" ]] && ((${#problems[@]} == 0)); then
  echo "Installing the Firebase CLI (npm firebase-tools) into $tools/firebase ..."
  mkdir -p "$tools/firebase"
  npm install --no-audit --no-fund --silent --cache "$tools/npm-cache" --prefix "$tools/firebase" \
    firebase-tools@13 >/dev/null 2>&1 || true
fi
[[ -x "$firebase" ]] || problems+=("The Firebase CLI could not be installed ($firebase).")
if [[ -z "${SEARCH_APP_ID:-}" ]]; then
  problems+=("SEARCH_APP_ID is not set: export the search application's id (the dashboard's \"Application ID\").")
elif ! [[ "$SEARCH_APP_ID" =~ ^[A-Za-z0-9]{1,64}$ ]]; then
  problems+=("SEARCH_APP_ID is not an application id (letters and digits).")
fi
if ! [[ "$region" =~ ^[a-z][a-z0-9-]{1,62}$ ]]; then
  problems+=("FUNCTIONS_REGION is not a region (such as us-central1).")
fi
((${#problems[@]} == 0)) || fail_with_problems

fb() { "$firebase" --project "$project" --non-interactive "$@"; }

# --- Access to the project ---------------------------------------------------
if ! apps="$(fb apps:list WEB --json 2>/dev/null)"; then
  problems+=("The Firebase CLI cannot reach project \"$project\": sign in with \"$firebase login\" (or set GOOGLE_APPLICATION_CREDENTIALS), and check the project id.")
  fail_with_problems
fi

# --- Secrets -----------------------------------------------------------------
for secret in SEARCH_WRITE_KEY SEARCH_PARENT_KEY; do
  if fb functions:secrets:get "$secret" >/dev/null 2>&1; then
    continue
  fi
  if [[ -n "${!secret:-}" ]]; then
    echo "Storing the secret $secret in the project's Secret Manager ..."
    printf '%s' "${!secret}" | fb functions:secrets:set "$secret" --data-file - >/dev/null
  else
    problems+=("The secret $secret is missing: set it with \"$firebase functions:secrets:set $secret --project $project\", or export $secret and run this again.")
  fi
done
((${#problems[@]} == 0)) || fail_with_problems

# --- The functions: parameters, build, checks ---------------------------------
functions="$here/deploy/functions"
printf '# Written by scripts/deploy-hosted.sh for %s.\nSEARCH_APP_ID=%s\nFUNCTIONS_REGION=%s\nSEARCH_HOSTS=%s\n' \
  "$project" "$SEARCH_APP_ID" "$region" "${SEARCH_HOSTS:-}" >"$functions/.env.$project"
"$here/scripts/functions.sh" check

# --- Deploy ------------------------------------------------------------------
echo "Deploying the rules, indexes and functions to $project ..."
(cd "$here/deploy" && fb deploy --only firestore:rules,firestore:indexes,storage,functions)

echo "Applying the search indexes' settings ..."
write_key="${SEARCH_WRITE_KEY:-}"
[[ -n "$write_key" ]] || write_key="$(fb functions:secrets:access SEARCH_WRITE_KEY)"
SEARCH_APP_ID="$SEARCH_APP_ID" SEARCH_WRITE_KEY="$write_key" SEARCH_HOSTS="${SEARCH_HOSTS:-}" \
  node "$functions/lib/tools/apply-index-settings.js"
unset write_key

# --- What the users' configuration holds --------------------------------------
web_app="$(printf '%s' "$apps" | python3 -c 'import json,sys; r=json.load(sys.stdin).get("result") or []; print(r[0]["appId"] if r else "")' 2>/dev/null || true)"
api_key="" bucket=""
if [[ -n "$web_app" ]]; then
  sdk="$(fb apps:sdkconfig WEB "$web_app" --json 2>/dev/null || true)"
  read -r api_key bucket < <(printf '%s' "$sdk" | python3 -c '
import json, sys
result = json.load(sys.stdin).get("result") or {}
config = result.get("sdkConfig") or {}
if not config and result.get("fileContents"):
    text = result["fileContents"]
    config = json.loads(text[text.index("{"):text.rindex("}") + 1])
print(config.get("apiKey", ""), config.get("storageBucket", ""))' 2>/dev/null || true)
fi
if [[ -z "$api_key" ]]; then
  echo
  echo "The project has no web app, whose API key the app signs in with: add one with"
  echo "  $firebase apps:create WEB tunecrate --project $project"
  echo "and run this again (or copy its apiKey from the console's project settings)."
  api_key="<the web app's apiKey>"
fi
[[ -n "$bucket" ]] || bucket="$project.appspot.com"

cat <<EOF

Deployed. Each user's configuration file (~/.config/tunecrate/config.json)
holds this, and no search key (the app gets one per user from the functions):

{
  "backend": "hosted",
  "hosted": {
    "project_id": "$project",
    "api_key": "$api_key",
    "storage_bucket": "$bucket",
    "search_app_id": "$SEARCH_APP_ID",
    "functions_region": "$region"
  }
}

For Google sign-in add "oauth_client_id" and "oauth_client_secret" of a
"Desktop app" OAuth client (README, "Run your own hosted project").
EOF

#!/usr/bin/env bash
# Starts the real app on a virtual X display with a fresh data folder, walks
# from the sign-in screen through sign-up to the signed-in page, and saves a
# screenshot of each step:
#
#   OUT_DIR/signin.png    the sign-in screen (after the splash)
#   OUT_DIR/signup.png    the sign-up screen (after a click on " Sign Up")
#   OUT_DIR/signedin.png  the main screen after a sign-up
#
# Then it checks the window's size and a few colours of the sign-in screen in
# the dark theme: the background, the card's border and the "Log In" button;
# and that the main screen after the sign-up follows the desktop (light here),
# as no theme has been chosen.
# Positions are found from the picture (the button is the largest area in the
# accent colour), not assumed, so small layout changes do not break it.
#
#   scripts/screenshots.sh BUILD_DIR|APP_BINARY OUT_DIR
#
# Needs Xvfb (xvfb), xdotool (xdotool), import and convert (imagemagick).
# Exits 0 when every step and check passes, 1 otherwise.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 BUILD_DIR|APP_BINARY OUT_DIR" >&2
  exit 2
fi
app="$1"
[[ -d "$app" ]] && app="$app/src/app/tunecrate"
out="$2"
if [[ ! -x "$app" ]]; then
  echo "screenshots: no app binary at $app" >&2
  exit 1
fi

# Debian's ImageMagick; /usr/local/bin/convert may be something else.
convert=/usr/bin/convert
import=/usr/bin/import
compare=/usr/bin/compare
for tool in Xvfb xdotool "$convert" "$import" "$compare"; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshots: $tool is missing (Debian packages: xvfb xdotool imagemagick)" >&2
    exit 1
  fi
done

# What the checks expect: the window, the dark theme's colours, the layout.
readonly win_w=1200 win_h=800
readonly secondary_background=101213 primary_background=1A1F24 alternate=22282F accent=6D5FED
# The main screen of a user who has chosen no theme follows the desktop's
# brightness, light on the virtual display (the account screens are dark).
readonly light_primary_background=F1F4F8 light_secondary_background=FFFFFF
readonly card_w=400 card_padding=50 button_h=50
readonly tolerance=8 # per colour channel, out of 255
readonly step_timeout=20 # seconds for each screen to appear

mkdir -p "$out"
rm -f "$out/signin.png" "$out/signup.png" "$out/signedin.png"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/tunecrate-screens.XXXXXX")"
xvfb_pid=""
app_pid=""

cleanup() {
  local status=$?
  set +e
  if [[ -n "$app_pid" ]]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "screenshots: FAIL: $*" >&2
  if [[ -s "$tmp/app.log" ]]; then
    echo "--- app output (last 30 lines) ---" >&2
    tail -n 30 "$tmp/app.log" >&2
  fi
  exit 1
}

# --- the display and the app ------------------------------------------------

# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$tmp/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  sleep 0.1
done
[[ -s "$tmp/display" ]] || fail "Xvfb did not report a display within 10 s"
display="$(tr -d '[:space:]' <"$tmp/display")"
export DISPLAY=":$display"

mkdir -m 700 "$tmp/runtime"
env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/runtime" XDG_CACHE_HOME="$tmp/cache" \
  TUNECRATE_DATA_DIR= "$app" --data-dir "$tmp/data" >"$tmp/app.log" 2>&1 &
app_pid=$!

wid=""
for _ in $(seq $((step_timeout * 10))); do
  kill -0 "$app_pid" 2>/dev/null || fail "the app exited before showing its window"
  wid="$(xdotool search --onlyvisible --name '^Tunecrate$' 2>/dev/null | head -n 1 || true)"
  [[ -n "$wid" ]] && break
  sleep 0.1
done
[[ -n "$wid" ]] || fail "no visible window titled \"Tunecrate\" within ${step_timeout} s"

# --- picture helpers ----------------------------------------------------------

grab() { "$import" -silent -window "$wid" "png:$1"; }

# The colour at (x, y) as RRGGBB.
pixel() { "$convert" "$1" -alpha off -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# Whether two RRGGBB colours are within the tolerance on every channel.
near() {
  local a=$1 b=$2 i
  for i in 0 2 4; do
    local d=$((16#${a:i:2} - 16#${b:i:2}))
    ((d < 0)) && d=$((-d))
    ((d <= tolerance)) || return 1
  done
}

# The areas in the accent colour, largest first, one per line: "area w h x y".
accent_areas() {
  "$convert" "$1" -alpha off -fuzz 4% -transparent "#$accent" -alpha extract -negate \
    -define connected-components:verbose=true -define connected-components:area-threshold=10 \
    -connected-components 8 null: |
    awk '$1 ~ /^[0-9]+:$/ && $NF != "gray(0)" { split($2, g, /[x+]/); print $4, g[1], g[2], g[3], g[4] }' |
    sort -k1,1nr
}

# The largest accent area that is a full-width button ("x y w h"), or nothing.
find_button() {
  accent_areas "$1" | awk -v bh="$3" -v cw="$2" \
    '$2 >= cw - 4 && $2 <= cw + 4 && $3 >= bh - 6 && $3 <= bh + 6 { print $4, $5, $2, $3; exit }'
}

# Whether two grabs differ by no more than a text cursor's worth of pixels.
same_picture() {
  local n
  n="$("$compare" -metric AE -fuzz 2% "$1" "$2" null: 2>&1 || true)"
  [[ "$n" =~ ^[0-9]+$ ]] && ((n <= 100))
}

# Grabs until `condition FILE` holds on two alike grabs in a row; leaves the
# last grab in $tmp/now.png.
wait_for() {
  local what=$1 condition=$2 deadline=$((SECONDS + step_timeout))
  rm -f "$tmp/before.png"
  while ((SECONDS < deadline)); do
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited while waiting for $what"
    grab "$tmp/now.png"
    if "$condition" "$tmp/now.png" && [[ -f "$tmp/before.png" ]] && same_picture "$tmp/before.png" "$tmp/now.png"; then
      return 0
    fi
    if "$condition" "$tmp/now.png"; then cp "$tmp/now.png" "$tmp/before.png"; else rm -f "$tmp/before.png"; fi
    sleep 0.25
  done
  cp "$tmp/now.png" "$out/timeout.png" 2>/dev/null || true
  fail "$what did not appear within ${step_timeout} s (last picture: $out/timeout.png)"
}

# --- sign-in screen -----------------------------------------------------------

card_content_w=$((card_w - 2 * card_padding))
signin_button=""
is_signin() {
  local b
  b="$(find_button "$1" "$card_content_w" "$button_h")"
  [[ -n "$b" ]] && near "$(pixel "$1" 20 $((win_h / 2)))" "$secondary_background"
}
wait_for "the sign-in screen" is_signin
cp "$tmp/now.png" "$out/signin.png"
read -r bx by bw bh <<<"$(find_button "$out/signin.png" "$card_content_w" "$button_h")"
signin_button="$bx $by"
echo "screenshots: sign-in screen saved ($out/signin.png); \"Log In\" button at ${bx},${by} ${bw}x${bh}"

# --- sign-up screen -----------------------------------------------------------

# The " Sign Up" link is the accent-coloured text below the round Google
# button, the last accent area of the card.
read -r _ _ gh _ gy <<<"$(accent_areas "$out/signin.png" |
  awk -v top=$((by + bh)) '$3 >= 40 && $3 <= 60 && $2 >= 40 && $2 <= 60 && $5 > top { print; exit }')"
[[ -n "${gy:-}" ]] || fail "no round Google button below the \"Log In\" button on the sign-in screen"
below=$((gy + gh + 1))
link="$("$convert" "$out/signin.png" -alpha off -crop "${win_w}x$((win_h - below))+0+${below}" +repage \
  -fuzz 4% -transparent "#$accent" -alpha extract -negate -format "%@" info:)"
read -r lw lh lx ly <<<"$(tr 'x+' '  ' <<<"$link")"
((lw > 10 && lh > 4)) || fail "no \" Sign Up\" link below the Google button (found: $link)"
xdotool mousemove --window "$wid" $((lx + lw / 2)) $((below + ly + lh / 2)) click 1

is_signup() {
  local b
  b="$(find_button "$1" "$card_content_w" "$button_h")"
  [[ -n "$b" && "${b% * *}" != "$signin_button" ]]
}
wait_for "the sign-up screen" is_signup
cp "$tmp/now.png" "$out/signup.png"
read -r ux uy _ _ <<<"$(find_button "$out/signup.png" "$card_content_w" "$button_h")"
echo "screenshots: sign-up screen saved ($out/signup.png)"

# The fields are the boxes drawn in the alternate colour above the button, in
# the column of the button's left edge (field boxes and button are as wide).
mapfile -t fields < <("$convert" "$out/signup.png" -alpha off -crop "1x${uy}+$((ux + 1))+0" +repage \
  -depth 8 txt:- | awk -v c="$alternate" -v tol="$tolerance" '
    function h(s) { return index("0123456789ABCDEF", s) - 1 }
    function ch(s, i) { return h(substr(s, i, 1)) * 16 + h(substr(s, i + 1, 1)) }
    function d(a, b) { return a > b ? a - b : b - a }
    NR > 1 {
      split($1, p, /[,:]/); y = p[2]; hex = substr($3, 2, 6)
      hit = d(ch(hex, 1), ch(c, 1)) <= tol && d(ch(hex, 3), ch(c, 3)) <= tol && d(ch(hex, 5), ch(c, 5)) <= tol
      if (hit && start < 0) start = y
      if (!hit && start >= 0) { if (y - start >= 10) print int((start + y) / 2); start = -1 }
    }
    BEGIN { start = -1 }')
((${#fields[@]} == 4)) || fail "expected 4 fields above the \"Sign Up\" button, found ${#fields[@]}"

# Filled as a keyboard user does: the name field has the focus when the
# screen opens, Tab moves to the next field (the eyes are skipped), Enter in
# the confirmation field signs up. A field that lost the focus shifts every
# value by one and the sign-up fails.
values=("Screen Tester" "screens@example.com" "Screens-Pass-1" "Screens-Pass-1")
xdotool mousemove --window "$wid" 5 $((win_h - 5))
for i in 0 1 2 3; do
  ((i > 0)) && xdotool key Tab
  xdotool type --delay 15 "${values[i]}"
done
xdotool key Return

# --- signed-in page -----------------------------------------------------------

is_signedin() { near "$(pixel "$1" 20 $((win_h / 2)))" "$light_primary_background"; }
wait_for "the signed-in page (after typing into the sign-up fields from the focused name field on)" is_signedin
cp "$tmp/now.png" "$out/signedin.png"
echo "screenshots: signed-in page saved ($out/signedin.png)"

# --- checks -------------------------------------------------------------------

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok   $what"
  else
    echo "  FAIL $what" >&2
    failures=$((failures + 1))
  fi
}
colour_at() { # what file x y expected
  local got
  got="$(pixel "$2" "$3" "$4")"
  check "$1 at $3,$4 is #$5 (got #$got)" near "$got" "$5"
}
within() { local d=$(($1 - $2)); ((d < 0)) && d=$((-d)); ((d <= $3)); }

echo "screenshots: checks"
geometry="$(xdotool getwindowgeometry "$wid" | awk '/Geometry:/ { print $2 }')"
check "window is ${win_w}x${win_h} (xdotool: $geometry)" test "$geometry" = "${win_w}x${win_h}"
size="$("$convert" "$out/signin.png" -format "%wx%h" info:)"
check "sign-in picture is ${win_w}x${win_h} (got $size)" test "$size" = "${win_w}x${win_h}"

s="$out/signin.png"
mid=$((by + bh / 2))
card_x=$(((win_w - card_w) / 2))
colour_at "background left of the card" "$s" 20 "$mid" "$secondary_background"
colour_at "background below the card" "$s" $((win_w / 2)) $((win_h - 10)) "$secondary_background"
colour_at "background top left" "$s" 100 60 "$secondary_background"
check "\"Log In\" button is centred (x $bx, width $bw)" within $((bx + bw / 2)) $((win_w / 2)) 2
check "\"Log In\" button is ${card_padding} px inside the card (x $bx)" within "$bx" $((card_x + card_padding)) 1
colour_at "card's left border" "$s" "$card_x" "$mid" "$alternate"
colour_at "card's left border" "$s" $((card_x + 1)) "$mid" "$alternate"
colour_at "card's right border" "$s" $((card_x + card_w - 1)) "$mid" "$alternate"
colour_at "inside the card" "$s" $((card_x + 10)) "$mid" "$secondary_background"
colour_at "\"Log In\" button" "$s" $((bx + 12)) "$mid" "$accent"
colour_at "\"Log In\" button" "$s" $((bx + bw - 12)) $((by + 8)) "$accent"

colour_at "main screen's sidebar" "$out/signedin.png" 20 $((win_h / 2)) "$light_primary_background"
colour_at "main screen's content" "$out/signedin.png" $((win_w - 100)) $((win_h - 20)) "$light_secondary_background"

if ((failures > 0)); then
  echo "screenshots: $failures check(s) failed; pictures in $out" >&2
  exit 1
fi
echo "screenshots: all checks passed; pictures in $out"

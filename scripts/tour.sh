#!/usr/bin/env bash
# Regenerates the README's tour: runs the journey test (a newcomer's whole
# journey in the real app) in the light and the dark theme on a virtual
# display, then copies the chosen steps, scaled to 800 pixels wide, to
# docs/tour/<theme>/. Needs a build (scripts/dev.sh build) and what the
# journey needs: Xvfb, PulseAudio and sox (scripts/dev.sh installs them).
#
#   scripts/tour.sh [BUILD_DIR]     (default: build/dev)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/dev}"
journey="$build/tests/journey/test_journey"
if [[ ! -x "$journey" ]]; then
  cmake --build "$build" --target test_journey
fi
steps=(01-sign-in 03-set-and-playlists 04-upload-with-a-broken-file 05-playing
  07-markers-and-notes 08-reordered 10-search 15-after-restart)
for theme in light dark; do
  shots="$build/screenshots/journey/$theme"
  rm -rf "$shots"
  QT_QUICK_CONTROLS_STYLE=Material QT_MEDIA_BACKEND=gstreamer \
    "$here/scripts/on-virtual-display.sh" "$journey" "$shots" "$theme" -silent
  mkdir -p "$here/docs/tour/$theme"
  for step in "${steps[@]}"; do
    /usr/bin/convert "$shots/$step.png" -resize 800x -strip "$here/docs/tour/$theme/$step.png"
  done
done
echo "The tour's pictures are in docs/tour/."

#!/usr/bin/env bash
# Renders the app's images from their SVG sources (assets/images/src/*.svg) with
# the bundled fonts. Run after changing a source, and commit the PNGs: the
# app's build uses the committed PNGs and does not run this.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool_build="${TMPDIR:-/tmp}/tunecrate-render-svg"
cmake -S "$here/scripts/render_svg" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tool_build" >/dev/null
src="$here/assets/images/src"
out="$here/assets/images"
"$tool_build/render_svg" "$here/assets/fonts" \
  "$src/icon.svg" "$out/Icon.png" 512 \
  "$src/logo_color.svg" "$out/Logo_(Color).png" 600 \
  "$src/asset_3.svg" "$out/Asset_3.png" 760

#!/usr/bin/env bash
# Renders the hicolor icons under packaging/icons/ from assets/images/Icon.png
# (512x512). The PNGs are committed, so a build needs no image tools; run this
# again (needs imagemagick) after the source icon changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_icon="$here/../assets/images/Icon.png"
id=org.tunecrate.Tunecrate
for size in 16 22 24 32 48 64 128 256 512; do
  out="$here/icons/hicolor/${size}x${size}/apps/$id.png"
  mkdir -p "$(dirname "$out")"
  # -strip drops the time stamps, so unchanged icons render byte for byte alike.
  /usr/bin/convert "$source_icon" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$out"
done

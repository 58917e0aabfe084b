#!/usr/bin/env bash
# Draws the about box picture (About.jpg, 499 x 334) with ImageMagick: a pale sky, a sun
# half in shade and half lit as the program's emblem, and low hills along the bottom edge.
# Drawn for Halvora; no third-party artwork is used.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 499x334 gradient:'#fdfcf8-#e4eef7' \
  -fill '#f6c453' -stroke none -draw "circle 52,50 52,18" \
  -fill '#3d5a80' -draw "path 'M 52,18 A 32,32 0 0 0 52,82 Z'" \
  -fill none -stroke '#3d5a80' -strokewidth 3 -draw "circle 52,50 52,16" \
  -stroke none -fill '#d7e8dc' -draw "path 'M 0,312 C 90,290 170,300 250,314 C 330,326 420,296 499,304 L 499,334 L 0,334 Z'" \
  -fill '#bcd8c6' -draw "path 'M 0,326 C 120,312 230,318 320,326 C 400,333 450,318 499,320 L 499,334 L 0,334 Z'" \
  -quality 92 About.jpg

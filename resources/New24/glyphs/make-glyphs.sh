#!/bin/sh
# Draws the 24x24 glyphs for commands the Tango theme has no picture for.
# Colours are from the Tango palette so the glyphs sit well beside the theme's icons.
# Run from this folder; the PNGs are committed, so the build never needs ImageMagick.
set -eu

OUT=${1:-.}
DARK='#2e3436'
BLUE='#3465a4'
LBLUE='#729fcf'
GREEN='#4e9a06'
LGREEN='#8ae234'
RED='#cc0000'
GREY='#888a85'
LGREY='#d3d7cf'
WHITE='#eeeeec'

new() { convert -size 24x24 xc:none "$@"; }

# Magnifier: lens and handle, with a plus or a minus in the lens.
magnifier() {
  if [ "$1" = plus ]; then vertical='line 10,6.5 10,13.5'; else vertical='point -1,-1'; fi
  new -fill $WHITE -stroke $DARK -strokewidth 2 -draw 'circle 10,10 10,3' \
    -stroke $DARK -strokewidth 4 -draw 'line 15.5,15.5 21,21' \
    -stroke $BLUE -strokewidth 2 -draw 'line 6.5,10 13.5,10' -draw "$vertical" \
    PNG32:"$2"
}
magnifier plus "$OUT/zoom-in.png"
magnifier minus "$OUT/zoom-out.png"

# Actual size: a frame holding "1:1" made of bars and dots (no font needed).
new -fill $WHITE -stroke $DARK -strokewidth 1 -draw 'rectangle 1.5,4.5 22.5,19.5' \
  -stroke none -fill $BLUE \
  -draw 'rectangle 6,8 7,15' -draw 'rectangle 5,8 6,9' -draw 'rectangle 5,15 8,15' \
  -draw 'rectangle 11,9 12,10' -draw 'rectangle 11,13 12,14' \
  -draw 'rectangle 16,8 17,15' -draw 'rectangle 15,8 16,9' -draw 'rectangle 15,15 18,15' \
  PNG32:"$OUT/actual-size.png"

# Rotate right: a picture inside a clockwise arrow; rotate left is its mirror.
# The arrow's arc, from 150 to 370 degrees (clockwise on screen) around (12, 12), radius 9.
arc=$(awk 'BEGIN { for (a = 150; a <= 370; a += 10) printf "%.2f,%.2f ", 12 + 9 * cos(a * 3.14159265 / 180), 12 + 9 * sin(a * 3.14159265 / 180) }')
new -fill $LBLUE -stroke $DARK -strokewidth 1 -draw 'rectangle 8.5,8.5 15.5,15.5' \
  -fill none -stroke $BLUE -strokewidth 2.2 -draw "stroke-linejoin round polyline $arc" \
  -fill $BLUE -stroke none -draw 'polygon 23.8,13.6 17.6,12.6 20.2,19.5' \
  PNG32:"$OUT/rotate-right.png"
convert "$OUT/rotate-right.png" -flop PNG32:"$OUT/rotate-left.png"

# Flip horizontal: a shape and its mirror image across a vertical axis;
# flip vertical is the same turned by a quarter.
new -stroke $GREY -strokewidth 1 -draw 'line 12,1 12,3' -draw 'line 12,6 12,8' \
  -draw 'line 12,11 12,13' -draw 'line 12,16 12,18' -draw 'line 12,21 12,23' \
  -fill $BLUE -stroke $DARK -draw 'polygon 9.5,4.5 9.5,19.5 1.5,19.5' \
  -fill $WHITE -stroke $DARK -draw 'polygon 14.5,4.5 14.5,19.5 22.5,19.5' \
  PNG32:"$OUT/flip-horizontal.png"
convert "$OUT/flip-horizontal.png" -rotate 90 PNG32:"$OUT/flip-vertical.png"

# Crop: the two crossing angle marks of a cutting frame over the kept area.
new -fill $LBLUE -stroke none -draw 'rectangle 7,7 17,17' \
  -fill none -stroke $DARK -strokewidth 2.5 \
  -draw 'polyline 6,2 6,18 22,18' -draw 'polyline 2,6 18,6 18,22' \
  PNG32:"$OUT/crop.png"

# Resize: a small picture growing into a larger frame.
new -fill none -stroke $GREY -strokewidth 1 -draw 'rectangle 1.5,1.5 22.5,22.5' \
  -fill $LBLUE -stroke $DARK -draw 'rectangle 1.5,13.5 10.5,22.5' \
  -stroke $BLUE -strokewidth 2 -draw 'line 10,14 17,7' \
  -fill $BLUE -stroke none -draw 'polygon 20,4 12,5 19,12' \
  PNG32:"$OUT/resize.png"

# OK: a green tick.
new -fill none -stroke $GREEN -strokewidth 4 -draw 'polyline 3.5,12.5 9.5,18.5 20.5,5.5' \
  -stroke $LGREEN -strokewidth 1.5 -draw 'polyline 3.5,12.5 9.5,18.5 20.5,5.5' \
  PNG32:"$OUT/ok.png"

# Free rotation: a tilted picture and the straight line it is turned by.
new -fill $LBLUE -stroke $DARK -strokewidth 1 -draw 'polygon 16.9,19.1 3.7,14.3 7.1,4.9 20.3,9.7' \
  -stroke $RED -strokewidth 1.5 -draw 'line 1,17 23,1' \
  -fill $RED -stroke none -draw 'circle 1.5,16.5 1.5,18' -draw 'circle 22.5,1.5 22.5,3' \
  PNG32:"$OUT/free-rotation.png"

# Adjustment: three channel sliders (red, green, blue).
new -stroke $GREY -strokewidth 2 -draw 'line 2,5 22,5' -draw 'line 2,12 22,12' -draw 'line 2,19 22,19' \
  -stroke $DARK -strokewidth 1 \
  -fill '#ef2929' -draw 'rectangle 6.5,1.5 10.5,8.5' \
  -fill '#73d216' -draw 'rectangle 14.5,8.5 18.5,15.5' \
  -fill $LBLUE -draw 'rectangle 9.5,15.5 13.5,22.5' \
  PNG32:"$OUT/adjustment.png"

# Noise reduction: a grainy half beside a smooth half.
new -fill $LGREY -stroke $DARK -strokewidth 1 -draw 'rectangle 1.5,3.5 22.5,20.5' \
  -stroke none -fill $DARK \
  -draw 'point 3,5' -draw 'point 6,6' -draw 'point 9,5' -draw 'point 4,8' -draw 'point 8,9' \
  -draw 'point 3,11' -draw 'point 6,12' -draw 'point 10,11' -draw 'point 5,15' -draw 'point 9,14' \
  -draw 'point 3,18' -draw 'point 7,18' -draw 'point 10,17' -draw 'point 8,7' -draw 'point 5,10' \
  -fill white \
  -draw 'point 4,6' -draw 'point 7,8' -draw 'point 10,8' -draw 'point 3,13' -draw 'point 8,12' \
  -draw 'point 6,16' -draw 'point 9,19' -draw 'point 4,17' -draw 'point 10,14' -draw 'point 7,4' \
  -fill $LBLUE -draw 'rectangle 12,4 22,20' \
  -stroke $DARK -strokewidth 1 -draw 'line 11.5,4 11.5,20' \
  PNG32:"$OUT/noise.png"

# Local contrast: a disc half dark, half light, with the inverse contrast in its middle.
new -fill $WHITE -stroke $DARK -strokewidth 1.5 -draw 'circle 12,12 12,2.5' \
  -stroke none -fill $DARK -draw "path 'M 12,2.5 A 9.5,9.5 0 0,0 12,21.5 Z'" \
  -fill $WHITE -draw "path 'M 12,7 A 5,5 0 0,0 12,17 Z'" \
  -fill $DARK -draw "path 'M 12,7 A 5,5 0 0,1 12,17 Z'" \
  PNG32:"$OUT/local-contrast.png"

# Placeholders for a build machine without the icon theme: a plain framed picture.
new -fill $LGREY -stroke $GREY -strokewidth 1 -draw 'rectangle 3.5,5.5 20.5,18.5' \
  -fill $LBLUE -stroke none -draw 'rectangle 5,7 19,12' PNG32:"$OUT/placeholder24.png"
convert -size 16x16 xc:none -fill $LGREY -stroke $GREY -strokewidth 1 -draw 'rectangle 1.5,3.5 14.5,12.5' \
  -fill $LBLUE -stroke none -draw 'rectangle 3,5 13,8' PNG32:"$OUT/placeholder16.png"

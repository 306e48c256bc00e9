#!/bin/sh
# Renders the application icons in icons/ from the logo (needs Debian's librsvg2-bin and icoutils).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
logo="$root/src/renderer/assets/korvanel.svg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The window icon is 554 by 553 RGBA: the square logo at 553 with one clear column at the right.
# The clear column also keeps the PNG writer from dropping the alpha channel of an opaque image.
rsvg-convert --width 553 --height 553 --page-width 554 --page-height 553 --format png \
  "$logo" --output "$root/icons/icon.png"

for size in 16 32 48 256; do
  rsvg-convert --width "$size" --height "$size" --format png "$logo" --output "$work/icon-$size.png"
done
# The 16 by 16 image comes first: the shell takes the first image as the default window icon.
# The small sizes are stored as 32-bit bitmaps, the 256 one as PNG, as Windows expects.
icotool --create --output "$root/icons/icon.ico" --bit-depth=32 \
  "$work/icon-16.png" "$work/icon-32.png" "$work/icon-48.png" --raw "$work/icon-256.png"

#!/usr/bin/env bash
# Draws the program's icon (a green rounded square with a white leaf) and writes
# icons/icon.png (256 px) and icons/icon.ico (16-256 px, 32 bits per pixel).
# Needs ImageMagick 6 (`convert`). Run from anywhere; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 256x256 xc:none \
  -fill '#2e8b57' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill white -stroke none \
  -draw 'path "M 72,188 C 72,110 120,64 192,64 C 192,140 150,188 72,188 Z"' \
  -fill none -stroke '#2e8b57' -strokewidth 8 \
  -draw 'path "M 84,176 C 116,140 144,112 176,84"' \
  -define png:color-type=6 PNG32:icons/icon.png

sizes=(16 24 32 48 64 128 256)
parts=()
for s in "${sizes[@]}"; do
  convert icons/icon.png -filter Lanczos -resize "${s}x${s}" -define png:color-type=6 \
    "PNG32:$tmp/icon-$s.png"
  parts+=("$tmp/icon-$s.png")
done
# ImageMagick stores entries below 256 px as 32-bit BMPs and the 256 px one as PNG.
convert "${parts[@]}" icons/icon.ico
identify icons/icon.ico

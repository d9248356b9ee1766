#!/usr/bin/env bash
# Makes the program's pictures (share/bitmaps/*.png) from the Tango icon
# theme (Debian package tango-icon-theme, public domain), following the
# table share/bitmaps/pictures.txt.  Needs ImageMagick's convert and rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/share/bitmaps"
tango=/usr/share/icons/Tango
grep -v '^\s*#' "$out/pictures.txt" | while read -r name file size source; do
  [ -n "${name:-}" ] || continue
  [ -f "$out/$file" ] && continue
  base="$(basename "$source")"; cat="$(dirname "$source")"
  case "$size" in
    *x*)
      w="${size%x*}"; h="${size#*x}"; s=$(( h * 9 / 10 ))
      rsvg-convert -w "$s" -h "$s" "$tango/scalable/$cat/$base.svg" -o "$out/tmp-$file"
      convert "$out/tmp-$file" -background white -gravity center -extent "${w}x${h}" -alpha remove "$out/$file"
      rm -f "$out/tmp-$file"
      ;;
    *)
      src=""
      for d in 32 24 22 16; do
        if [ "$d" -ge "$size" ] && [ -f "$tango/${d}x${d}/$cat/$base.png" ]; then src="$tango/${d}x${d}/$cat/$base.png"; fi
      done
      [ -n "$src" ] || src="$tango/32x32/$cat/$base.png"
      convert "$src" -resize "${size}x${size}" "$out/$file"
      ;;
  esac
done

#!/usr/bin/env bash
# Makes the program's pictures (share/bitmaps/*.png) from the Tango icon
# theme (Debian package tango-icon-theme, public domain), following the
# table share/bitmaps/pictures.txt.  Needs ImageMagick's convert and rsvg-convert (librsvg2-bin).
# Sources "drawn/NAME" are drawn here (the check box pictures of the grid).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/share/bitmaps"
tango=/usr/share/icons/Tango
grep -v '^\s*#' "$out/pictures.txt" | while read -r name file size source; do
  [ -n "${name:-}" ] || continue
  [ -f "$out/$file" ] && continue
  base="$(basename "$source")"; cat="$(dirname "$source")"
  if [ "$cat" = drawn ]; then
    box=(-size "${size}x${size}" xc:none -fill white -stroke '#4d5d73' -strokewidth 1
         -draw "roundrectangle 1.5,1.5 $((size - 2)).5,$((size - 2)).5 2,2")
    case "$base" in
      check-on)  convert "${box[@]}" -fill none -stroke '#2a7a1e' -strokewidth 2.2 \
                   -draw "polyline 4,8 7,11 12,4.5" "$out/$file" ;;
      check-off) convert "${box[@]}" "$out/$file" ;;
    esac
    continue
  fi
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

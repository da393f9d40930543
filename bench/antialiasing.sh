#!/usr/bin/env bash
# Edge smoothing of the final pass: frames of each kind of scene at 1280x720 against the same
# frames rendered at 2560x1440 without it and averaged down to 1280x720 in linear light (the
# reference), with and without the smoothing; root-mean-square difference in 8-bit steps, and
# the same only over the reference's edges (Sobel magnitude above its mean plus two deviations).
# Runs on an Xvfb of its own, large enough for the reference window.
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT/antialiasing
rm -rf "$out"
mkdir -p "$out"
# The player reads ./data: one folder per variant, the same files but sRGB.frag.
for variant in on off; do
  mkdir -p "$out/$variant/data"
  for f in data/*; do ln -s "$PWD/$f" "$out/$variant/data/"; done
  rm "$out/$variant/data/sRGB.frag"
done
cp data/sRGB.frag "$out/on/data/sRGB.frag"
sed '1a #define PRESENT_WITHOUT_AA' data/sRGB.frag >"$out/off/data/sRGB.frag"

player=$PWD/tanvelo

# One frame at a demo time and a size, with a variant's data.
frame() {
  local variant=$1 time=$2 size=$3 name=$4
  (cd "$out/$variant" && xvfb-run -a -s "-screen 0 2600x1500x24" "$player" \
    --capture "shot" --from "$time" --to "$(awk -v t="$time" 'BEGIN { printf "%.4f", t + 0.0005 }')" \
    --fps 1000 --size "$size" >/dev/null 2>&1)
  mv "$out/$variant/shot/frame_000000.png" "$out/$name.png"
  rm -rf "$out/$variant/shot"
}
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | awk '{ printf "%.2f", $1 / 257 }'; }

echo "ANTI-ALIASING (final pass; RMS difference from a 2560x1440 frame averaged down, 8-bit steps)"
printf "  %-7s %-16s %12s %12s %14s %14s\n" time scene "without AA" "with AA" "edges without" "edges with"
for shot in "3.0 1" "10.0 5" "40.0 4" "65.0 10" "77.0 11" "140.0 4"; do
  set -- $shot
  t=$1
  frame off "$t" 2560x1440 "big-$t"
  convert "$out/big-$t.png" -colorspace RGB -filter box -resize 1280x720 -colorspace sRGB "$out/ref-$t.png"
  frame off "$t" 1280x720 "off-$t"
  frame on "$t" 1280x720 "on-$t"
  # Edge mask of the reference.
  convert "$out/ref-$t.png" -colorspace Gray -define convolve:scale='!' -morphology Convolve Sobel:0 \
    "$out/gx-$t.png"
  convert "$out/ref-$t.png" -colorspace Gray -define convolve:scale='!' -morphology Convolve Sobel:90 \
    "$out/gy-$t.png"
  convert "$out/gx-$t.png" "$out/gy-$t.png" -fx 'hypot(u,v)' "$out/grad-$t.png"
  convert "$out/grad-$t.png" -threshold "$(convert "$out/grad-$t.png" -format '%[fx:mean + 2 * standard_deviation]' info: | awk '{ printf "%.4f", $1 * 100 }')%" "$out/mask-$t.png"
  edge() {
    convert "$1" "$out/mask-$t.png" -compose Multiply -composite "$out/m1.png"
    convert "$out/ref-$t.png" "$out/mask-$t.png" -compose Multiply -composite "$out/m2.png"
    local share
    share=$(convert "$out/mask-$t.png" -format '%[fx:mean]' info:)
    compare -metric MSE "$out/m1.png" "$out/m2.png" null: 2>&1 |
      awk -v s="$share" '{ gsub(/[()]/, "", $2); printf "%.2f", sqrt($2 / s) * 255 }'
  }
  printf "  %-7s %-16s %12s %12s %14s %14s\n" "$t" "$(scene_kind "$2")" "$(rmse "$out/off-$t.png" "$out/ref-$t.png")" \
    "$(rmse "$out/on-$t.png" "$out/ref-$t.png")" "$(edge "$out/off-$t.png")" "$(edge "$out/on-$t.png")"
done
echo

#!/usr/bin/env bash
# One task of the farm's job array: piece SLURM_ARRAY_TASK_ID of PIECES, rendered by the
# player on an Xvfb display of its own, in a folder of its own for its demo.log.
#   piece.sbatch PIECES TANVELO_OPTIONS...   (submitted by render.sh)
#SBATCH --cpus-per-task=1
set -euo pipefail
pieces=$1
shift
k=${SLURM_ARRAY_TASK_ID:?this script runs as a task of a Slurm job array}
dir=${FARM_LOGS:-$PWD/farm-logs}/piece-$k
mkdir -p "$dir"
ln -sfn "$PWD/data" "$dir/data"
# Xvfb picks a free display itself and names it: no race with other tasks on the node.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
while [ ! -s "$dir/display" ]; do
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$dir/display")"
cd "$dir"
"${TANVELO:?}" "$@" --piece "$k/$pieces"

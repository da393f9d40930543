#!/usr/bin/env bash
# Renders a capture or a video on a Slurm cluster: the span as a job array of PIECES pieces
# (one player per task, each on an Xvfb of its own), then a join job that starts when every
# piece has succeeded and puts them together with the music.
#   scripts/farm/render.sh PIECES TANVELO_OPTIONS...
#   e.g. scripts/farm/render.sh 40 --video /shared/demo.mp4 --size 3840x2160 --fps 60
# Run it in the folder that holds data/ (a folder every node sees under the same path); the
# --capture and --video paths are made absolute. Prints the array's and the join's job ids.
#   TANVELO=path      the player (default: ./tanvelo)
#   FARM_LOGS=dir     the tasks' logs (default: ./farm-logs)
#   FARM_WAIT=1       wait for the join to end; its exit code becomes this script's (1 when a
#                     failed piece kept it from running)
#   FARM_SBATCH="..." more sbatch options for every job (partition, account, time limit)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 PIECES TANVELO_OPTIONS... (with --capture DIR and/or --video FILE)" >&2
  exit 2
fi
pieces=$1
shift
tanvelo=$(realpath "${TANVELO:-./tanvelo}")
logs=$(realpath -m "${FARM_LOGS:-./farm-logs}")
mkdir -p "$logs"
# Every path the player writes to, the same for every node.
args=()
while [ $# -gt 0 ]; do
  case $1 in
  --capture | --video)
    [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
    args+=("$1" "$(realpath -m "$2")")
    shift 2
    ;;
  *)
    args+=("$1")
    shift
    ;;
  esac
done
# shellcheck disable=SC2206
extra=(${FARM_SBATCH:-})
array=$(sbatch --parsable "${extra[@]}" --job-name=tanvelo-piece --array="1-$pieces" --chdir="$PWD" \
  --output="$logs/piece-%a.out" --export=ALL,TANVELO="$tanvelo",FARM_LOGS="$logs" \
  "$here/piece.sbatch" "$pieces" "${args[@]}")
array=${array%%;*}
wait=()
[ "${FARM_WAIT:-0}" = 1 ] && wait=(--wait)
set +e
join=$(sbatch --parsable "${wait[@]}" "${extra[@]}" --job-name=tanvelo-join --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --chdir="$PWD" --output="$logs/join.out" --export=ALL,TANVELO="$tanvelo" \
  "$here/join.sbatch" "$pieces" "${args[@]}")
status=$?
set -e
join=${join%%;*}
echo "pieces: job $array, join: job $join"
# A failed piece cancels the join before it starts, and sbatch --wait then reports the
# cancelled job's exit code, 0: only the join's state tells that it never ran.
if [ "${FARM_WAIT:-0}" = 1 ] && [ $status = 0 ]; then
  state=$(scontrol -o show job "$join" 2>/dev/null | grep -o 'JobState=[A-Z_]*' || true)
  if [ "$state" != JobState=COMPLETED ]; then
    echo "$0: the join did not run (${state:-its state is unknown}):" >&2
    scontrol -o show job "$array" 2>/dev/null | grep -v 'JobState=COMPLETED' |
      sed -n 's/.*ArrayTaskId=\([0-9]*\).*JobState=\([A-Z_]*\).*ExitCode=\([0-9:]*\).*/  piece \1: \2, exit code \3/p' >&2
    echo "  the pieces' output is in $logs" >&2
    status=1
  fi
fi
exit $status

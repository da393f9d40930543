#!/usr/bin/env bash
# The farm's last job, after every piece has succeeded: the player joins the video's pieces
# without encoding them again and writes the music once (and a capture's audio.wav).
#   join.sbatch PIECES TANVELO_OPTIONS...   (submitted by render.sh)
#SBATCH --cpus-per-task=1
set -euo pipefail
pieces=$1
shift
exec "${TANVELO:?}" "$@" --join "$pieces"

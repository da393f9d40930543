#!/usr/bin/env bash
# The render farm for real: a one-node Slurm cluster of its own (munge with its own key and
# socket, slurmctld and slurmd on 127.0.0.1, everything in a temporary folder, stopped at the
# end whatever happens) renders a short span as a 3-piece job array plus its join, and the
# result must equal the same span rendered by one process: every PNG, audio.wav, and every
# decoded frame of the video.
#   slurm_farm_test.sh TANVELO DATA_DIR FARM_SCRIPTS_DIR
# Exit code 77 (skipped) only when the Slurm or munge programs are missing.
set -euo pipefail
tanvelo=$(realpath "$1")
data=$(realpath "$2")
farm=$(realpath "$3")

for program in munged mungekey slurmctld slurmd sbatch squeue scontrol Xvfb ffmpeg; do
  if ! command -v "$program" >/dev/null && ! [ -x "/usr/sbin/$program" ]; then
    echo "SKIPPED: $program is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
    exit 77
  fi
done
PATH=$PATH:/usr/sbin

work=$(mktemp -d "${TMPDIR:-/tmp}/tanvelo-farm-XXXXXX")
pids=()
stop_cluster() {
  local status=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ $status -ne 0 ]; then
    echo "--- logs of the failed run:"
    tail -n 30 "$work"/*.log "$work"/run/farm-logs/*.out "$work"/run/farm-logs/*/demo.log \
      "$work"/run/single/demo.log 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap stop_cluster EXIT
trap 'exit 1' INT TERM

# munge: its own key, socket, pid, seed and log, no system service.
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/run"
chmod 755 "$work" "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key" 2>/dev/null ||
  dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
  --log-file="$work/munged.log" 2>"$work/munged.out" &
pids+=($!)
# A loaded machine starts daemons slowly: each wait is for the thing itself, with time to spare.
deadline=$((SECONDS + 60))
until [ -S "$socket" ] || [ $SECONDS -gt $deadline ]; do sleep 0.1; done
[ -S "$socket" ] || { echo "munged did not start"; exit 1; }

# Free ports on the loopback address for the two daemons.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    # Nothing answers there, and it is not the other daemon's.
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ "$port" != "${1:-}" ]; then
      echo "$port"
      return
    fi
  done
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
cpus=$(nproc)
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=tanvelo-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=300
SlurmdTimeout=300
MessageTimeout=60
TCPTimeout=20
BatchStartTimeout=120
NodeName=farmnode NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=render Nodes=farmnode Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N farmnode -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 120))
while [ $SECONDS -le $deadline ]; do
  state=$(sinfo -h -n farmnode -o %t 2>/dev/null || true)
  case $state in idle*) break ;; esac
  sleep 0.1
done
case $state in idle*) ;; *) echo "the node did not come up (state '$state')"; exit 1 ;; esac

# The same span by one process and by the farm: across the TVs-alone scene into the city.
cd "$work/run"
ln -s "$data" data
span=(--from 79 --to 82 --fps 4 --size 256x144)
if [ -z "${DISPLAY:-}" ]; then
  echo "needs a display for the single-process run (./test.sh provides one)"
  exit 1
fi
mkdir single
(cd single && ln -s "$data" data && "$tanvelo" "${span[@]}" --capture frames --video v.mp4 >/dev/null 2>&1) ||
  { echo "the single-process run failed"; exit 1; }
TANVELO=$tanvelo FARM_WAIT=1 FARM_SBATCH="--time=10" \
  "$farm/render.sh" 3 "${span[@]}" --capture farm/frames --video farm/v.mp4
for k in 1 2 3; do
  grep -q "Piece $k of 3: frames" "farm-logs/piece-$k/demo.log" || { echo "piece $k did not run"; exit 1; }
done

status=0
for frame in single/frames/*; do
  cmp -s "$frame" "farm/frames/$(basename "$frame")" || { echo "differs: $(basename "$frame")"; status=1; }
done
[ "$(ls single/frames | wc -l)" = "$(ls farm/frames | wc -l)" ] || { echo "another number of files"; status=1; }
hashes() { ffmpeg -v error -i "$1" -f framemd5 - | grep -v '^#' | cut -d, -f1,6; }
hashes single/v.mp4 >single.md5
hashes farm/v.mp4 >farm.md5
[ "$(wc -l <single.md5)" -gt 12 ] || { echo "the video has too few frames"; status=1; }
cmp -s single.md5 farm.md5 || { echo "the decoded frames of the videos differ"; status=1; }
ls farm | grep -q piece && { echo "pieces were left beside the video"; status=1; }
[ $status = 0 ] && echo "the 3-piece farm render equals the single-process render"
exit $status

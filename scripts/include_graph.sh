#!/usr/bin/env bash
# Prints which engine folder includes which (a Markdown table, lowest folder first) and checks
# that every include points down the layer order below. Exits 1 on an include that points up or
# sideways, or into a folder the order does not know.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first; folders on one line share a layer and must not include each other.
LAYERS=(
  "base"
  "common/tga"
  "assets"
  "render timeline"
  "post"
  "demo"
  "edit"
  "capture"
  "app"
)

declare -A layer
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do
    layer[$folder]=$i
  done
done

# The folder of a path: its first part, or its first two under common/.
folderOf() {
  case "$1" in
  common/*) echo "$1" | cut -d/ -f1-2 ;;
  *) echo "${1%%/*}" ;;
  esac
}

status=0
echo "| Folder | Includes from |"
echo "|---|---|"
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do
    targets=""
    # Every quoted include in the folder's sources: "file:target".
    while IFS= read -r line; do
      file=${line%%:*}
      target=$(folderOf "${line#*:}")
      [ "$target" = "$folder" ] && continue
      case " $targets " in *" $target "*) ;; *) targets="$targets $target" ;; esac
      if [ -z "${layer[$target]+set}" ] || [ "${layer[$target]}" -ge "$i" ]; then
        echo "upward or sideways include: $file includes ${line#*:}" >&2
        status=1
      fi
    done < <(grep -rHoE '^[[:space:]]*#[[:space:]]*include "[^"]+"' --include='*.h' --include='*.cpp' "$folder" |
             sed -E 's/:[[:space:]]*#[[:space:]]*include "([^"]+)"/:\1/' | grep '/' || true)
    # The included folders in layer order.
    sorted=""
    for j in "${!LAYERS[@]}"; do
      for candidate in ${LAYERS[$j]}; do
        case " $targets " in *" $candidate "*) sorted="$sorted, $candidate" ;; esac
      done
    done
    for target in $targets; do
      [ -z "${layer[$target]+set}" ] && sorted="$sorted, $target"
    done
    sorted=${sorted#, }
    echo "| $folder | ${sorted:-(nothing of ours)} |"
  done
done
exit $status

#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the demo need; does nothing
# when all of them are present.
set -euo pipefail
packages=(
  cmake g++ pkg-config make
  libgtest-dev libbenchmark-dev
  libglfw3-dev libglew-dev libglu1-mesa-dev libgl-dev
  libjpeg-dev libpng-dev libgtk-3-dev
  libsdl2-dev libmpg123-dev libvorbis-dev libopenmpt-dev libkissfft-dev
  libfreetype-dev fonts-dejavu-core libmp3lame-dev
  libtinygltf-dev assimp-testmodels
  xvfb xauth libgl1-mesa-dri xdotool imagemagick libx11-dev
  ffmpeg
  slurm-wlm munge
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

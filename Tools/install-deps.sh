#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run repeatedly; skips apt when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libgc-dev libboost-dev libxxhash-dev
  libmimalloc-dev libtbb-dev libabsl-dev libglm-dev
  liblz4-dev liblzma-dev lzma-dev
  libsparsehash-dev
  libjpeg62-turbo-dev
  rapidjson-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
  libastcenc-dev libstb-dev
  glslang-tools
  libsdl2-dev xvfb xauth libunwind-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2
  libvorbis-dev
  libbullet-dev
  libbox2d-dev
  libglu1-mesa-dev libpolyclipping-dev
  libcurl4-openssl-dev libssl-dev libmbedtls-dev libvpx-dev libwebm-dev
  libsodium-dev fonts-ipafont-gothic
  libmsgpack-dev libenet-dev
  libicu-dev fonts-dejavu-core
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

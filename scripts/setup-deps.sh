#!/usr/bin/env bash
# Installs what the build needs, idempotently:
#  - Debian 12 packages through the system's apt: what building the plug-in,
#    quibjov-render and the Debian package takes (compiler, CMake, X11, font
#    and audio headers, expat, libsndfile for the host tool's audio files,
#    CLI11 for its options);
#    with --tests, also what only the tests take (GoogleTest, Google
#    Benchmark, MPFR to check the engine's own elementary functions, Xvfb,
#    lilv, its lv2info, the LV2 schemas and sord_validate, Ardour run headless
#    as a real DAW, SoX, LAME, opus-tools and flac for the audio-format tests,
#    lintian and man for the package test, clang-format and clang-tidy,
#    and for the engine's ARM64 check Debian's cross toolchain, qemu-user
#    and the arm64 GoogleTest and MPFR);
#    with --arm64, what cross-building the whole product for ARM64 takes
#    (scripts/package.sh arm64): the cross toolchain, qemu-user, and the
#    arm64 builds of the libraries above;
#    arm64 packages come through multiarch: the arm64 architecture is added
#    to dpkg (dpkg --add-architecture) when one is needed;
#  - the JUCE 8 source tree, taken from Debian 13's source package "juce"
#    through a private apt configuration under .deps/ (the system's apt
#    sources are never touched), from the Debian mirror the system's own apt
#    sources name. apt-get source checks Debian's signatures and applies
#    Debian's patches.
# Prints nothing on success but progress; the JUCE tree ends up in .deps/juce,
# with the project's patches (scripts/patches/) applied.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
mkdir -p "$deps"

# The libraries the build links (-dev packages, one per architecture built for).
target_libraries=(
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev libpng-dev libjpeg-dev zlib1g-dev
  libexpat1-dev libsndfile1-dev libflac-dev libvorbis-dev libasound2-dev libjack-jackd2-dev libgl-dev
)
packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev patch file libcli11-dev
  "${target_libraries[@]}"
)
cross_tools=(crossbuild-essential-arm64 qemu-user)
if [ "${1:-}" = "--arm64" ]; then
  packages+=("${cross_tools[@]}")
  for p in "${target_libraries[@]}"; do packages+=("$p:arm64"); done
fi
if [ "${1:-}" = "--tests" ]; then
  packages+=("${cross_tools[@]}" libgtest-dev:arm64 libmpfr-dev:arm64 libgmp-dev:arm64)
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
    xvfb xauth python3
    liblilv-dev lilv-utils lv2-dev sordi
    ardour
    sox libsox-fmt-base libsox-fmt-mp3 lame opus-tools flac
    lintian man-db devscripts
    clang-format clang-tidy
  )
fi
# Callers that need more (the fuzz build's clang) name it here.
read -r -a extra_packages <<< "${QUIBJOV_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo_cmd dpkg --add-architecture arm64
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

juce="$deps/juce"
# The tree carries the project's patches to JUCE (scripts/patches/juce-*.patch,
# each saying what it mends); a tree patched otherwise is fetched anew.
patches=("$root"/scripts/patches/juce-*.patch)
stamp="$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"
if [ -f "$juce/CMakeLists.txt" ] && [ "$(cat "$juce/.quibjov-patches" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$juce"

echo "setup: fetching the JUCE 8 source package from Debian 13"
apt_dir="$deps/apt"
mirror="$(bash "$root/scripts/debian-mirror.sh")"
bash "$root/scripts/debian-source.sh" "$apt_dir" juce \
  "deb-src [signed-by=/usr/share/keyrings/debian-archive-trixie-stable.gpg,/usr/share/keyrings/debian-archive-trixie-automatic.gpg] $mirror trixie main"

tree="$(find "$apt_dir/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)"
if [ -z "$tree" ] || [ ! -f "$tree/CMakeLists.txt" ]; then
  echo "setup: the JUCE source package did not unpack" >&2
  exit 1
fi
version="$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")"
case "$version" in
  8.*) ;;
  *) echo "setup: JUCE 8 is required, the source package holds '${version:-unknown}'" >&2; exit 1 ;;
esac
for patch in "${patches[@]}"; do
  patch -d "$tree" -p1 --forward --quiet < "$patch"
done
echo "$stamp" > "$tree/.quibjov-patches"
mv "$tree" "$juce"
echo "setup: JUCE $version ready, with ${#patches[@]} patch(es) of the project's"

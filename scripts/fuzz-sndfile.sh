#!/usr/bin/env bash
# Builds libsndfile for the fuzz build: Debian 12's own source package (the
# version the tool links everywhere else), taken through a private apt
# configuration under .deps/ (the system's apt sources are never touched;
# apt-get source checks Debian's signatures and applies Debian's patches),
# compiled with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage, so that the audio-file fuzz target is guided through
# the library's own parsers. The codecs it calls (FLAC, Vorbis, Opus, mpg123,
# LAME) stay Debian's builds. Installs into .deps/sndfile-fuzz/ once; prints
# that path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
prefix="$deps/sndfile-fuzz"
if [ -f "$prefix/lib/libsndfile.a" ]; then
  echo "$prefix"
  exit 0
fi

QUIBJOV_EXTRA_PACKAGES="clang libclang-rt-dev libogg-dev libvorbis-dev libflac-dev libopus-dev libmpg123-dev libmp3lame-dev" \
  bash "$root/scripts/setup-deps.sh" --tests >&2

apt_dir="$deps/apt-bookworm"
version="$(dpkg-query -W -f='${Version}' libsndfile1)"
echo "fuzz-sndfile: fetching libsndfile $version's source from Debian 12" >&2
# From the mirrors the system's own apt sources name (a security update's
# source is only in the security archive).
sources=("deb-src [signed-by=/usr/share/keyrings/debian-archive-bookworm-stable.gpg,/usr/share/keyrings/debian-archive-bookworm-automatic.gpg] $(bash "$root/scripts/debian-mirror.sh") bookworm main")
if security="$(bash "$root/scripts/debian-mirror.sh" -security 2>/dev/null)"; then
  sources+=("deb-src [signed-by=/usr/share/keyrings/debian-archive-bookworm-security-automatic.gpg] $security bookworm-security main")
fi
bash "$root/scripts/debian-source.sh" "$apt_dir" "libsndfile=$version" "${sources[@]}" >&2
tree="$(find "$apt_dir/src" -maxdepth 1 -mindepth 1 -type d -name 'libsndfile-*' | head -n 1)"
[ -f "$tree/CMakeLists.txt" ] || { echo "fuzz-sndfile: the source package did not unpack" >&2; exit 1; }

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link"
CC=clang CFLAGS="$flags" cmake -S "$tree" -B "$deps/sndfile-fuzz-build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_PKGCONFIG_MODULE=OFF -DINSTALL_MANPAGES=OFF >&2
cmake --build "$deps/sndfile-fuzz-build" -j "$(nproc)" >&2
cmake --install "$deps/sndfile-fuzz-build" >&2
echo "$prefix"

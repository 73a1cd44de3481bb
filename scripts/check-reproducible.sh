#!/usr/bin/env bash
# The Debian package is reproducible: the same source gives the same bytes.
# Builds the package (scripts/package.sh) twice, each from a fresh clone of
# this repository's last commit, and compares the two .deb files:
#  - the clones lie in folders of different names and depths;
#  - the second build starts at least a minute after the first;
#  - the builds run with different umasks (022, 077), locales (C.UTF-8,
#    POSIX), time zones and, where the user may, host names.
# On a difference it shows diffoscope's report of it. Exits 0 when the
# packages are identical. About 20 minutes on two cores (two release builds).
# Uncommitted changes are not built: commit first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_EXTRA_PACKAGES=diffoscope-minimal bash "$root/scripts/setup-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
first="$work/a"
second="$work/elsewhere/and/deeper/quibjov-second"

# Each clone gets its own copy of the JUCE tree (its .deps/ is the project's).
clone() {
  git clone -q "$root" "$1"
  mkdir -p "$1/.deps"
  cp -a "$root/.deps/juce" "$1/.deps/juce"
}

package() {
  local clone="$1" mask="$2" locale="$3" zone="$4" log="$5"
  shift 5
  (umask "$mask" && cd "$clone" && LC_ALL="$locale" LANG="$locale" TZ="$zone" "$@" bash scripts/package.sh) \
    > "$log" 2>&1 || { tail -n 30 "$log" >&2; echo "reproducible: the build in $clone failed" >&2; exit 1; }
  tail -n 1 "$log"
}

clone "$first"
start=$SECONDS
echo "first build: $first (umask 022, C.UTF-8, UTC)"
deb1="$(package "$first" 022 C.UTF-8 UTC "$work/first.log" env)"
echo "  built in $((SECONDS - start)) s: $deb1"

clone "$second"
wait_for=$((60 - (SECONDS - start)))
[ "$wait_for" -gt 0 ] && sleep "$wait_for"
# Another host name where the user may set one (root, in a namespace of its own).
hostname_cmd=(env)
if unshare --uts true 2> /dev/null; then
  hostname_cmd=(unshare --uts sh -c 'hostname quibjov-elsewhere && exec "$@"' sh)
fi
second_start=$SECONDS
echo "second build: $second (umask 077, POSIX, Pacific/Auckland), $((second_start - start)) s after the first began"
deb2="$(package "$second" 077 POSIX Pacific/Auckland "$work/second.log" "${hostname_cmd[@]}")"
echo "  built in $((SECONDS - second_start)) s: $deb2"

sha256sum "$deb1" "$deb2"
if cmp -s "$deb1" "$deb2"; then
  echo "reproducible: the two packages are identical ($(stat -c %s "$deb1") bytes)"
  exit 0
fi
echo "reproducible: the two packages differ; diffoscope's report:"
diffoscope --text - "$deb1" "$deb2" || true
exit 1

#!/usr/bin/env bash
# The Debian package, built from this build and installed on this machine as
# a producer installs it (apt-get, as root), then removed again:
#   package-test.sh BUILD_DIR DAW_TESTS
# - CPack builds the package; lintian reports no error and no warning;
# - with a scratch home and no plug-in paths set, Ardour finds both formats
#   and the factory presets in the system's folders and renders the test voice
#   as from the build (DAW_TESTS, the Ardour harness, in its installed mode);
# - both manual pages render, quibjov-render describes the installed VST3,
#   lv2info classes the installed LV2 as a pitch plug-in, and the package,
#   the tool, the plug-in and the LV2 description give one version;
# - removing the package leaves none of its files, and touches no file of
#   the user's or the administrator's.
# Run as root, or as a user whom sudo lets in without a password.
# The package is removed whatever happens. A copy installed before the test
# stops it: it would be removed too.
set -uo pipefail
build="$1"
daw_tests="$2"
work="$(mktemp -d)"
chmod 755 "$work" # apt reads the package as its own user
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what="$1"; shift; if "$@"; then echo "ok: $what"; else fail "$what"; return 1; fi; }
installed() { dpkg-query -W -f='${Status}' quibjov 2>/dev/null | grep -q 'install ok installed'; }
removed() { ! installed; }

# Installing needs root: as another user, sudo (without a password prompt).
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2> /dev/null || { echo "package-test: installing the package needs root or sudo" >&2; rm -rf "$work"; exit 1; }
  as_root=(sudo -n)
fi

local_preset=/usr/share/vst3/presets/QUIB/QUIBJOV/Local.vstpreset
cleanup() {
  if installed; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quibjov > /dev/null 2>&1 \
      || echo "FAIL: could not remove the package"
  fi
  "${as_root[@]}" rm -f "$local_preset"
  "${as_root[@]}" rmdir -p "$(dirname "$local_preset")" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if installed; then
  echo "package-test: quibjov is installed already; remove it first" >&2
  trap - EXIT
  rm -rf "$work"
  exit 1
fi

# Build and lint (with Debian's modes: the package's folders take the umask's).
umask 022
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
deb="$(ls "$work"/package/quibjov_*.deb 2> /dev/null)"
check "cpack builds the package" test -f "$deb" || { cat "$work/cpack.log"; exit 1; }
echo "package: $deb ($(stat -c %s "$deb") bytes)"
lintian --fail-on error,warning --display-info "$deb" > "$work/lintian.log"; status=$?
cat "$work/lintian.log"
check "lintian: no error or warning" test "$status" -eq 0
check "lintian: no hardening note" bash -c '! grep -q "hardening-" "$0"' "$work/lintian.log"

# The same build packages to the same bytes (the package's times are the last
# commit's).
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" > "$work/cpack-again.log" 2>&1
check "packaging the same build twice gives the same bytes" cmp "$deb" "$work/again/$(basename "$deb")"

# Every binary hardened as Debian's own: PIE, stack protector, fortified
# functions, read-only relocations, immediate binding, control-flow protection.
dpkg-deb -x "$deb" "$work/contents"
cd "$work/contents"
binaries=(usr/bin/quibjov usr/bin/quibjov-render usr/lib/lv2/QUIBJOV.lv2/libQUIBJOV.so
          usr/lib/vst3/QUIBJOV.vst3/Contents/*-linux/QUIBJOV.so)
hardening-check "${binaries[@]}" > "$work/hardening.log"; status=$?
cd - > /dev/null
cat "$work/hardening.log"
check "hardening-check passes all four binaries" \
  test "$status" -eq 0 -a "$(grep -c '^usr/.*:$' "$work/hardening.log")" -eq 4

# The libraries JUCE opens at run time, which dpkg-shlibdeps cannot see, are declared.
depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "Depends: $depends"
echo "Recommends: $recommends"
check "Depends names libX11" grep -qE '(^|, )libx11-6(,|$)' <<< "$depends"
for lib in libxext6 libxrandr2 libxinerama1 libxcursor1 "libjack-jackd2-0 | libjack-0.125"; do
  check "Recommends names $lib" grep -qF "$lib" <<< "$recommends"
done

home="$work/home"
mkdir -p "$home/.vst3/presets/QUIB/QUIBJOV" "$home/.lv2" "$home/.config"
echo "my own preset" > "$home/.vst3/presets/QUIB/QUIBJOV/Mine.vstpreset"
echo "my settings" > "$home/.config/QUIBJOV.settings"
before="$(cd "$home" && find . -type f -exec sha256sum {} + | sort)"

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive HOME="$home" apt-get install -y -qq "$deb" > "$work/install.log" 2>&1
check "apt-get install" installed || { cat "$work/install.log"; exit 1; }
mapfile -t files < <(dpkg -L quibjov | while read -r f; do [ -f "$f" ] && echo "$f"; done)
echo "installed: ${#files[@]} files"

version="$(dpkg-query -W -f='${Version}' quibjov)"
export HOME="$home"
unset VST3_PATH LV2_PATH
check "quibjov-render --version gives the package's version" \
  test "$(quibjov-render --version)" = "quibjov-render $version"
info="$(quibjov-render --plugin /usr/lib/vst3/QUIBJOV.vst3 --info)"
check "quibjov-render --info describes the installed VST3" grep -qx "name: QUIBJOV" <<< "$info"
check "the VST3's version is the package's" grep -qx "version: $version" <<< "$info"
lv2="$(lv2info urn:quib:quibjov)"
check "lv2info finds the LV2 in /usr/lib/lv2" grep -q "Bundle: *file:///usr/lib/lv2/QUIBJOV.lv2/" <<< "$lv2"
check "lv2info classes it as a pitch plug-in" grep -q "Class: *Pitch Shifter Plugin" <<< "$lv2"
check "the LV2's release is the package's version" \
  grep -q "doap:revision \"$version\"" /usr/lib/lv2/QUIBJOV.lv2/dsp.ttl
for page in quibjov quibjov-render; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man "$page" > "$work/$page.txt" 2> "$work/$page.err"
  check "man $page renders, without complaint" \
    test -s "$work/$page.txt" -a ! -s "$work/$page.err"
done
check "man quibjov-render has its exit statuses" grep -q "EXIT STATUS" "$work/quibjov-render.txt"
check "the desktop entry starts the installed app" grep -qx "Exec=quibjov" /usr/share/applications/quibjov.desktop
check "the app is installed" test -x /usr/bin/quibjov

# Without the libraries JUCE opens at run time (each replaced by an empty
# file, in a mount namespace of its own): quibjov-render renders as with them,
# and the app says which library it lacks and ends.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
without() {
  local libs="$1"; shift
  "${as_root[@]}" unshare -m sh -c 'for lib in $0; do f="/usr/lib/'"$multiarch"'/$lib"; [ ! -e "$f" ] || mount --bind /dev/null "$f" || exit 99; done; exec "$@"' \
    "$libs" env HOME="$home" "$@"
}
x_and_jack="libX11.so.6 libXext.so.6 libXrandr.so.2 libXinerama.so.1 libXcursor.so.1 libjack.so.0"
quibjov-render --generate-demo "$work/voice.wav" --seconds 2 > /dev/null
quibjov-render --plugin /usr/lib/vst3/QUIBJOV.vst3 --in "$work/voice.wav" --out "$work/with.wav" --quiet
without "$x_and_jack" quibjov-render --plugin /usr/lib/vst3/QUIBJOV.vst3 --in "$work/voice.wav" \
  --out "$work/without.wav" --quiet; status=$?
check "quibjov-render renders without the X11 and JACK libraries, the same samples" \
  test "$status" -eq 0 -a -s "$work/without.wav" -a -n "$(cmp "$work/with.wav" "$work/without.wav" && echo same)"
without libX11.so.6 timeout -s KILL 30 quibjov > "$work/app-without-x11.log" 2>&1; status=$?
cat "$work/app-without-x11.log"
check "without libX11 the app ends with status 1" test "$status" -eq 1
check "and says it cannot load libX11.so.6" grep -q "^quibjov: cannot load libX11.so.6" "$work/app-without-x11.log"

QUIBJOV_DAW_INSTALLED=1 "$daw_tests" --gtest_brief=1; status=$?
check "Ardour finds, lists and renders the installed plug-ins" test "$status" -eq 0

# A preset the administrator added beside the factory ones stays.
echo "local preset" | "${as_root[@]}" tee "$local_preset" > /dev/null || fail "no factory preset folder"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive HOME="$home" apt-get purge -y -qq quibjov > "$work/remove.log" 2>&1
check "apt-get purge" removed
left=0
for f in "${files[@]}"; do
  [ -e "$f" ] && { echo "left behind: $f"; left=$((left + 1)); }
done
check "no file of the package is left" test "$left" -eq 0
for d in /usr/lib/vst3/QUIBJOV.vst3 /usr/lib/lv2/QUIBJOV.lv2 /usr/share/doc/quibjov; do
  check "$d is gone" test ! -e "$d"
done
check "the administrator's preset is left alone" test -f "$local_preset"
after="$(cd "$home" && find . -type f -exec sha256sum {} + | sort)"
check "no user file was touched" test "$before" = "$after"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package: all checks passed"

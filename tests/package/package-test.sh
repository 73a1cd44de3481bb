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

# Build and lint.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
deb="$(ls "$work"/package/quibjov_*.deb 2> /dev/null)"
check "cpack builds the package" test -f "$deb" || { cat "$work/cpack.log"; exit 1; }
echo "package: $deb ($(stat -c %s "$deb") bytes)"
lintian --fail-on error,warning "$deb"; status=$?
check "lintian: no error or warning" test "$status" -eq 0

# A user's own files, which neither installing nor removing may touch.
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

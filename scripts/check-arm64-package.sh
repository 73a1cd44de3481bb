#!/usr/bin/env bash
# The ARM64 package, checked on an x86-64 Debian machine:
#  - builds it (scripts/package.sh arm64), and lintian reports no error;
#  - it installs the amd64 package's paths, the VST3's binary in
#    Contents/aarch64-linux, and declares arm64 libraries;
#  - its binaries hold no fused multiply-add, and are hardened (hardening-check);
#  - unpacked, under qemu-aarch64: its own quibjov-render renders the golden
#    cases of the host tests through its own VST3 to the stored (x86-64)
#    hashes, and its own LV2, loaded by the project's small lilv host
#    cross-built for ARM64, renders the stereo golden cases to them too.
# Builds the x86-64 test build (build/) for the golden inputs and hashes, and
# the engine's ARM64 test build (build-arm64-engine/) for the LV2 host.
# Prints each check and the times; exits 1 if any fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
failures=0
check() {
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

start=$SECONDS
deb="$(bash "$root/scripts/package.sh" arm64 | tail -n 1)"
echo "arm64: $deb, built in $((SECONDS - start)) s"
check "the package is for arm64" test "$(dpkg-deb -f "$deb" Architecture)" = arm64
status=0
lintian --fail-on error "$deb" || status=$?
check "lintian: no error" test "$status" -eq 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QUIBJOV_EXTRA_PACKAGES="liblilv-dev:arm64" bash "$root/scripts/setup-deps.sh" --tests
bash "$root/scripts/build.sh" quibjov_host_tests quibjov_package_docs
cpack -G DEB --config "$root/build/CPackConfig.cmake" -B "$work/amd64" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
paths() { dpkg-deb -c "$1" | sed -E 's/^([^ ]+ +){5}//; s#/x86_64-linux/#/<arch>-linux/#; s#/aarch64-linux/#/<arch>-linux/#'; }
check "it installs the amd64 package's paths" diff <(paths "$(ls "$work"/amd64/quibjov_*.deb)") <(paths "$deb")
check "the VST3's binary is in Contents/aarch64-linux" \
  grep -q ' \./usr/lib/vst3/QUIBJOV\.vst3/Contents/aarch64-linux/QUIBJOV\.so$' <<< "$(dpkg-deb -c "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
check "its libraries come from dpkg-shlibdeps" grep -q 'libsndfile1' <<< "$depends"

dpkg-deb -x "$deb" "$work/root"
# Compiled without contraction, JUCE's code included: a fused multiply-add
# rounds differently from the x86-64 build's multiply and add.
fused='[[:space:]](fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)[[:space:]]'
binaries=(usr/bin/quibjov usr/bin/quibjov-render usr/lib/vst3/QUIBJOV.vst3/Contents/aarch64-linux/QUIBJOV.so
          usr/lib/lv2/QUIBJOV.lv2/libQUIBJOV.so)
found="$(cd "$work/root" && aarch64-linux-gnu-objdump -d "${binaries[@]}" | grep -cE "$fused" || true)"
check "no fused multiply-add in the package's four binaries ($found found)" test "$found" -eq 0
# Hardened as the amd64 package. hardening-check judges control-flow
# protection on x86 only, and reads stack-clash probes with the build
# machine's objdump, which cannot read ARM64 code ("unknown").
status=0
(cd "$work/root" && hardening-check --nocfprotection "${binaries[@]}" 2> /dev/null) || status=$?
check "hardening-check: PIE, stack protector, fortify, relro, bindnow" test "$status" -eq 0

start=$SECONDS
status=0
QUIBJOV_RENDER_UNDER_TEST="$(command -v qemu-aarch64) $work/root/usr/bin/quibjov-render" \
QUIBJOV_VST3_UNDER_TEST="$work/root/usr/lib/vst3/QUIBJOV.vst3" \
  "$root/build/tests/quibjov_host_tests" --gtest_brief=1 \
  --gtest_filter='RenderTool.FloatWavRendersAreTheGoldenRendersBitForBit' || status=$?
check "the package's quibjov-render and VST3 render the golden cases to the x86-64 hashes ($((SECONDS - start)) s)" \
  test "$status" -eq 0

QUIBJOV_TARGET=arm64-engine bash "$root/scripts/build.sh" quibjov-lv2-golden
start=$SECONDS
status=0
qemu-aarch64 "$root/build-arm64-engine/tests/quibjov-lv2-golden" "$work/root/usr/lib/lv2/QUIBJOV.lv2" || status=$?
check "the package's LV2, in an ARM64 lilv host, renders the golden cases to the x86-64 hashes ($((SECONDS - start)) s)" \
  test "$status" -eq 0

if [ "$failures" -ne 0 ]; then
  echo "arm64 package: $failures check(s) failed"
  exit 1
fi
echo "arm64 package: OK"

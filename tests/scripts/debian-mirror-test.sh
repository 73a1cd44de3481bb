#!/usr/bin/env bash
# scripts/debian-mirror.sh against apt source folders written here: the
# archive of this release's suite with "main", in either form, and a clear
# failure where there is none.
set -uo pipefail
script="$1"
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME SUFFIX EXPECTED (empty: must fail) — the sources are in $work/NAME.
expect() {
  local name="$1" suffix="$2" expected="$3" got status
  got="$(QUIBJOV_APT_ETC="$work/$name" bash "$script" $suffix 2> /dev/null)"
  status=$?
  if [ -z "$expected" ] && [ "$status" -ne 0 ] && [ -z "$got" ]; then
    echo "ok: $name$suffix fails"
  elif [ -n "$expected" ] && [ "$status" -eq 0 ] && [ "$got" = "$expected" ]; then
    echo "ok: $name$suffix -> $got"
  else
    echo "FAIL: $name$suffix gave '$got' (status $status), expected '${expected:-a failure}'"
    failures=$((failures + 1))
  fi
}
sources() { mkdir -p "$work/$1/sources.list.d"; cat > "$work/$1/$2"; }

sources one-line sources.list << EOF
# deb http://commented.example/debian $codename main
deb [arch=amd64 signed-by=/usr/share/keyrings/x.gpg] http://mirror.example/debian/ $codename main contrib
deb http://security.example/debian-security $codename-security main
EOF
expect one-line "" http://mirror.example/debian
expect one-line -security http://security.example/debian-security

sources deb822 sources.list.d/debian.sources << EOF
Types: deb
URIs: http://security.example/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
Enabled: no
URIs: http://disabled.example/debian
Suites: $codename
Components: main

# the archive
Types: deb deb-src
URIs: http://proxy.example:3142/debian http://second.example/debian
Suites: $codename $codename-updates
Components: main non-free-firmware
EOF
expect deb822 "" http://proxy.example:3142/debian
expect deb822 -security http://security.example/debian-security

sources other-suites sources.list << EOF
deb http://mirror.example/debian ${codename}-backports main
deb http://mirror.example/debian $codename contrib
deb https://third-party.example/apt nodistro main
EOF
expect other-suites "" ""

mkdir -p "$work/empty"
expect empty "" ""

[ "$failures" -eq 0 ] || exit 1

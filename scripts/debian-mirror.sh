#!/usr/bin/env bash
# Prints the address of the Debian archive that the system's own apt sources
# use for this release (/etc/apt/sources.list and sources.list.d, one-line or
# deb822 form), so that other suites are fetched from the same mirror or
# proxy. With a suffix ("-security"), the archive used for that suite.
#   debian-mirror.sh [SUFFIX]
set -euo pipefail
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
suite="$codename${1:-}"
etc="${QUIBJOV_APT_ETC:-/etc/apt}"

files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
for f in "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done

uri=""
for f in "${files[@]}"; do
  case "$f" in
    *.sources)
      # deb822: paragraphs of "Field: value" lines.
      uri="$(awk -v suite="$suite" '
        function check() {
          if (types ~ /(^| )deb(-src)?( |$)/ && (" " suites " ") ~ (" " suite " ") \
              && (" " comps " ") ~ / main / && enabled != "no" && uris != "") {
            split(uris, u, " "); print u[1]; found = 1; exit
          }
          types = uris = suites = comps = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { check(); next }
        { line = $0; field = tolower(line); sub(/:.*/, "", field); sub(/^[^:]*:[ \t]*/, "", line) }
        field == "types" { types = line } field == "uris" { uris = line }
        field == "suites" { suites = line } field == "components" { comps = line }
        field == "enabled" { enabled = tolower(line) }
        END { if (!found) check() }' "$f")"
      ;;
    *)
      # One line per source: deb [options] URI SUITE COMPONENT...
      uri="$(awk -v suite="$suite" '
        /^[ \t]*#/ { next }
        $1 == "deb" || $1 == "deb-src" {
          line = $0; sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
          if (line ~ /^\[/) sub(/^\[[^]]*\][ \t]*/, "", line)
          n = split(line, w, /[ \t]+/)
          if (n >= 3 && w[2] == suite) for (i = 3; i <= n; i++) if (w[i] == "main") { print w[1]; exit }
        }' "$f")"
      ;;
  esac
  [ -n "$uri" ] && break
done

if [ -z "$uri" ]; then
  echo "debian-mirror: the apt sources in $etc name no archive for '$suite' main" >&2
  exit 1
fi
echo "${uri%/}"

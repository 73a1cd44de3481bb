#!/usr/bin/env bash
# Fetches and unpacks one Debian source package through a private apt
# configuration in DIR (the system's apt sources are never touched);
# apt-get source checks Debian's signatures and applies Debian's patches.
#   debian-source.sh DIR PACKAGE[=VERSION] "deb-src LINE"...
# The package is unpacked in DIR/src/, which is emptied first.
set -euo pipefail
apt_dir="$1"
package="$2"
shift 2
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
printf '%s\n' "$@" > "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Get::List-Cleanup=0"
)
apt-get "${apt_opts[@]}" update -qq
rm -rf "${apt_dir:?}/src"/*
( cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source -qq "$package" )

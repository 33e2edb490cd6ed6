#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet; the package lists
# are refreshed only when an install needs them. A name without an architecture is the build
# machine's package (or an architecture-independent one): an instance of another architecture
# (libnuma-dev:arm64 for libnuma-dev) does not count.
set -euo pipefail
native=$(dpkg --print-architecture)
missing=()
for p in "$@"; do
  arch=${p#*:}
  [[ $p == *:* ]] || arch="$native|all"
  dpkg-query -W -f='${db:Status-Abbrev}${Architecture}\n' "$p" 2>/dev/null |
    grep -Eqx ".i ($arch)" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" || {
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
fi

#!/usr/bin/env bash
# Installs the package built by check-deb.sh on this machine, runs the installed program and removes the
# package again. It needs root; elsewhere it is skipped (exit 77), and so is a machine where a tabulon
# package is installed already, which this check will not replace.
#   check-deb-install.sh WORK_DIR
set -euo pipefail
work=$1
source "$(dirname "$0")/expected-files.sh"

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: installing the package needs root (CI runs this check as root)"
  exit 77
fi
if [[ $(dpkg-query -W -f='${Status}' tabulon 2>/dev/null || true) == *" installed" ]]; then
  echo "SKIP: a tabulon package is installed on this machine already; it is left alone"
  exit 77
fi
debs=("$work"/tabulon_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no package in $work"

# dpkg refuses to run while another dpkg or apt holds its lock; wait for it a while.
dpkg_retrying() {
  local attempt output
  for attempt in $(seq 1 60); do
    if output=$(dpkg "$@" 2>&1); then
      return 0
    fi
    [[ $output == *"lock"* ]] || { echo "$output" >&2; return 1; }
    sleep 2
  done
  echo "$output" >&2
  return 1
}

trap 'dpkg_retrying --purge tabulon >/dev/null 2>&1 || true' EXIT
dpkg_retrying --install "$deb" || fail "dpkg --install"
[[ $(command -v tabulon) == /usr/bin/tabulon ]] || fail "tabulon is not on PATH from /usr/bin"
expected=$(dpkg-deb --field "$deb" Version)
output=$(env -u DISPLAY -u WAYLAND_DISPLAY tabulon --version)
echo "$output"
[[ $output == "Tabulon $expected (commit "* ]] || fail "tabulon --version said: $output"
dpkg_retrying --purge tabulon || fail "dpkg --purge"
trap - EXIT
[[ ! -e /usr/bin/tabulon ]] || fail "/usr/bin/tabulon is still there after the package was removed"
echo "installed, ran and removed $deb: OK"

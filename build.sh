#!/usr/bin/env bash
# Sets up, builds and runs talwik on a Debian 12 machine.
#
#   ./build.sh run    build, then write report.txt from examples/callers.log
#   ./build.sh test   build, then run the whole test suite
#   ./build.sh build  build only
#
# Missing Debian packages are installed when run as root; otherwise the
# script stops and prints the apt-get line to run.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

action=${1:-}
case "$action" in
  run | test | build) ;;
  *) usage ;;
esac

packages=(cmake ninja-build g++ pkg-config libgtest-dev libncurses-dev)
if [ "$action" = test ]; then
  packages+=(tmux)  # the live-terminal tests drive talwik inside tmux
fi

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "build.sh: installing ${missing[*]}" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "build.sh: missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --preset release >/dev/null
cmake --build --preset release

case "$action" in
  run)
    build/release/talwik /I examples/callers.log /O report.txt
    echo "build.sh: the report is in report.txt" >&2
    ;;
  test)
    ctest --preset release -j "$(nproc)"
    ;;
esac

#!/usr/bin/env bash
# Index files, blobs and graph files pass between the build machine (build/release) and 64-bit Arm
# (build/aarch64, under qemu-user) both ways with the same answers, and a one-thread build writes
# the same bytes on both: the aarch64 program loads and searches what the release one wrote and
# rebuilds it byte for byte; then the release program does the same with what the aarch64 one
# wrote. A few minutes of emulation.
set -euo pipefail
cd "$(dirname "$0")/.."
# The emulator as the aarch64 tree's tests run under it (cmake/aarch64-linux-gnu.cmake).
emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu -cpu max
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch"/x86_64 "$scratch"/aarch64 "$scratch"/again
quiet() { "$@" > "$scratch/log" || { tail -n 20 "$scratch/log"; return 1; }; }
quiet build/release/tests/tarvo_cross_files write "$scratch"/x86_64
quiet "${emulator[@]}" build/aarch64/tests/tarvo_cross_files check "$scratch"/x86_64 "$scratch"/aarch64
quiet build/release/tests/tarvo_cross_files check "$scratch"/aarch64 "$scratch"/again
echo "Index files, blobs and graph files agree between x86-64 and aarch64"

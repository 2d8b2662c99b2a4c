#!/bin/sh
# The many-files benchmark: installs pigz when it is missing, builds the
# bench preset, makes the mixed file and the tree cut from it, and runs
# qub_bench --tree on the tree.
#   sh bench/tree_process.sh [PAIRS] [TREE]
set -eu
cd "$(dirname "$0")/.."
pairs=${1:-5}
tree=${2:-build-bench/bench/tree}
mixed=build-bench/bench/mixed.bin

if ! command -v pigz >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq pigz
fi

cmake --preset bench >/dev/null
cmake --build --preset bench
[ -f "$mixed" ] || sh bench/make_mixed.sh "$mixed" 64
[ -d "$tree" ] || sh bench/make_tree.sh "$mixed" "$tree"
build-bench/bench/qub_bench --tree "$tree" "$(pwd)/build-bench/qub" "$pairs"

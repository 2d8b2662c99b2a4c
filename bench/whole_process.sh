#!/bin/sh
# The whole-process benchmark: installs the peers (Debian's libdeflate-tools,
# pigz and zstd) when they are missing, builds the bench preset, makes the
# 64 MiB mixed file and runs qub_bench --whole on it.
#   sh bench/whole_process.sh [PAIRS] [FILE]
set -eu
cd "$(dirname "$0")/.."
pairs=${1:-5}
file=${2:-build-bench/bench/mixed.bin}

need=""
for tool in libdeflate-gzip:libdeflate-tools pigz:pigz zstd:zstd; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need="$need ${tool#*:}"
done
if [ -n "$need" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $need
fi

cmake --preset bench >/dev/null
cmake --build --preset bench
[ -f "$file" ] || sh bench/make_mixed.sh "$file" 64
build-bench/bench/qub_bench --whole "$file" "$(pwd)/build-bench/qub" "$pairs"

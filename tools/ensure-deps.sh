#!/usr/bin/env bash
# Installs, on a Debian machine, the packages QUB needs to build (and, with
# --tests, to run its tests), when they are missing. Used by ./qub and
# ./run-tests so that each is the whole set-up on a fresh machine.
set -euo pipefail
pkgs=(g++ cmake ninja-build libgtest-dev)
if [ "${1:-}" = "--tests" ]; then pkgs+=(tmux); fi
command -v dpkg >/dev/null 2>&1 || exit 0   # not Debian: the tools are the user's business
need=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0
echo "QUB needs: ${need[*]}; installing them with apt-get" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}"

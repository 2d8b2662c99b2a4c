#!/bin/sh
# Builds the large mixed file of the whole-process benchmark (default
# ./mixed.bin, 64 MiB) from what every Debian machine with the C++
# toolchain has, in this order:
#   3/8  the headers under /usr/include, in name order, concatenated
#   3/8  the shared libraries under /usr/lib/x86_64-linux-gnu (*.so*, files
#        only, in name order), concatenated
#   3/16 pseudo-random bytes: x := (x * 1103515245 + 12345) mod 2^32 from
#        x = 1, byte (x >> 16) and 255
#   1/16 zero bytes (a run)
# The same machine always gives the same file.
#   make_mixed.sh [OUT] [MIB]
set -eu
out=${1:-mixed.bin}
mib=${2:-64}
total=$((mib * 1048576))
part=$((total * 3 / 8))
rnd=$((total * 3 / 16))
run=$((total - 2 * part - rnd))

find /usr/include -type f | LC_ALL=C sort | xargs cat 2>/dev/null | head -c "$part" > "$out"
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c "$part" >> "$out"
perl -e 'my $n = shift; my $x = 1; my $s = "";
  for (1 .. $n) { $x = ($x * 1103515245 + 12345) % 4294967296; $s .= chr(($x >> 16) & 255); }
  binmode STDOUT; print $s;' "$rnd" >> "$out"
head -c "$run" /dev/zero >> "$out"

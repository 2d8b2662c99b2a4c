#!/bin/sh
# Builds the benchmark corpus in the directory given (default ./corpus) from
# files every Debian machine with the C++ toolchain has, plus two generated
# files. The same machine always gives the same corpus.
#   text.txt    the C++ standard library headers of the top folder, in name
#               order, concatenated, with CR LF line ends
#   binary.so   the C++ standard library's shared library
#   GPL-3       /usr/share/common-licenses/GPL-3 as it is
#   random.bin  1 MiB of pseudo-random bytes (a fixed linear congruential
#               generator, seed 1)
#   run.bin     1 MiB of zero bytes
set -eu
out=${1:-corpus}
mkdir -p "$out"

ver=$(g++ -dumpversion | cut -d. -f1)
dir=/usr/include/c++/$ver
[ -d "$dir" ] || { echo "make_corpus: no $dir" >&2; exit 1; }
find "$dir" -maxdepth 1 -type f | LC_ALL=C sort | xargs cat | perl -pe 's/\r?\n/\r\n/' > "$out/text.txt"

lib=$(readlink -f "$(g++ -print-file-name=libstdc++.so.6)")
[ -f "$lib" ] || lib=$(readlink -f /usr/lib/x86_64-linux-gnu/libstdc++.so.6)
cp "$lib" "$out/binary.so"

cp /usr/share/common-licenses/GPL-3 "$out/GPL-3"

perl -e 'my $x = 1; my $s = "";
  for (1 .. 1048576) { $x = ($x * 1103515245 + 12345) % 4294967296; $s .= chr(($x >> 16) & 255); }
  binmode STDOUT; print $s;' > "$out/random.bin"

head -c 1048576 /dev/zero > "$out/run.bin"

#!/bin/sh
# Builds the many-files tree of the whole-process benchmark (default
# ./tree, 20 directories of 150 files) from slices of the mixed file
# (bench/make_mixed.sh): of every 1000 files about 700 of 1 to 8000 bytes,
# 250 of 8 to 68 KB and 50 of 100 KB to 1.6 MB, each cut from a
# pseudo-random place of the file. The same mixed file always gives the
# same tree.
#   make_tree.sh MIXED [OUT]
set -eu
mixed=$1
out=${2:-tree}
rm -rf "$out"
mkdir -p "$out"
perl -e '
  my ($mixed, $out) = @ARGV;
  open(my $in, "<:raw", $mixed) or die "$mixed: $!";
  local $/; my $data = <$in>; close $in;
  my $n = length $data; my $x = 12345;
  my $next = sub { $x = ($x * 1103515245 + 12345) % 4294967296; return $x; };
  for my $d (0 .. 19) {
    mkdir "$out/d$d" or die "$out/d$d: $!";
    for my $i (0 .. 149) {
      my $v = $next->(); my $r = ($v >> 16) % 1000; my $size;
      if ($r < 700) { $size = ($v >> 8) % 8000 + 1; }
      elsif ($r < 950) { $size = ($v >> 4) % 60000 + 8000; }
      else { $size = ($v >> 2) % 1500000 + 100000; }
      my $at = ($next->() * 7) % ($n - $size);
      open(my $f, ">:raw", "$out/d$d/f$i.bin") or die "$out/d$d/f$i.bin: $!";
      print $f substr($data, $at, $size); close $f;
    }
  }' "$mixed" "$out"

#!/bin/sh
# Compiler and linker launcher for the standalone check of `./dev test`: each
# file is parsed and checked as a plain build compiles it, but no code is
# generated and nothing is linked. Precompiled headers are built for real, so
# a file pays for its own text only; empty outputs mark the work done for the
# next run.
out=
prev=
compile=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  [ "$arg" = -c ] && compile=1
  prev=$arg
done
case "$out" in
  *.gch | "") exec "$@" ;;
esac
if [ -n "$compile" ]; then
  "$@" -fsyntax-only || exit
fi
: >"$out"

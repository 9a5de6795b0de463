#!/usr/bin/env bash
# Fails when code in src/ does by hand what a shared helper does, naming
# each place as file:line. Run from the project root (./dev test does).
# A rule is: what it finds, the files allowed to do it, and the helper.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

# Every source line but comment lines, read once: the rules search this.
lines=$(grep -rnE --include='*.cpp' --include='*.hpp' -- 'parse|200|100|spawn|fork|exec|rename' src |
  grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')

found=0
rule() { # pattern, allowed path pattern (extended regex), what to use instead
  local pattern=$1 allowed=$2 instead=$3 hits
  hits=$(printf '%s\n' "$lines" | grep -E -- "^[^:]+:[0-9]+:.*($pattern)" | grep -vE -- "^($allowed):")
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | sed -E "s|^([^:]+:[0-9]+):[[:space:]]*(.{0,100}).*|\1: use $instead instead: \2|"
    found=1
  fi
}

rule '(\bJson|\bjson|nlohmann::[A-Za-z_:]*)::(sax_)?parse\(' \
  'src/util/json\.(hpp|cpp)' \
  'util::parse_json'
# The client sits below the request toolkit and judges its streamed
# body's status itself.
rule '(>=?|<) *200\b.*(<=? *(299|300)|> *299)|/ *100 *== *2\b' \
  'src/commands/request\.hpp|src/client/[^:]*' \
  'req::ok'
rule '\b(posix_spawnp?|v?fork|exec[lv]p?e?)[[:space:]]*\(' \
  'src/util/process\.(hpp|cpp)' \
  'util::run_process'
# The install moves a checked download into the cache and swaps a staged
# module folder into place: renames of what is already written, not writes.
rule '(::|\bstd::|\bfs::|filesystem::)rename(at2?)?[[:space:]]*\(' \
  'src/util/atomic_file\.cpp|src/commands/pkg/install/(pipeline|staging)\.cpp' \
  'util::AtomicFile'

exit $found

#!/usr/bin/env bash
# Writes a long session for trying the host tool at a till's scale: the updates of
# samples/ repeated until there are COUNT of them (default 2000), numbered on in one
# sequence (0001-1-start.xml, ...), into DIR.
#   bash tools/qx5host/long-session.sh DIR [COUNT]
set -euo pipefail
dir=${1:?usage: long-session.sh DIR [COUNT]}
count=${2:-2000}
samples="$(dirname "$0")/../../samples"
mkdir -p "$dir"
n=0
while [ "$n" -lt "$count" ]; do
  for f in "$samples"/*.xml; do
    [ "$n" -lt "$count" ] || break
    n=$((n + 1))
    name=$(basename "$f")
    printf -v seq '%04d' "$n"
    cp "$f" "$dir/$seq-${name#*-}"
  done
done
echo "long-session: $n updates in $dir" >&2

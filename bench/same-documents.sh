#!/usr/bin/env bash
# Shows that two sets of stylesheets write the same documents, byte for byte: every
# situation stylesheet and ITV_QM applied to every stylesheet fixture and to every update
# of the recorded session (each with the update before it inserted as <PrevXML> on its
# third line, as the sender thread combines them). COMMON is spliced into each MODE
# stylesheet at its "%s".
#
#   bash bench/same-documents.sh [BEFORE_DIR [AFTER_DIR]]
#
# BEFORE_DIR defaults to bench/stylesheets-before (the stylesheets the benchmarks compare
# with), AFTER_DIR to src/stylesheets. Prints the differing cases and exits 1 when there
# is any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-$root/bench/stylesheets-before}
after=${2:-$root/src/stylesheets}
command -v xsltproc >/dev/null || { echo "xsltproc is missing: install the package xsltproc" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Spliced stylesheets of a folder into $tmp/<name>/.
splice() {
  local from=$1 into=$2 common mode f
  mkdir -p "$into"
  common=$(<"$from/COMMON.xsl")
  for f in "$from"/MODE_*.xsl; do
    mode=$(<"$f")
    printf '%s\n' "${mode/\%s/"$common"}" >"$into/$(basename "$f")"
  done
  cp "$from/ITV_QM.xsl" "$into/ITV_QM.xsl"
}
splice "$before" "$tmp/before"
splice "$after" "$tmp/after"
[ "$(cd "$tmp/before" && ls)" = "$(cd "$tmp/after" && ls)" ] || { echo "the two folders hold different stylesheets" >&2; exit 1; }

# The inputs: the fixtures as they stand, the session combined with the previous update.
mkdir -p "$tmp/in"
for f in "$root"/tests/data/stylesheets/*/*.xml; do
  case $f in *.expected.xml) continue ;; esac
  cp "$f" "$tmp/in/$(basename "$(dirname "$f")")-$(basename "$f")"
done
prev=""
for f in "$root"/samples/*.xml; do
  out=$tmp/in/session-$(basename "$f")
  if [ -n "$prev" ]; then
    { sed -n 1,2p "$f"; printf '<PrevXML>%s</PrevXML>\n' "$prev"; sed -n '3,$p' "$f"; } >"$out"
  else
    cp "$f" "$out"
  fi
  prev=$(sed '1{/^<?xml version="1.0" encoding="utf-8"?>$/Id}' "$f")
done

# One input through every stylesheet of both folders; a line per differing document.
compare_input() {
  local input=$1 sheet name out=$tmp/out/$(basename "$1")
  mkdir -p "$out"
  for sheet in "$tmp"/before/*.xsl; do
    name=$(basename "$sheet")
    # A stylesheet that stops with an error gives its message: it must be the same too.
    xsltproc --nonet "$sheet" "$input" >"$out/$name.before" 2>&1 || true
    xsltproc --nonet "$tmp/after/$name" "$input" >"$out/$name.after" 2>&1 || true
    if ! cmp -s "$out/$name.before" "$out/$name.after"; then
      echo "differs: $name on $(basename "$input")"
      diff "$out/$name.before" "$out/$name.after" | head -n 10 || true
    fi
  done
}
export -f compare_input
export tmp
ls "$tmp"/in/*.xml | xargs -P "${JOBS:-4}" -I{} bash -c 'compare_input "$1"' _ {} >"$tmp/report.txt"
cat "$tmp/report.txt"
inputs=$(ls "$tmp/in" | wc -l) sheets=$(ls "$tmp/before" | wc -l)
differing=$(grep -c '^differs: ' "$tmp/report.txt" || true)
echo "$((inputs * sheets)) documents compared ($inputs inputs x $sheets stylesheets), $differing differ"
[ "$differing" -eq 0 ]

#!/usr/bin/env bash
# Rebuilds the expected title documents of the sample session (samples/*.xml) into
# session/ with xsltproc, applying the stylesheets the way the plug-in's sender thread
# does: COMMON spliced into MODE_<situation> at its "%s", the previous update inserted
# as <PrevXML> on the third line, "title_dll_version" appended to each root element.
# Run it after a stylesheet or a sample changes, and review the difference it makes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
sheets=$root/src/stylesheets
out=$root/tests/data/qx5host/session
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/version.xsl" <<'XSL'
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/*">
    <xsl:copy><xsl:copy-of select="@*"/><xsl:attribute name="title_dll_version">153</xsl:attribute><xsl:copy-of select="node()"/></xsl:copy>
  </xsl:template>
</xsl:stylesheet>
XSL

common=$(<"$sheets/COMMON.xsl")
# Transforms $2 with stylesheet $1 into $3; an empty file when nothing was written.
title() {
  xsltproc --nonet "$1" "$2" >"$tmp/result.xml"
  if grep -q '<[^?]' "$tmp/result.xml"; then
    xsltproc --nonet "$tmp/version.xsl" "$tmp/result.xml" >"$3"
  else
    : >"$3"
  fi
}

rm -rf "$out"
mkdir -p "$out"
prev=""
for f in "$root"/samples/*.xml; do
  name=$(basename "$f")
  rest=${name#*-}
  situation=${rest%%[!0-9]*}
  stem=${name%%-*}-$situation
  if [ -n "$prev" ]; then
    { sed -n 1,2p "$f"; printf '<PrevXML>%s</PrevXML>\n' "$prev"; sed -n '3,$p' "$f"; } >"$tmp/input.xml"
  else
    cp "$f" "$tmp/input.xml"
  fi
  if [ -f "$sheets/MODE_$situation.xsl" ]; then
    mode=$(<"$sheets/MODE_$situation.xsl")
    printf '%s\n' "${mode/\%s/"$common"}" >"$tmp/mode.xsl"
    title "$tmp/mode.xsl" "$tmp/input.xml" "$out/$stem.send.xml"
  else
    : >"$out/$stem.send.xml"
  fi
  title "$sheets/ITV_QM.xsl" "$tmp/input.xml" "$out/$stem.itv.xml"
  # The next update carries this one without its declaration.
  prev=$(sed '1{/^<?xml version="1.0" encoding="utf-8"?>$/Id}' "$f")
done
echo "wrote $(ls "$out" | wc -l) files into $out"

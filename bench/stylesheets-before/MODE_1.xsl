<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 1: the till has started. -->
<xsl:template match="a">
  <Start>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:apply-templates select="/" mode="SysParamsCommon"/>
  </Start>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 21: a person logged in at the station. -->
<xsl:template match="a">
  <LogIn>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:apply-templates select="/" mode="SysParamsCommon"/>
    <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
  </LogIn>
</xsl:template>
</xsl:stylesheet>

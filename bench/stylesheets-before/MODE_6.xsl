<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 6: the cash drawer was opened. -->
<xsl:template match="a">
  <Drawer>
    <xsl:attribute name="Table"><xsl:value-of select="Order/@orderName"/></xsl:attribute>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:apply-templates select="/" mode="SysParamsCommon"/>
    <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="Guests"><xsl:value-of select="count(Order/Guests/*)"/></xsl:attribute>
    <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
  </Drawer>
</xsl:template>
</xsl:stylesheet>

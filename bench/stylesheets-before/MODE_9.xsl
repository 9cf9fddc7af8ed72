<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 9: the order editor was left. -->
<xsl:template match="a">
  <xsl:if test="Order/@finished != '1' or ChangeLog/*/Oper[last()][@id=459]">
    <QuitOrder>
      <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
      <xsl:apply-templates select="/" mode="SysParamsCommon"/>
      <xsl:attribute name="Table"><xsl:value-of select="Order/Table/@name"/></xsl:attribute>
      <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
      <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
      <xsl:attribute name="Guests"><xsl:value-of select="count(Order/Guests/*)"/></xsl:attribute>
      <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
      <xsl:if test="ChangeLog/Item/Oper[@id=417][last()]/../Manager">
        <Superlogin><xsl:apply-templates select="ChangeLog/Item/Oper[@id=417][last()]/../Manager" mode="Waiter"/></Superlogin>
      </xsl:if>
    </QuitOrder>
  </xsl:if>
</xsl:template>
</xsl:stylesheet>

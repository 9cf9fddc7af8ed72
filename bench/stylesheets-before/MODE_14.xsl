<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 14: a receipt was deleted. -->
<xsl:template match="a">
  <DeleteCheck>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:apply-templates select="/" mode="SysParamsCommon"/>
    <xsl:attribute name="CheckNumber"><xsl:value-of select="(Session/PrintCheck[@uni=current()/Item/@uni])[1]/@CheckNum"/></xsl:attribute>
    <xsl:attribute name="Table"><xsl:value-of select="Order/@orderName"/></xsl:attribute>
    <xsl:attribute name="Sum"><xsl:value-of select="format-number(Order/@orderSum div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="Guests"><xsl:value-of select="count(Order/Guests/*)"/></xsl:attribute>
    <xsl:if test="/a/ChangeLog/*[last()]/Manager">
      <Superlogin><xsl:apply-templates select="/a/ChangeLog/*[last()]/Manager" mode="Waiter"/></Superlogin>
    </xsl:if>
    <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
  </DeleteCheck>
</xsl:template>
</xsl:stylesheet>

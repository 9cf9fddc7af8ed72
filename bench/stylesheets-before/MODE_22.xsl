<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 22: another screen is shown. The start, order and menu screens are not
     reported, nor the way back from the order editor to the order selection or the
     main menu. -->
<xsl:template match="a">
  <xsl:if test="Item/Form/@id
      and not(Item/Form/@id = 0 or Item/Form/@id = 1 or Item/Form/@id = 7 or Item/Form/@id = 10
              or Item/Form/@id = 11 or Item/Form/@id = 35 or Item/Form/@id = 36 or Item/Form/@id = 40
              or Item/Form/@id = 68 or Item/Form/@id = 69 or Item/Form/@id = 80)
      and not((Item/Form/@id = 14 or Item/Form/@id = 19)
              and (Item/PrevForm/@id = 7 or Item/PrevForm/@id = 40))">
    <Report>
      <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
      <xsl:apply-templates select="/" mode="SysParamsCommon"/>
      <xsl:attribute name="Name">
        <xsl:choose>
          <xsl:when test="Item/Oper/@name"><xsl:value-of select="Item/Oper/@name"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="Item/Form/@name"/></xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:attribute name="Table"><xsl:value-of select="Order/@orderName"/></xsl:attribute>
      <xsl:if test="Order/@orderSum">
        <xsl:attribute name="Sum"><xsl:value-of select="format-number(Order/@orderSum div 100, '0.00', 'money')"/></xsl:attribute>
      </xsl:if>
      <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
      <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
      <xsl:attribute name="Guests"><xsl:value-of select="count(Order/Guests/*)"/></xsl:attribute>
      <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
    </Report>
  </xsl:if>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 8: lines moved from one order to another. -->
<xsl:template match="a">
  <OrderTransfer>
    <xsl:attribute name="FromTable"><xsl:value-of select="FromOrder/@orderName"/></xsl:attribute>
    <xsl:attribute name="ToTable"><xsl:value-of select="ToOrder/@orderName"/></xsl:attribute>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:apply-templates select="/" mode="SysParamsCommon"/>
    <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
    <xsl:if test="ChangeLog/Item/Oper[@id=229][last()]/../Manager">
      <Superlogin><xsl:apply-templates select="ChangeLog/Item/Oper[@id=229][last()]/../Manager" mode="Waiter"/></Superlogin>
    </xsl:if>
    <FromWaiter><xsl:apply-templates select="FromOrder/Waiter"/></FromWaiter>
    <Towaiter><xsl:apply-templates select="ToOrder/Waiter"/></Towaiter>
    <CheckLines>
      <xsl:apply-templates select="/a/Session/*[name()='Dish' or name()='Combo']">
        <xsl:sort select="ID"/>
      </xsl:apply-templates>
    </CheckLines>
  </OrderTransfer>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 5: a receipt has been closed. -->
<xsl:template match="a">
  <CloseCheck>
    <xsl:attribute name="Table">
      <xsl:choose>
        <xsl:when test="Order/Table"><xsl:value-of select="Order/Table/@name"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="Order/@orderName"/></xsl:otherwise>
      </xsl:choose>
    </xsl:attribute>
    <xsl:attribute name="Situation"><xsl:value-of select="@Situation"/></xsl:attribute>
    <xsl:attribute name="Sum"><xsl:value-of select="format-number(Order/@orderSum div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:attribute name="QXServer"><xsl:value-of select="Server/@NetName"/></xsl:attribute>
    <xsl:attribute name="CheckNumber"><xsl:value-of select="(Session/PrintCheck[@uni=current()/Item/@uni])[1]/@CheckNum"/></xsl:attribute>
    <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
    <xsl:attribute name="Guests"><xsl:value-of select="count(Order/Guests/*)"/></xsl:attribute>
    <xsl:if test="Session/PrintCheck[@bill='1']">
      <xsl:attribute name="Precheck">1</xsl:attribute>
    </xsl:if>
    <Sysparams>
      <xsl:apply-templates select="/" mode="SysParamsCommon"/>
      <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
    </Sysparams>
    <Waiter><xsl:apply-templates select="Order/Waiter"/></Waiter>
    <xsl:if test="/a/ChangeLog/*[last()]/Manager">
      <Superlogin><xsl:apply-templates select="/a/ChangeLog/*[last()]/Manager" mode="Waiter"/></Superlogin>
    </xsl:if>
    <CheckLines>
      <xsl:apply-templates select="/a/Session/*[name()='Dish' or name()='Combo']">
        <xsl:sort select="ID"/>
      </xsl:apply-templates>
      <xsl:apply-templates select="/a/ChangeLog/*[last()][@deleted='1'][name()='Dish' or name()='Combo']">
        <xsl:with-param name="deleted" select="2"/>
      </xsl:apply-templates>
    </CheckLines>
    <discounts>
      <xsl:apply-templates select="/a/Session/Discount"/>
      <xsl:apply-templates select="/a/Session/Dish/Discount"/>
    </discounts>
    <PayLines>
      <xsl:apply-templates select="/a/Session/PrintCheck[@deleted!='1']/Pay | /a/Session/Prepay[@deleted!='1']"/>
    </PayLines>
  </CloseCheck>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>

%s

<!-- Situation 20: an order edit confirmed by operation 446. A moved table or waiter is
     reported as a transfer, a new number of guests as a correction. When an edit
     moves the table and also changes the guests, only the transfer is written, so
     that the document keeps a single root element. -->
<xsl:template match="a">
  <xsl:if test="ChangeLog/Item/Oper[last()][@id=446]">
    <xsl:choose>
      <xsl:when test="Item/FromWaiter or Item/FromTable">
        <OrderTransfer>
          <xsl:attribute name="Situation">8</xsl:attribute>
          <xsl:apply-templates select="/" mode="SysParamsCommon"/>
          <xsl:if test="Item/FromTable/@name">
            <xsl:attribute name="FromTable"><xsl:value-of select="Item/FromTable/@name"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="Item/ToTable/@name">
            <xsl:attribute name="ToTable"><xsl:value-of select="Item/ToTable/@name"/></xsl:attribute>
          </xsl:if>
          <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
          <xsl:if test="Item/FromWaiter">
            <FromWaiter><xsl:apply-templates select="Item/FromWaiter" mode="Waiter"/></FromWaiter>
          </xsl:if>
          <xsl:if test="Item/ToWaiter">
            <Towaiter><xsl:apply-templates select="Item/ToWaiter" mode="Waiter"/></Towaiter>
          </xsl:if>
          <xsl:if test="ChangeLog/Item/Oper[@id=446][last()]/../Manager">
            <Superlogin><xsl:apply-templates select="ChangeLog/Item/Oper[@id=446][last()]/../Manager" mode="Waiter"/></Superlogin>
          </xsl:if>
        </OrderTransfer>
      </xsl:when>
      <xsl:when test="Item/@FromGuestCount and not(Item/FromWaiter)">
        <CorrectGuests>
          <xsl:attribute name="Table"><xsl:value-of select="Order/@orderName"/></xsl:attribute>
          <xsl:attribute name="SerialNumber"><xsl:value-of select="Order/@seqNumber"/></xsl:attribute>
          <xsl:attribute name="Situation">20</xsl:attribute>
          <xsl:attribute name="DateOpen"><xsl:value-of select="substring-before(Order/@openTime, 'T')"/></xsl:attribute>
          <xsl:attribute name="TimeOpen"><xsl:value-of select="substring-after(Order/@openTime, 'T')"/></xsl:attribute>
          <xsl:attribute name="Guests"><xsl:value-of select="Item/@ToGuestCount"/></xsl:attribute>
          <Sysparams>
            <xsl:apply-templates select="/" mode="SysParamsCommon"/>
            <LoginPerson><xsl:apply-templates select="Waiter"/></LoginPerson>
          </Sysparams>
          <Waiter><xsl:apply-templates select="Order/Waiter"/></Waiter>
          <xsl:if test="ChangeLog/Item/Oper[last()][@id=446]/../Manager">
            <Superlogin><xsl:apply-templates select="ChangeLog/Item/Oper[last()][@id=446]/../Manager" mode="Waiter"/></Superlogin>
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
        </CorrectGuests>
      </xsl:when>
    </xsl:choose>
  </xsl:if>
</xsl:template>
</xsl:stylesheet>

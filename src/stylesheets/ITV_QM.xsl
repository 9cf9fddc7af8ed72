<?xml version="1.0" encoding="UTF-8"?>
<!--
  ITV receipt document: a full account of the order, written for every
  situation code. Self-contained (it takes no shared templates); values are
  written as child elements with lower-case names.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>

  <!-- Money and quantities have no required integer digit here: 50 gives .50 -->
  <xsl:decimal-format name="money" decimal-separator="." grouping-separator=" "/>
  <xsl:decimal-format name="quantity" decimal-separator="." grouping-separator=" "/>

  <!-- A purchase order in the update or in the previous one marks dish counts as incoming
       goods; found once per transformation, not once per dish, by the path to the orders
       rather than by a walk through every line of both updates. -->
  <xsl:variable name="purchase" select="(/*/Order | /*/PrevXML/*/Order)/@purchase='1'"/>

  <!-- A person (waiter, cashier, manager) as three elements of the open element. -->
  <xsl:template match="*" mode="Employee">
    <item_code><xsl:value-of select="@code"/></item_code>
    <item_name><xsl:value-of select="@name"/></item_name>
    <ptype><xsl:value-of select="Role/@name"/></ptype>
  </xsl:template>

  <!-- One element per modifier, whatever its count; the count is copied as it stands. -->
  <xsl:template match="Modi">
    <Modifier>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_count><xsl:value-of select="@count"/></item_count>
      <xsl:if test="@price">
        <item_price><xsl:value-of select="format-number(@price div 100, '#.00', 'money')"/></item_price>
      </xsl:if>
    </Modifier>
  </xsl:template>

  <xsl:template match="Discount">
    <Discount>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_total><xsl:value-of select="format-number(@amount div 100, '#.00', 'money')"/></item_total>
      <item_seat><xsl:value-of select="@seat"/></item_seat>
      <xsl:if test="@cardCode">
        <card_code><xsl:value-of select="@cardCode"/></card_code>
        <interface_code><xsl:value-of select="Interface/@code"/></interface_code>
      </xsl:if>
    </Discount>
  </xsl:template>

  <xsl:template match="Void">
    <Void>
      <Cashier><xsl:apply-templates select="Author" mode="Employee"/></Cashier>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_count><xsl:value-of select="format-number(@quantity div 1000, '#.000', 'quantity')"/></item_count>
      <item_total><xsl:value-of select="format-number(@amount div 100, '#.00', 'money')"/></item_total>
      <transaction_time><xsl:value-of select="@dateTime"/></transaction_time>
    </Void>
  </xsl:template>

  <xsl:template match="Pay">
    <Pay>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_total><xsl:value-of select="format-number(@amount div 100, '#.00', 'money')"/></item_total>
      <xsl:if test="@cardCode">
        <card_code><xsl:value-of select="@cardCode"/></card_code>
        <interface_code><xsl:value-of select="Interface/@code"/></interface_code>
      </xsl:if>
    </Pay>
  </xsl:template>

  <!-- A combo component; its count is a plain number, less what was voided of it. -->
  <xsl:template match="Component">
    <Dish>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_count><xsl:value-of select="@count - (sum(Void/@quantity) div 1000)"/></item_count>
      <item_price><xsl:value-of select="format-number(@price div 100, '#.00', 'money')"/></item_price>
      <kds_state><xsl:value-of select="@kdsstate"/></kds_state>
      <xsl:if test="Modi">
        <Modifiers><xsl:apply-templates select="Modi"/></Modifiers>
      </xsl:if>
      <xsl:if test="Discount">
        <Discounts><xsl:apply-templates select="Discount"/></Discounts>
      </xsl:if>
      <xsl:if test="Void">
        <Voids><xsl:apply-templates select="Void"/></Voids>
      </xsl:if>
    </Dish>
  </xsl:template>

  <xsl:template match="Dish">
    <CheckLine>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_price><xsl:value-of select="format-number(@price div 100, '#.00', 'money')"/></item_price>
      <item_count>
        <xsl:if test="$purchase">-</xsl:if>
        <xsl:value-of select="format-number(@quantity div 1000, '#.000', 'quantity')"/>
      </item_count>
      <item_seat><xsl:value-of select="@seat"/></item_seat>
      <xsl:if test="../@printed">
        <printed><xsl:value-of select="../@printed"/></printed>
      </xsl:if>
      <kds_state><xsl:value-of select="@kdsstate"/></kds_state>
      <xsl:if test="Modi">
        <Modifiers><xsl:apply-templates select="Modi"/></Modifiers>
      </xsl:if>
      <xsl:if test="Discount">
        <Discounts><xsl:apply-templates select="Discount"/></Discounts>
      </xsl:if>
      <xsl:if test="Void">
        <Voids><xsl:apply-templates select="Void"/></Voids>
      </xsl:if>
    </CheckLine>
  </xsl:template>

  <xsl:template match="Combo">
    <CheckLine>
      <item_code><xsl:value-of select="@code"/></item_code>
      <item_name><xsl:value-of select="@name"/></item_name>
      <guid><xsl:value-of select="@guid"/></guid>
      <item_price><xsl:value-of select="format-number(@price div 100, '#.00', 'money')"/></item_price>
      <item_count><xsl:value-of select="format-number(@quantity div 1000, '#.000', 'quantity')"/></item_count>
      <item_seat><xsl:value-of select="@seat"/></item_seat>
      <printed><xsl:value-of select="../@printed"/></printed>
      <xsl:if test="sum(Void/@quantity) != 0">
        <Void><xsl:value-of select="format-number(sum(Void/@quantity) div 1000, '#.000', 'quantity')"/></Void>
      </xsl:if>
      <ComboItems><xsl:apply-templates select="Component"/></ComboItems>
    </CheckLine>
  </xsl:template>

  <!-- A receipt, written into the element the caller has open. -->
  <xsl:template match="PrintCheck">
    <check_number><xsl:value-of select="@CheckNum"/></check_number>
    <guid><xsl:value-of select="@guid"/></guid>
    <item_total><xsl:value-of select="format-number(@amount div 100, '#.00', 'money')"/></item_total>
    <item_seat><xsl:value-of select="@seat"/></item_seat>
    <xsl:if test="@printTime">
      <transaction_time><xsl:value-of select="@printTime"/></transaction_time>
    </xsl:if>
    <xsl:if test="@startTime">
      <start_time><xsl:value-of select="@startTime"/></start_time>
    </xsl:if>
    <xsl:if test="@billTime">
      <bill_time><xsl:value-of select="@billTime"/></bill_time>
    </xsl:if>
    <xsl:if test="@deleteTime">
      <delete_time><xsl:value-of select="@deleteTime"/></delete_time>
    </xsl:if>
    <Cashier>
      <xsl:choose>
        <xsl:when test="DeleteManager">
          <xsl:apply-templates select="DeleteManager" mode="Employee"/>
        </xsl:when>
        <xsl:otherwise>
          <xsl:apply-templates select="Author" mode="Employee"/>
        </xsl:otherwise>
      </xsl:choose>
    </Cashier>
  </xsl:template>

  <!-- An order (Order, ToOrder or FromOrder), written into the element the caller has open.
       The total and the opening time are passed on as the host wrote them. -->
  <xsl:template match="*" mode="Order">
    <item_code><xsl:value-of select="@seqNumber"/></item_code>
    <item_name><xsl:value-of select="@orderName"/></item_name>
    <guid><xsl:value-of select="@guid"/></guid>
    <item_total><xsl:value-of select="@orderSum"/></item_total>
    <transaction_time><xsl:value-of select="@openTime"/></transaction_time>
    <order_type>
      <item_code><xsl:value-of select="OrderType/@code"/></item_code>
      <item_name><xsl:value-of select="OrderType/@name"/></item_name>
    </order_type>
    <Guests>
      <xsl:for-each select="Guests/Guest">
        <Guest>
          <item_seat><xsl:value-of select="position()"/></item_seat>
          <item_name><xsl:value-of select="@guestLabel"/></item_name>
          <xsl:if test="@cardCode">
            <card_code><xsl:value-of select="@cardCode"/></card_code>
            <interface_code><xsl:value-of select="Interface/@code"/></interface_code>
          </xsl:if>
        </Guest>
      </xsl:for-each>
    </Guests>
    <Waiter><xsl:apply-templates select="Waiter" mode="Employee"/></Waiter>
  </xsl:template>

  <xsl:template match="a">
    <Document item_code="{@Situation}" item_name="{@name}" guid="{@guid}">
      <xsl:if test="Item/RefItem/@name">
        <Comment><xsl:value-of select="Item/RefItem/@name"/></Comment>
      </xsl:if>
      <SysParams>
        <rest_code><xsl:value-of select="@RestCode"/></rest_code>
        <unit_code><xsl:value-of select="Station/@code"/></unit_code>
        <server_name><xsl:value-of select="Server/@NetName"/></server_name>
        <transaction_time><xsl:value-of select="@DateTime"/></transaction_time>
        <shift_date><xsl:value-of select="@ShiftDate"/></shift_date>
        <shift_num><xsl:value-of select="@ShiftNum"/></shift_num>
        <xsl:if test="Waiter">
          <LoginPerson><xsl:apply-templates select="Waiter" mode="Employee"/></LoginPerson>
        </xsl:if>
      </SysParams>
      <!-- The lines, discounts, payments and receipts are those of the session, the same
           for each order written. -->
      <xsl:for-each select="Order | ToOrder">
        <Order><xsl:apply-templates select="." mode="Order"/></Order>
        <CheckLines>
          <xsl:apply-templates select="/a/Session/*[name()='Dish' or name()='Combo']">
            <xsl:sort select="ID"/>
          </xsl:apply-templates>
          <!-- Lines carried by the event itself (an order transfer). -->
          <xsl:if test="@Situation='8'">
            <xsl:apply-templates select="/a/Item/Session/Dish | /a/Item/Session/Combo">
              <xsl:sort select="ID"/>
            </xsl:apply-templates>
          </xsl:if>
        </CheckLines>
        <Discounts><xsl:apply-templates select="/a/Session/Discount"/></Discounts>
        <xsl:if test="/a/Session/Pay[@deleted!='1']">
          <PayLines><xsl:apply-templates select="/a/Session/PrintCheck[@deleted!='1']/Pay"/></PayLines>
        </xsl:if>
        <xsl:for-each select="/a/Session/PrintCheck[@uni = /a/Item/@uni]">
          <Check><xsl:apply-templates select="."/></Check>
        </xsl:for-each>
      </xsl:for-each>
      <xsl:if test="FromOrder">
        <FromOrder><xsl:apply-templates select="FromOrder" mode="Order"/></FromOrder>
      </xsl:if>
      <!-- The last entry of a change log is the change that caused this update. -->
      <xsl:for-each select="ChangeLog/*[last()]">
        <ChangedItem>
          <guid><xsl:value-of select="@guid"/></guid>
          <xsl:if test="@new">
            <new><xsl:value-of select="@new"/></new>
          </xsl:if>
          <xsl:if test="@changed">
            <changed><xsl:value-of select="@changed"/></changed>
          </xsl:if>
          <xsl:if test="@deleted='1'">
            <deleted><xsl:value-of select="@deleted"/></deleted>
          </xsl:if>
          <xsl:if test="@changed!='0'">
            <oldvalue><xsl:value-of select="@stroldvalue"/></oldvalue>
            <newvalue><xsl:value-of select="@strnewvalue"/></newvalue>
          </xsl:if>
          <oper_guid><xsl:value-of select="Oper/@guid"/></oper_guid>
          <oper_code><xsl:value-of select="Oper/@id"/></oper_code>
          <oper_name><xsl:value-of select="Oper/@name"/></oper_name>
          <xsl:if test="Manager">
            <Manager><xsl:apply-templates select="Manager" mode="Employee"/></Manager>
          </xsl:if>
          <Item>
            <xsl:apply-templates select="."/>
            <!-- Operation 256 also reports the entry it acted on, the one before the last. -->
            <xsl:if test="Oper/@id='256'">
              <xsl:apply-templates select="/a/ChangeLog/*[position()=last()-1]"/>
            </xsl:if>
          </Item>
        </ChangedItem>
      </xsl:for-each>
    </Document>
  </xsl:template>
</xsl:stylesheet>

<!-- Shared templates of the situation stylesheets: persons, order lines with their
     modifiers, discounts, payments and the station block. Spliced into each MODE
     stylesheet before use, so it holds top-level elements only. -->
<xsl:output method="xml" encoding="UTF-8"/>

<xsl:decimal-format name="money" decimal-separator="." grouping-separator=" "/>
<xsl:decimal-format name="quantity" decimal-separator="." grouping-separator=" "/>

<!-- What the line template asks of the whole input, found once per transformation
     instead of once per line, in the update and in the previous update in PrevXML. An
     update holds its orders and its change log as children of its root, so each search
     goes to them by path and never walks through the lines of the two updates. -->
<!-- Some order is a purchase. -->
<xsl:variable name="purchase" select="(/*/Order | /*/PrevXML/*/Order)/@purchase='1'"/>
<xsl:variable name="situation14" select="boolean(/*[@Situation=14])"/>
<!-- The last entry of every change log, in input order. -->
<xsl:variable name="lastEntries" select="(/*/ChangeLog | /*/PrevXML/*/ChangeLog)/*[last()]"/>
<!-- Those of them that added a line. -->
<xsl:variable name="lastNewEntries" select="$lastEntries[@new='1']"/>
<!-- The lines that the last entry of a change log deleted. -->
<xsl:variable name="lastDeletedGuids" select="$lastEntries[@deleted='1']/@line_guid"/>
<!-- The change-log entries below the root element, by the line they refer to. The
     engine indexes a key in one pass over the document, whatever its pattern. -->
<xsl:key name="entriesByLine" match="*/ChangeLog/*" use="@line_guid"/>
<!-- Voids by the element they belong to: a line reads its parent's voids here rather
     than among all of its parent's children, which for a session are all its lines. -->
<xsl:key name="voidsByParent" match="Void" use="generate-id(..)"/>

<!-- One Modifier per unit of the count; a fractional count rounds up, and a count
     below 2 (or none at all) still gives one. -->
<xsl:template name="ModiLoop">
  <xsl:param name="node"/>
  <xsl:param name="index" select="1"/>
  <xsl:param name="total" select="1"/>
  <Modifier>
    <xsl:attribute name="Name"><xsl:value-of select="$node/@name"/></xsl:attribute>
    <xsl:attribute name="Qnt">1</xsl:attribute>
    <xsl:if test="$node/@price">
      <xsl:attribute name="Price"><xsl:value-of select="format-number($node/@price div 100, '0.00', 'money')"/></xsl:attribute>
    </xsl:if>
  </Modifier>
  <xsl:if test="$index &lt; $total">
    <xsl:call-template name="ModiLoop">
      <xsl:with-param name="node" select="$node"/>
      <xsl:with-param name="index" select="$index + 1"/>
      <xsl:with-param name="total" select="$total"/>
    </xsl:call-template>
  </xsl:if>
</xsl:template>

<xsl:template match="Modi">
  <xsl:call-template name="ModiLoop">
    <xsl:with-param name="node" select="."/>
    <xsl:with-param name="total" select="@count"/>
  </xsl:call-template>
</xsl:template>

<xsl:template match="Consum">
  <Modifier>
    <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
    <xsl:attribute name="Qnt">1</xsl:attribute>
    <xsl:if test="@price">
      <xsl:attribute name="Price"><xsl:value-of select="format-number(@amount div 100, '0.00', 'money')"/></xsl:attribute>
    </xsl:if>
  </Modifier>
</xsl:template>

<!-- A discount under a dish carries the dish name in front of its own. -->
<xsl:template match="Discount">
  <discount>
    <xsl:attribute name="Name">
      <xsl:choose>
        <xsl:when test="../@quantity"><xsl:value-of select="concat(../@name, ': ', @name)"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
      </xsl:choose>
    </xsl:attribute>
    <xsl:attribute name="Code"><xsl:value-of select="@code"/></xsl:attribute>
    <xsl:attribute name="Sum"><xsl:value-of select="format-number(@amount div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:attribute name="BaseSum"><xsl:value-of select="format-number(@amount div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:if test="@cardCode">
      <xsl:attribute name="Card"><xsl:value-of select="@cardCode"/></xsl:attribute>
      <xsl:attribute name="InterfaceCode"><xsl:value-of select="Interface/@code"/></xsl:attribute>
    </xsl:if>
  </discount>
</xsl:template>

<!-- One order line. deleted is 0 for a line of the session and 2 for the line that
     the last change removed. -->
<xsl:template match="Dish|Combo|Component">
  <xsl:param name="deleted" select="0"/>
  <!-- Quantity in thousandths. A purchase negates it as 0 - q, so that a zero
       quantity stays a plain zero. -->
  <xsl:variable name="qntText">
    <xsl:choose>
      <xsl:when test="$purchase"><xsl:value-of select="0 - @quantity"/></xsl:when>
      <xsl:when test="self::Component"><xsl:value-of select="@count * ../@quantity"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="number(@quantity)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="qnt" select="number($qntText)"/>
  <xsl:if test="(($qnt != 0) or $situation14 or key('entriesByLine', @line_guid)) and not (($qnt = 0) and (@line_guid = $lastDeletedGuids))">
    <xsl:variable name="changedText">
      <xsl:choose>
        <xsl:when test="$deleted = 0">
          <xsl:variable name="last" select="$lastEntries[@line_guid=current()/@line_guid][1]"/>
          <xsl:value-of select="$last/@newvalue - $last/@oldvalue"/>
        </xsl:when>
        <xsl:otherwise><xsl:value-of select="concat('-', $qntText)"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="changed" select="number($changedText)"/>
    <xsl:variable name="elementName">
      <xsl:choose>
        <xsl:when test="self::Component">Dish</xsl:when>
        <xsl:otherwise>CheckLine</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:element name="{$elementName}">
      <xsl:attribute name="Code"><xsl:value-of select="@code"/></xsl:attribute>
      <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
      <!-- A line without priced modifiers has its own price alone. -->
      <xsl:choose>
        <xsl:when test="Modi[@price]">
          <xsl:call-template name="DishPrice">
            <xsl:with-param name="nodes" select="Modi[@price]"/>
            <xsl:with-param name="DishPrice" select="number(@price)"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:otherwise>
          <xsl:attribute name="Price"><xsl:value-of select="format-number(@price div 100, '0.00', 'money')"/></xsl:attribute>
        </xsl:otherwise>
      </xsl:choose>
      <!-- A removed line shows no quantity of its own; its Delete carries it. -->
      <xsl:attribute name="Qnt">
        <xsl:choose>
          <xsl:when test="$deleted != 0">0.000</xsl:when>
          <xsl:otherwise><xsl:value-of select="format-number($qnt div 1000, '0.000', 'quantity')"/></xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:attribute name="DishUNI"><xsl:value-of select="@uni"/></xsl:attribute>
      <xsl:if test="../@printed">
        <xsl:attribute name="Store"><xsl:value-of select="../@printed"/></xsl:attribute>
      </xsl:if>
      <!-- Voids are shown only on a line that a change-log entry refers to. -->
      <xsl:if test="key('entriesByLine', @line_guid)">
        <xsl:variable name="voids" select="sum(Void/@quantity)"/>
        <xsl:variable name="parentVoids" select="sum(key('voidsByParent', generate-id(..))/@quantity)"/>
        <xsl:if test="$voids != 0 or $parentVoids != 0">
          <xsl:attribute name="Void"><xsl:value-of select="format-number(($voids + $parentVoids) div 1000, '0.000', 'quantity')"/></xsl:attribute>
        </xsl:if>
      </xsl:if>
      <xsl:attribute name="New"><xsl:value-of select="count($lastNewEntries[@uni=current()/@uni])"/></xsl:attribute>
      <xsl:choose>
        <xsl:when test="$changed &lt; 0">
          <xsl:attribute name="Changed">2</xsl:attribute>
        </xsl:when>
        <xsl:when test="$changed &gt; 0 and $lastEntries[@line_guid=current()/@line_guid][@changed='1' or @new='1']">
          <xsl:attribute name="Changed">1</xsl:attribute>
        </xsl:when>
      </xsl:choose>
      <xsl:if test="(not(self::Combo) and Modi) or Consum">
        <Modifiers>
          <xsl:apply-templates select="Modi|Consum"/>
        </Modifiers>
      </xsl:if>
      <xsl:if test="self::Combo">
        <ComboItems>
          <xsl:apply-templates select="Component">
            <xsl:with-param name="deleted" select="$deleted"/>
          </xsl:apply-templates>
        </ComboItems>
      </xsl:if>
    </xsl:element>
    <xsl:if test="$changed &lt; 0">
      <Delete>
        <xsl:attribute name="Code"><xsl:value-of select="@code"/></xsl:attribute>
        <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
        <xsl:if test="@price">
          <xsl:attribute name="Price"><xsl:value-of select="format-number(@price div 100, '0.00', 'money')"/></xsl:attribute>
        </xsl:if>
        <xsl:attribute name="Qnt"><xsl:value-of select="format-number($changed div 1000, '0.000', 'quantity')"/></xsl:attribute>
        <xsl:if test="self::Combo">
          <ComboItems>
            <xsl:apply-templates select="Component">
              <xsl:with-param name="deleted" select="0"/>
            </xsl:apply-templates>
          </ComboItems>
        </xsl:if>
      </Delete>
    </xsl:if>
  </xsl:if>
</xsl:template>

<xsl:template match="Pay">
  <Pay>
    <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
    <xsl:attribute name="Sum"><xsl:value-of select="format-number(@amount div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:if test="@cardCode">
      <xsl:attribute name="Card"><xsl:value-of select="@cardCode"/></xsl:attribute>
      <xsl:attribute name="InterfaceCode"><xsl:value-of select="Interface/@code"/></xsl:attribute>
    </xsl:if>
  </Pay>
</xsl:template>

<xsl:template match="Prepay">
  <PrePay>
    <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
    <xsl:attribute name="Sum"><xsl:value-of select="format-number(@amount div 100, '0.00', 'money')"/></xsl:attribute>
    <xsl:if test="@cardCode">
      <xsl:attribute name="Card"><xsl:value-of select="@cardCode"/></xsl:attribute>
      <xsl:attribute name="InterfaceCode"><xsl:value-of select="Interface/@code"/></xsl:attribute>
    </xsl:if>
  </PrePay>
</xsl:template>

<xsl:template match="Waiter">
  <xsl:attribute name="Code"><xsl:value-of select="@code"/></xsl:attribute>
  <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
  <xsl:attribute name="Ptype"><xsl:value-of select="Role/@name"/></xsl:attribute>
</xsl:template>

<!-- The same person attributes for managers and the waiters of an order edit. -->
<xsl:template match="*" mode="Waiter">
  <xsl:attribute name="Code"><xsl:value-of select="@code"/></xsl:attribute>
  <xsl:attribute name="Name"><xsl:value-of select="@name"/></xsl:attribute>
  <xsl:attribute name="Ptype"><xsl:value-of select="Role/@name"/></xsl:attribute>
</xsl:template>

<!-- Line price: the line's own price plus count times price of each priced
     modifier, added up one modifier at a time. -->
<xsl:template name="DishPrice">
  <xsl:param name="nodes"/>
  <xsl:param name="DishPrice" select="0"/>
  <xsl:choose>
    <xsl:when test="$nodes">
      <xsl:call-template name="DishPrice">
        <xsl:with-param name="nodes" select="$nodes[position() &gt; 1]"/>
        <xsl:with-param name="DishPrice" select="$DishPrice + $nodes[1]/@count * $nodes[1]/@price"/>
      </xsl:call-template>
    </xsl:when>
    <xsl:otherwise>
      <xsl:attribute name="Price"><xsl:value-of select="format-number($DishPrice div 100, '0.00', 'money')"/></xsl:attribute>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template match="*" mode="SysParamsCommon">
  <xsl:attribute name="RestCode"><xsl:value-of select="@RestCode"/></xsl:attribute>
  <xsl:attribute name="Time"><xsl:value-of select="@DateTime"/></xsl:attribute>
  <xsl:attribute name="UnitNum"><xsl:value-of select="Station/@code"/></xsl:attribute>
  <xsl:attribute name="UnitName"><xsl:value-of select="Station/@name"/></xsl:attribute>
</xsl:template>

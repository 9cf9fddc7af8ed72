<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template name="OrderName"><xsl:attribute name="name"><xsl:value-of select="@name"/></xsl:attribute></xsl:template>
<xsl:template match="Discount"><Discount sum="{@sum}"/></xsl:template>

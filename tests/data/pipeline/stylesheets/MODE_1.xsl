<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

%s

<xsl:template match="a">
<Situation Situation="{@Situation}"><xsl:call-template name="OrderName"/><xsl:text>&#10;</xsl:text><xsl:for-each select="Dish"><Dish><xsl:value-of select="@name"/></Dish><xsl:if test="@note"><xsl:comment><xsl:value-of select="@note"/></xsl:comment></xsl:if><xsl:text>&#10;</xsl:text></xsl:for-each><xsl:if test="PrevXML"><Prev><xsl:value-of select="PrevXML/a/@name"/></Prev></xsl:if></Situation>
</xsl:template>
</xsl:stylesheet>

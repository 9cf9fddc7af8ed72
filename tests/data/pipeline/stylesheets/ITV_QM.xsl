<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="a">
<Document item_code="{@Situation}" item_name="{@name}"><xsl:for-each select="Dish"><Line><xsl:value-of select="@name"/></Line></xsl:for-each></Document>
</xsl:template>
</xsl:stylesheet>

#pragma once
// Blocks of the report's document as plain text for a terminal or a script's log: the same
// words as the PDF and the HTML file, the tables in aligned columns.
#include "ReportDocument.h"

#include <QList>
#include <QString>

// Titles and headings on lines of their own, a key and its value as "key: value", a table's
// cells padded to its columns' widths, a cell's lines one under another. Charts are left out.
QString ReportBlocksText(const QList<ReportBlock> &blocks);

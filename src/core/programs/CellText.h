#pragma once
// A program cell as a message shows it: a file's text never floods a terminal or an error box,
// nor steers the terminal that shows it.
#include <QString>

// At most 40 characters, then "…"; control characters escaped ("\t", "\x1b").
QString CellInMessage(const QString &cell);

// A message that quotes `cell` (a conversion error's), with the cell as CellInMessage shows it.
QString WithCellInMessage(QString message, const QString &cell);

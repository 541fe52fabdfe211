#include "core/programs/CellText.h"

#include "core/text/ControlCharacters.h"

#include <algorithm>

namespace {

constexpr qsizetype kShownCharacters = 40;

} // namespace

QString CellInMessage(const QString &cell) {
    qsizetype shown = std::min(cell.size(), kShownCharacters);
    if (shown < cell.size() && cell.at(shown - 1).isHighSurrogate())
        --shown; // never half a character
    QString text = EscapeControlCharacters(QStringView(cell).first(shown));
    if (shown < cell.size())
        text += QChar(0x2026);
    return text;
}

QString WithCellInMessage(QString message, const QString &cell) {
    const qsizetype at = cell.isEmpty() ? -1 : message.indexOf(cell);
    if (at >= 0)
        message.replace(at, cell.size(), CellInMessage(cell));
    return message;
}

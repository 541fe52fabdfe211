#include "ReportPlainText.h"

#include <algorithm>

namespace {

const QString kColumnGap = QStringLiteral("  ");

QString KeyValueText(const ReportTable &table) {
    QString text;
    for (const QList<ReportCell> &row : table.rows) {
        QStringList values;
        for (qsizetype i = 1; i < row.size(); ++i)
            for (const ReportLine &line : row[i])
                values.append(line.text);
        const QString key = row.isEmpty() || row[0].isEmpty() ? QString() : row[0][0].text;
        text +=
            key + QStringLiteral(": ") + values.join(QStringLiteral("\n    ")) + QLatin1Char('\n');
    }
    return text;
}

QList<qsizetype> ColumnWidths(const QList<QList<ReportCell>> &rows) {
    QList<qsizetype> widths;
    for (const QList<ReportCell> &row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (qsizetype column = 0; column < row.size(); ++column)
            for (const ReportLine &line : row[column])
                widths[column] = std::max(widths[column], line.text.size());
    }
    return widths;
}

// A row of cells, as many lines as its tallest cell.
QString RowText(const QList<ReportCell> &row, const QList<qsizetype> &widths) {
    qsizetype height = 1;
    for (const ReportCell &cell : row)
        height = std::max(height, cell.size());
    QString text;
    for (qsizetype line = 0; line < height; ++line) {
        QString physical;
        for (qsizetype column = 0; column < row.size(); ++column) {
            const QString part = line < row[column].size() ? row[column][line].text : QString();
            physical += (column > 0 ? kColumnGap : QString()) +
                        part.leftJustified(widths[column], QLatin1Char(' '));
        }
        while (physical.endsWith(QLatin1Char(' ')))
            physical.chop(1);
        text += physical + QLatin1Char('\n');
    }
    return text;
}

QString TableText(const ReportTable &table) {
    if (table.keyValue)
        return KeyValueText(table);
    QList<QList<ReportCell>> rows;
    if (!table.head.isEmpty()) {
        QList<ReportCell> head;
        for (const QString &title : table.head)
            head.append({ReportLine{title}});
        rows.append(head);
    }
    rows += table.rows;
    const QList<qsizetype> widths = ColumnWidths(rows);
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        text += RowText(rows[i], widths);
        if (i == 0 && !table.head.isEmpty()) {
            qsizetype total = 0;
            for (const qsizetype width : widths)
                total += width;
            text += QString(total + kColumnGap.size() * (widths.size() - 1), QLatin1Char('-')) +
                    QLatin1Char('\n');
        }
    }
    return text;
}

} // namespace

QString ReportBlocksText(const QList<ReportBlock> &blocks) {
    QString text;
    for (const ReportBlock &block : blocks) {
        switch (block.kind) {
        case ReportBlock::Kind::Title:
        case ReportBlock::Kind::Heading:
            text += block.text + QLatin1Char('\n') + QString(block.text.size(), QLatin1Char('=')) +
                    QLatin1Char('\n');
            break;
        case ReportBlock::Kind::Table:
            text += TableText(block.table);
            break;
        case ReportBlock::Kind::Chart:
            continue;
        case ReportBlock::Kind::Legend:
        case ReportBlock::Kind::Paragraph:
        case ReportBlock::Kind::Signature:
            text += block.text + QLatin1Char('\n');
            break;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

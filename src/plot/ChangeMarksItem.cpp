#include "ChangeMarksItem.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace {
constexpr qreal kTickLength = 8;
constexpr qreal kBandPadding = 4;
constexpr qreal kLabelGap = 6;
constexpr qreal kPointerWidth = 6; // the small triangle under the mark's x
} // namespace

QFont MarkLabelFont(const QFont &chartFont) {
    QFont font = chartFont;
    font.setPixelSize(std::max(1, qRound(QFontInfo(chartFont).pixelSize() * 0.9)));
    return font;
}

qreal MarkLabelBandHeight(const QFont &chartFont) {
    return kMarkLabelRows * QFontMetricsF(MarkLabelFont(chartFont)).height() + 2 * kBandPadding;
}

MarkLabelLayout LayOutMarkLabels(QList<PlacedMarkLabel> labels, const QRectF &band, int rows,
                                 qreal gap) {
    std::stable_sort(labels.begin(), labels.end(),
                     [](const PlacedMarkLabel &a, const PlacedMarkLabel &b) { return a.x < b.x; });
    const qreal rowHeight = band.height() / std::max(1, rows);
    QList<qreal> rowEnds(rows, band.left() - gap);
    MarkLabelLayout layout;
    for (PlacedMarkLabel label : labels) {
        const qreal width = std::min(label.box.width(), band.width());
        // Near the right end the text goes before its pointer, not past the band.
        qreal left = std::max(label.x - kPointerWidth / 2, band.left());
        if (left + width > band.right())
            left =
                std::max(band.left(), std::min(band.right(), label.x + kPointerWidth / 2) - width);
        const auto row = std::find_if(rowEnds.begin(), rowEnds.end(),
                                      [&](qreal end) { return left >= end + gap; });
        if (row == rowEnds.end()) {
            ++layout.hidden;
            continue;
        }
        const auto index = row - rowEnds.begin();
        label.box = QRectF(left, band.top() + index * rowHeight, width, rowHeight);
        *row = label.box.right();
        layout.placed.append(label);
    }
    return layout;
}

ChangeMarksItem::ChangeMarksItem(QChart *chart, const ChartModel &model, QDateTimeAxis *xAxis,
                                 MarkLabels labels)
    : QGraphicsObject(chart), chart_(chart), xAxis_(xAxis), labels_(labels) {
    for (const ChamberModel &chamber : model.chambers)
        chambers_.append({chamber.current.colour, chamber.marks, chamber.outages});
    setZValue(10);
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        prepareGeometryChange();
        update();
    });
    connect(xAxis, &QDateTimeAxis::rangeChanged, this, [this] { update(); });
}

QRectF ChangeMarksItem::boundingRect() const {
    return labels_ == MarkLabels::InBandBelow ? QRectF(QPointF(0, 0), chart_->size())
                                              : chart_->plotArea();
}

void ChangeMarksItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    const QRectF area = chart_->plotArea();
    const qreal from = static_cast<qreal>(xAxis_->min().toMSecsSinceEpoch());
    const qreal to = static_cast<qreal>(xAxis_->max().toMSecsSinceEpoch());
    if (area.isEmpty() || to <= from)
        return;
    painter->save();
    painter->setClipRect(area);
    auto xOf = [&](qreal ms) { return area.left() + (ms - from) / (to - from) * area.width(); };
    for (const ColouredMarks &chamber : chambers_)
        for (const auto &[start, end] : chamber.outages)
            if (end >= from && start <= to)
                painter->fillRect(QRectF(QPointF(std::max(xOf(start), area.left()), area.top()),
                                         QPointF(std::min(xOf(end), area.right()), area.bottom())),
                                  QColor(128, 128, 128, 60));
    painter->restore();
    if (labels_ == MarkLabels::InBandBelow)
        paintBand(painter, area, from, to);
    else
        paintOverThePlot(painter, area, from, to);
}

void ChangeMarksItem::paintOverThePlot(QPainter *painter, const QRectF &area, qreal from,
                                       qreal to) const {
    painter->save();
    painter->setClipRect(area);
    const QFont font = MarkLabelFont(chart_->font());
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    auto xOf = [&](qreal ms) { return area.left() + (ms - from) / (to - from) * area.width(); };
    for (const ColouredMarks &chamber : chambers_) {
        qreal lastLabelled = -1e9;
        for (const ChangeMark &mark : chamber.marks) {
            if (mark.x < from || mark.x > to)
                continue;
            const qreal x = xOf(mark.x);
            painter->setPen(QPen(chamber.colour, 1));
            painter->drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - kTickLength));
            // A text only where it does not run into the one before it.
            if (x - lastLabelled < metrics.height() + 2)
                continue;
            lastLabelled = x;
            QColor faint = chamber.colour;
            faint.setAlpha(110);
            painter->setPen(QPen(faint, 1, Qt::DotLine));
            painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom() - kTickLength));
            painter->save();
            painter->translate(x + 2, area.top() + 4);
            painter->rotate(90);
            const QRectF box(0, -metrics.ascent() - 1, metrics.horizontalAdvance(mark.text) + 2,
                             metrics.height());
            painter->fillRect(box, QColor(255, 255, 255, 200));
            painter->setPen(chamber.colour);
            painter->drawText(QPointF(1, 0), mark.text);
            painter->restore();
        }
    }
    painter->restore();
}

MarkLabelLayout ChangeMarksItem::bandLayout() const {
    const QRectF area = chart_->plotArea();
    const qreal from = static_cast<qreal>(xAxis_->min().toMSecsSinceEpoch());
    const qreal to = static_cast<qreal>(xAxis_->max().toMSecsSinceEpoch());
    if (area.isEmpty() || to <= from)
        return {};
    const QFontMetricsF metrics(MarkLabelFont(chart_->font()));
    QList<PlacedMarkLabel> labels;
    for (const ColouredMarks &chamber : chambers_)
        for (const ChangeMark &mark : chamber.marks)
            if (mark.x >= from && mark.x <= to) {
                const qreal x = area.left() + (mark.x - from) / (to - from) * area.width();
                const qreal width = kPointerWidth + 2 + metrics.horizontalAdvance(mark.text);
                labels.append(
                    {QRectF(0, 0, width, metrics.height()), x, mark.text, chamber.colour});
            }
    const qreal height = MarkLabelBandHeight(chart_->font());
    const QRectF band(area.left() - kPointerWidth, chart_->size().height() - height,
                      chart_->size().width() - area.left(), height - kBandPadding);
    return LayOutMarkLabels(labels, band.adjusted(0, kBandPadding, 0, 0), kMarkLabelRows,
                            kLabelGap);
}

// Every tick on the plot's lower edge; the texts in rows below the chart, each with a small
// pointer under its mark's x and a faint line through the plot from the mark up.
void ChangeMarksItem::paintBand(QPainter *painter, const QRectF &area, qreal from, qreal to) const {
    painter->save();
    auto xOf = [&](qreal ms) { return area.left() + (ms - from) / (to - from) * area.width(); };
    for (const ColouredMarks &chamber : chambers_)
        for (const ChangeMark &mark : chamber.marks)
            if (mark.x >= from && mark.x <= to) {
                painter->setPen(QPen(chamber.colour, 1));
                const qreal x = xOf(mark.x);
                painter->drawLine(QPointF(x, area.bottom()),
                                  QPointF(x, area.bottom() - kTickLength));
                QColor faint = chamber.colour;
                faint.setAlpha(90);
                painter->setPen(QPen(faint, 1, Qt::DotLine));
                painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom() - kTickLength));
            }
    const QFont font = MarkLabelFont(chart_->font());
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    for (const PlacedMarkLabel &label : bandLayout().placed) {
        const qreal top = label.box.top() + (label.box.height() - metrics.height()) / 2;
        const QPolygonF pointer({QPointF(label.x, top + 1),
                                 QPointF(label.x - kPointerWidth / 2, top + metrics.ascent()),
                                 QPointF(label.x + kPointerWidth / 2, top + metrics.ascent())});
        painter->setPen(Qt::NoPen);
        painter->setBrush(label.colour);
        painter->drawPolygon(pointer);
        painter->setPen(label.colour);
        const bool pointerFirst = label.box.left() >= label.x - kPointerWidth / 2 - 0.5;
        const qreal textLeft =
            pointerFirst ? label.box.left() + kPointerWidth + 2 : label.box.left();
        painter->drawText(QPointF(textLeft, top + metrics.ascent()), label.text);
    }
    painter->restore();
}

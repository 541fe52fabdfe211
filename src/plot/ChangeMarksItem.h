#pragma once
// Marks along the time axis where a chamber's program, step or cycle changes: a short tick for
// every change, and a dotted line with its text where there is room for the text. The text
// goes over the plot area (the chart's window and files) or into a band of rows below the
// chart (the report), where no text can cover the curve or another text.
#include "ChartModel.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QFont>
#include <QGraphicsObject>

enum class MarkLabels { OverThePlot, InBandBelow };

// The marks' texts in scene pixels, as the chart's own texts: a printer's resolution must not
// enlarge them.
QFont MarkLabelFont(const QFont &chartFont);
// Rows of the band below the chart, and its height.
constexpr int kMarkLabelRows = 3;
qreal MarkLabelBandHeight(const QFont &chartFont);

// A mark's text in the band: its box, and the mark's x.
struct PlacedMarkLabel {
    QRectF box;
    qreal x = 0;
    QString text;
    QColor colour;
};

struct MarkLabelLayout {
    QList<PlacedMarkLabel> placed;
    int hidden = 0; // left out: no row had room
};

// Labels by their x, each in the first row of `band` where it keeps `gap` from the one before
// it, beginning at its x (ending there near the band's right end); a label that finds no row
// is left out.
MarkLabelLayout LayOutMarkLabels(QList<PlacedMarkLabel> labels, const QRectF &band, int rows,
                                 qreal gap);

class ChangeMarksItem : public QGraphicsObject {
    Q_OBJECT

public:
    ChangeMarksItem(QChart *chart, const ChartModel &model, QDateTimeAxis *xAxis,
                    MarkLabels labels = MarkLabels::OverThePlot);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The band's labels as the chart is laid out now, in the chart's coordinates.
    MarkLabelLayout bandLayout() const;

private:
    struct ColouredMarks {
        QColor colour;
        QList<ChangeMark> marks;
        QList<QPair<qreal, qreal>> outages;
    };
    void paintOverThePlot(QPainter *painter, const QRectF &area, qreal from, qreal to) const;
    void paintBand(QPainter *painter, const QRectF &area, qreal from, qreal to) const;

    QChart *chart_;
    QDateTimeAxis *xAxis_;
    MarkLabels labels_;
    QList<ColouredMarks> chambers_;
};

#pragma once

#include "platform/runtime/published.h"

#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

class QChartView;
class QLineSeries;

namespace voltaro {

// One labelled line of points on a chart, with value texts and point marks switchable.
class LineChartView : public QWidget {
    Q_OBJECT
public:
    explicit LineChartView(QWidget* parent = nullptr);

    // Replaces the line.
    void setEntries(const std::vector<QPointF>& entries, const QString& yLabel, bool drawValues, bool drawCircles);
    int pointCount() const;
    QString lineLabel() const;
    // The colours it draws with now: background, text and line.
    QColor backgroundColor() const;
    QColor lineColor() const;
    // The value labels along the side: as many as the chart's height holds without eliding them.
    int valueTickCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTicks();

    // Colours from the scheme shown now (on creation, each new line and a switch of scheme).
    void applyColors();

    QChartView* view_;
    QLineSeries* series_ = nullptr;
    Subscription theme_;
};

} // namespace voltaro

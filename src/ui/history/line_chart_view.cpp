/*
 * Draws one line of points with Qt Charts and keeps its axes, colours and accessible text in step
 * with it. Each call to setEntries drops the old series and axes, builds new ones, then fits the
 * ticks and applies the colours. A resize refits only the value axis, and a switch of scheme only
 * recolours. series_ is null until the first setEntries, so applyColors and the getters test it
 * before use.
 */
#include "ui/history/line_chart_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace voltaro {

LineChartView::LineChartView(QWidget* parent)
    : QWidget(parent)
    , view_(new QChartView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // A picture to read, not a control: no focus stop (the view and its viewport would be two
    // unnamed ones); readers hear it as one chart with what it shows.
    view_->setFocusPolicy(Qt::NoFocus);
    view_->viewport()->setFocusPolicy(Qt::NoFocus);
    AccessibleControl::make(view_, AccessibleControl::Kind::decoration, {});
    AccessibleControl::make(this, AccessibleControl::Kind::chart, {});
    setAccessibleName(QStringLiteral("Chart"));
    view_->setRenderHint(QPainter::Antialiasing);
    auto* chart = view_->chart();
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    // The callback captures this, so the subscription is held in a member and ends with the view.
    theme_ = Theme::shared().resolved.subscribe([this](const ColorScheme&) { applyColors(); });
}

void LineChartView::applyColors()
{
    const Palette& palette = Palette::current();
    auto* chart = view_->chart();
    chart->setBackgroundBrush(palette.background);
    chart->legend()->setLabelColor(palette.label);
    for (auto* axis : chart->axes()) {
        axis->setLabelsColor(palette.label);
        axis->setGridLineColor(palette.separator);
    }
    // The pen is set again for each new line, because a fresh QLineSeries knows nothing of the
    // scheme.
    if (series_)
        series_->setPen(QPen(palette.label, 3.0));
}

QColor LineChartView::backgroundColor() const
{
    return view_->chart()->backgroundBrush().color();
}

QColor LineChartView::lineColor() const
{
    return series_ ? series_->pen().color() : QColor();
}

void LineChartView::setEntries(
    const std::vector<QPointF>& entries, const QString& yLabel, bool drawValues, bool drawCircles)
{
    auto* chart = view_->chart();
    // removeAllSeries also deletes the series, so series_ must not be used from here until it is
    // assigned again below.
    chart->removeAllSeries();
    // Removing an axis hands it back: without the delete every new line would leak two.
    for (auto* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    series_ = new QLineSeries();
    series_->setName(yLabel);
    for (const QPointF& point : entries)
        series_->append(point);
    series_->setPointLabelsVisible(drawValues);
    series_->setPointsVisible(drawCircles);
    chart->addSeries(series_);
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    auto* x = new QValueAxis();
    auto* y = new QValueAxis();
    for (QValueAxis* axis : {x, y}) {
        axis->setLabelsFont(font);
        axis->setLabelFormat(QStringLiteral("%g"));
    }
    x->setTickCount(6);
    // The order matters: attachAxis works only when the series and the axis already belong to the
    // same chart, which also owns both from then on.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series_->attachAxis(x);
    series_->attachAxis(y);
    // Comes after attachAxis, which gives the new axes their range from the points; the rounding
    // in fitTicks needs that range.
    fitTicks();
    applyColors();
    setAccessibleName(yLabel.isEmpty() ? QStringLiteral("Chart") : yLabel + QStringLiteral(" chart"));
    if (entries.empty()) {
        setAccessibleDescription(QStringLiteral("No readings"));
    } else {
        // Safe to dereference only because the empty case is handled above. "last" is the final
        // entry in the given order, not the highest one: y values 5, 20, 12 read "3 readings, from
        // 5 to 20, last 12".
        const auto [low, high] = std::minmax_element(
            entries.begin(), entries.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        setAccessibleDescription(QStringLiteral("%1 readings, from %2 to %3, last %4")
                                     .arg(entries.size())
                                     .arg(QString::number(low->y(), 'g', 4), QString::number(high->y(), 'g', 4),
                                         QString::number(entries.back().y(), 'g', 4)));
    }
}

int LineChartView::valueTickCount() const
{
    // A label needs about twice its line's height between ticks, or the chart shows "…" for it;
    // the legend and the time labels below take their own lines.
    constexpr int kMost = 6;
    constexpr int kRoomPerLabel = 28;
    constexpr int kBelow = 64;
    // A height of 160 gives 96 / 28 = 3, plus 1 is 4 ticks. A height of 300 would give 9 and is
    // cut to 6, and a very low or still unsized view gets 2, the fewest that can mark both ends.
    return std::clamp((height() - kBelow) / kRoomPerLabel + 1, 2, kMost);
}

void LineChartView::fitTicks()
{
    // Round steps ("0 20 40 60", not "17.6667"), about as many as fit.
    for (auto* axis : view_->chart()->axes(Qt::Vertical)) {
        if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            // The count goes in first because applyNiceNumbers starts from it; it may then change
            // the count and widen the range to reach round steps.
            values->setTickCount(valueTickCount());
            values->applyNiceNumbers();
        }
    }
}

void LineChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTicks();
}

int LineChartView::pointCount() const
{
    return series_ ? static_cast<int>(series_->count()) : 0;
}

QString LineChartView::lineLabel() const
{
    return series_ ? series_->name() : QString();
}

} // namespace voltaro

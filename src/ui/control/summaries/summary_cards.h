#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"
#include "scheduler/scheduler_records.h"
#include "ui/control/control_parts.h"
#include "ui/control/summaries/desktop_summary_texts.h"

#include <QColor>
#include <memory>
#include <vector>

class QLabel;

namespace voltaro {

// One compact summary row of the desktop layout: icon, title, state line, chevron. The whole row
// is one button.
class SummaryRow : public QWidget {
    Q_OBJECT
public:
    SummaryRow(const QString& icon, const QString& title, const QColor& color, QWidget* parent = nullptr);
    void setDetail(const QString& detail);
    QString detail() const;
    // Title and detail side by side (they fit at their natural width) or the title above the
    // wrapped detail.
    bool isSideBySide() const;

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor color_;
    QString title_;
    QString detail_;
    QLabel* detailLabel_;
    class Texts;
    Texts* texts_;
};

// The fleet link's row: "Voltaro Fleet" with the device counts; opens the fleet dashboard.
class FleetSummaryCard : public ControlCard {
    Q_OBJECT
public:
    explicit FleetSummaryCard(QWidget* parent = nullptr);
    ~FleetSummaryCard() override;
    QString detail() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void apply(std::optional<bool> force);

    SummaryRow* row_;
    FleetRefreshPolicy policy_;
    std::vector<Subscription> subscriptions_;
    std::vector<ObserverToken> observers_;
    std::shared_ptr<Timer> timer_;
};

// The schedule's row: the next top-up or what the scheduler does now; opens the Schedule tab.
class SchedulerSummaryCard : public ControlCard {
    Q_OBJECT
public:
    explicit SchedulerSummaryCard(QWidget* parent = nullptr);
    ~SchedulerSummaryCard() override;
    QString detail() const;
    void render();

private:
    SummaryRow* row_;
    std::shared_ptr<Timer> timeline_;
    Subscription model_;
    // The model publishes several fields at a time: one render on the next turn follows them all.
    bool renderPending_ = false;
};

} // namespace voltaro

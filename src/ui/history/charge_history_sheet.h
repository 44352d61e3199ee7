#pragma once

#include "platform/runtime/published.h"
#include "ui/history/charge_history_model.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace voltaro {

// The 24-hour timeline bar: coloured segments on a capsule and the hour ticks below it.
class TimelineBar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineBar(const ChargeHistoryModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {480, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ChargeHistoryModel& model_;
};

// The charge history sheet: the last 24 hours summed up, the timeline, the sessions (each
// expands to its measurements) and the fleet card.
class ChargeHistorySheet : public QWidget {
    Q_OBJECT
public:
    explicit ChargeHistorySheet(std::unique_ptr<ChargeHistoryModel> model, QWidget* parent = nullptr);
    ~ChargeHistorySheet() override;

    ChargeHistoryModel& model() { return *model_; }
    QAbstractButton* doneButton() const { return done_; }
    QLabel* chargeCount() const { return chargeCount_; }
    QLabel* dischargeCount() const { return dischargeCount_; }
    // The rows' toggle buttons, newest session first.
    const std::vector<QPushButton*>& rowButtons() const { return rowButtons_; }
    int expandedRows() const;

    // Closes the sheet (the window around it); `onSetUp` of the fleet card then asks for pairing.
    std::function<void()> dismiss = [] {};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SessionRow;

    void render();
    void placeRows(const std::vector<ChargeSession>& sessions);
    void renderFleetCard();
    void orderTabs();
    QWidget* makeFleetCard();
    // Asks the window around the sheet for the height of the header and the content, within the
    // limits the presenting window sets.
    void fitWindow();

    std::unique_ptr<ChargeHistoryModel> model_;
    Subscription changed_;
    Subscription fleet_;
    QAbstractButton* done_;
    QWidget* header_;
    QLabel* chargeCount_;
    QLabel* chargeTime_;
    QLabel* dischargeCount_;
    QLabel* dischargeTime_;
    QWidget* tiles_;
    QLabel* emptySummary_;
    TimelineBar* timeline_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QLabel* emptyList_;
    QWidget* content_;
    QVBoxLayout* fleetSlot_;
    QWidget* fleetCard_ = nullptr;
    std::optional<bool> fleetCardLinked_;
    // Rows by session key: a refresh updates them in place, so the focus stays where it is.
    std::vector<SessionRow*> rows_;
    std::vector<QPushButton*> rowButtons_;
    bool fitPending_ = false;
};

// Presents the sheet over the window that `from` is in.
void showChargeHistory(QWidget* from);

} // namespace voltaro

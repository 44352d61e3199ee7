#pragma once

#include "history/charge_event.h"
#include "history/charge_session.h"
#include "history/charge_timeline.h"
#include "platform/format/calendar.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

class ChargeEventStore;
class Timer;

// The charge history sheet's model: the last 24 hours of the event log and the open period's
// measurements, the sessions and totals derived from them, which row is expanded, and every text
// the sheet shows. Refreshes on "chargeEventLogChanged" and every 60 s while shown.
class ChargeHistoryModel {
public:
    static constexpr double kSpan = 86400;
    static constexpr double kRefreshInterval = 60;
    static constexpr int kSheetWidth = 520;

    struct MeasurementRow {
        QString label;
        QString value;
        bool operator==(const MeasurementRow&) const = default;
    };

    explicit ChargeHistoryModel(ChargeEventStore& store, Calendar calendar = Calendar::current());
    ~ChargeHistoryModel();
    ChargeHistoryModel(const ChargeHistoryModel&) = delete;
    ChargeHistoryModel& operator=(const ChargeHistoryModel&) = delete;

    void refresh();
    void toggle(const ChargeSession& session);
    // The sheet is on screen: refresh, then the observer and the 60 s timer; off screen: neither.
    void appear();
    void disappear();

    const std::vector<ChargeEvent>& events() const { return events_; }
    Date now() const { return now_; }
    const std::optional<QString>& expandedKey() const { return expandedKey_; }
    std::vector<ChargeSession> sessions() const;
    int chargeCount() const;
    int dischargeCount() const;
    QString chargeCountText() const;
    QString dischargeCountText() const;
    QString chargeDurationText() const;
    QString dischargeDurationText() const;
    std::vector<ChargeTimeline::Segment> segments() const;
    std::vector<ChargeTimeline::Tick> ticks() const;

    // Texts of a session row, against the model's `now`.
    QString titleText(const ChargeSession& session) const;
    QString durationText(const ChargeSession& session) const;
    QString subtitleText(const ChargeSession& session) const;
    QString timeText(Date date) const; // the time alone, short style
    // The whole row as a reader hears it: its kind, whether it is going on, how long, when and the
    // levels, in words ("Charging, 1 hour 5 minutes, 09:00 to 10:05, 40% to 80%").
    QString spokenText(const ChargeSession& session) const;

    static QString durationText(double seconds);
    static QString spokenDurationText(double seconds);
    static QString countText(int count, bool charges);
    QString dateText(Date date) const;
    QString timeRangeText(const ChargeSession& session) const;
    static QString levelText(const ChargeSession& session);
    static std::vector<MeasurementRow> measurementRows(const ChargeSessionStats& stats);

    // The sheet asks for its content's height plus the header and the divider; the window gives
    // at least 480 and at most 90 % of its own height (720 when there is none).
    static std::optional<int> requestedHeight(double headerHeight, double contentHeight);
    static int sheetHeight(int requested, std::optional<int> windowHeight);

    // Redraw: every refresh and toggle.
    Published<int> changed {0};

private:
    ChargeEventStore& store_;
    Calendar calendar_;
    std::vector<ChargeEvent> events_;
    std::optional<ChargeSessionStats> liveStats_;
    Date now_;
    std::optional<QString> expandedKey_;
    ObserverToken observer_;
    std::shared_ptr<Timer> timer_;
};

} // namespace voltaro

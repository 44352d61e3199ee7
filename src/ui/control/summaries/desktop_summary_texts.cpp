/*
 * Builds the detail lines of the fleet and schedule rows and decides which events refresh the
 * fleet summary. The caller passes in the state and the current time; only the calendar and the
 * locale are read here. liveStatusText supplies the state words that schedulerDetailText joins
 * with the entry found by nextTopUp. FleetRefreshPolicy answers none for no refresh, false for an
 * ordinary one and true for a forced one.
 */
#include "ui/control/summaries/desktop_summary_texts.h"

#include "platform/format/calendar.h"
#include "platform/format/text_format.h"
#include "scheduler/week_schedule_occurrence.h"

#include <QLocale>
#include <cmath>

namespace voltaro {

namespace DesktopSummary {

QString fleetDetailText(bool isLinked, const std::optional<FleetSummary::Counts>& counts)
{
    if (!isLinked)
        return QStringLiteral("Not linked · Open Fleet");
    if (!counts)
        return QStringLiteral("Linked · Open dashboard");
    const QString devices
        = counts->total == 1 ? QStringLiteral("1 device") : QString::number(counts->total) + " devices";
    return devices + QStringLiteral(" · ") + QString::number(counts->charging) + QStringLiteral(" charging · ")
        + QString::number(counts->unavailable) + QStringLiteral(" offline");
}

QString liveStatusText(const std::optional<SchedulerSummaryStatus>& status, const std::optional<QUuid>& deviceAddress,
    const LiveLink& link, Date now)
{
    const QString fallback = QStringLiteral("Enabled");
    if (!status || !deviceAddress || status->device != *deviceAddress)
        return fallback;
    if (link.handshakePending || link.isReconnecting || !link.peripheralConnected)
        return fallback;
    // A status made for another peripheral or an earlier connection must not be shown as the
    // current one.
    if (link.peripheralID != status->device || link.connectionGeneration != status->generation)
        return fallback;
    if (link.engineSerial != status->engine)
        return fallback;
    // A start still ahead outranks the phase, so the wait shows first.
    if (status->start && *status->start > now) {
        const double seconds = status->start->timeIntervalSince(now);
        // Rounded up, so the wait never reads 0m: 20 seconds give 1m, and 3541 seconds give 60
        // minutes, shown as "1h 0m".
        const auto minutes = std::max<long long>(1, static_cast<long long>(std::ceil(seconds / 60.0)));
        if (minutes < 60)
            return QStringLiteral("Waiting %1m").arg(minutes);
        return QStringLiteral("Waiting %1h %2m").arg(minutes / 60).arg(minutes % 60);
    }
    if (status->phase == QLatin1String("chargeToBase"))
        return QStringLiteral("Charging to base");
    if (status->phase == QLatin1String("maintainAtBase"))
        return QStringLiteral("Holding base charge");
    if (status->phase == QLatin1String("chargeToTopup"))
        return QStringLiteral("Charging to target");
    if (status->phase == QLatin1String("overnight"))
        return QStringLiteral("Overnight charging");
    return fallback;
}

std::optional<NextTopUp> nextTopUp(const SettingsStruct& record, Date now)
{
    // The one search every screen uses, so this row agrees with the others.
    const auto next = nextWeekScheduleOccurrence(record.weekScheduleArray, now, Calendar::current());
    if (!next)
        return std::nullopt;
    return NextTopUp {next->date, int(next->entry.topupLevel)};
}

QString schedulerDetailText(const std::optional<SettingsStruct>& record, const QString& liveStatus, Date now)
{
    if (!record)
        return QStringLiteral("Schedule unavailable");
    if (!record->chargingSchedulerEnabled)
        return QStringLiteral("Disabled · Open Schedule");
    const auto next = nextTopUp(*record, now);
    // A pause counts only while its end is ahead; once that has passed, the live status shows
    // again without the field being cleared.
    const QString state
        = record->schedulerPauseUntil && *record->schedulerPauseUntil > now ? QStringLiteral("Paused") : liveStatus;
    if (!next)
        return state + QStringLiteral(" · No upcoming schedule");
    // Uses the zone of the calendar that the search used; in another zone an entry near midnight
    // could show the wrong weekday.
    const QDateTime local = next->at.toQDateTime().toTimeZone(Calendar::current().timeZone());
    const QLocale locale;
    return state + QStringLiteral(" · ") + locale.toString(local.date(), QStringLiteral("ddd")) + QLatin1Char(' ')
        + localeShortTime(local.time()) + QStringLiteral(" · ") + QString::number(next->topupLevel) + QLatin1Char('%');
}

} // namespace DesktopSummary

std::optional<bool> FleetRefreshPolicy::onShown(bool isLinked) const
{
    return isLinked ? std::optional<bool>(false) : std::nullopt;
}

// Takes no link flag: losing the link asks for a refresh just as gaining it does.
std::optional<bool> FleetRefreshPolicy::onLinkChanged() const
{
    return false;
}

std::optional<bool> FleetRefreshPolicy::onWillEnterForeground(bool isLinked) const
{
    return isLinked ? std::optional<bool>(true) : std::nullopt;
}

std::optional<bool> FleetRefreshPolicy::onBecameActive(bool isLinked, double uptime)
{
    if (!isLinked)
        return std::nullopt;
    // After a refresh at uptime 100, a call at 159 gives none and one at 160 refreshes.
    if (lastActivationRefresh_ && uptime - *lastActivationRefresh_ < activationInterval)
        return std::nullopt;
    // Only a granted refresh moves the mark, so frequent focus changes cannot put the next one off
    // for good.
    lastActivationRefresh_ = uptime;
    return true;
}

std::optional<bool> FleetRefreshPolicy::onTimer(bool isLinked) const
{
    return isLinked ? std::optional<bool>(false) : std::nullopt;
}

} // namespace voltaro

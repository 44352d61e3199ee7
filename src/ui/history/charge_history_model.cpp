/*
 * Turns the stored charge events into the sessions, counts, timeline data and texts of a history
 * screen. refresh() takes a snapshot of events, live statistics and the current time, and the
 * queries work from that snapshot, so they agree with each other until the next refresh. appear()
 * starts refreshing by notification and by timer, and disappear() stops both. Raising the changed
 * counter tells observers to read again. The static functions only format the values they are
 * given.
 */
#include "ui/history/charge_history_model.h"

#include "common/notification_names.h"
#include "history/charge_event_store.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"

#include <QCoreApplication>
#include <QLocale>
#include <cmath>

namespace voltaro {

namespace {

// The English text is the lookup key and also what is shown when no translation is found, so
// rewording it here detaches its translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("ChargeHistory", text);
}

// Nearest whole number, halves away from zero.
long long rounded(double value)
{
    return std::llround(value);
}

// Splitting keeps empty parts, so repeated spaces survive the join. "VERY good" becomes "Very
// Good".
QString capitalizedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

const QString kDotJoin = QStringLiteral(" \u00B7 ");

} // namespace

// Loads a first snapshot so that queries have data at once. Timer and notifications wait for
// appear().
ChargeHistoryModel::ChargeHistoryModel(ChargeEventStore& store, Calendar calendar)
    : store_(store)
    , calendar_(std::move(calendar))
{
    refresh();
}

// The timer and the observer call back into this object, so both must be stopped before it goes.
ChargeHistoryModel::~ChargeHistoryModel()
{
    disappear();
}

void ChargeHistoryModel::refresh()
{
    events_ = store_.events();
    liveStats_ = store_.loadAccumulator().stats();
    now_ = Clock::now();
    // A counter gives a new value even when the events are the same. That matters because now_ has
    // moved on, and with it the texts that depend on it.
    changed.set(changed.get() + 1);
}

// The key is remembered rather than the session, since sessions() builds new objects on each call.
// At most one session is open: toggling another moves the expansion to it, and toggling the same
// one again closes it.
void ChargeHistoryModel::toggle(const ChargeSession& session)
{
    const QString key = session.key();
    if (expandedKey_ == key)
        expandedKey_.reset();
    else
        expandedKey_ = key;
    changed.set(changed.get() + 1);
}

void ChargeHistoryModel::appear()
{
    refresh();
    // The timer doubles as the sign that updates are already running. A second call refreshes but
    // registers nothing twice.
    if (timer_)
        return;
    observer_ = NotificationCenter::shared().addObserver(
        Notifications::chargeEventLogChanged, [this](const Notification&) { refresh(); });
    timer_ = Timer::scheduled(kRefreshInterval, true, [this] { refresh(); });
}

// Undoes appear(). It may be called repeatedly or without appear(), as the destructor does; then
// there is no timer to stop.
void ChargeHistoryModel::disappear()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    observer_ = ObserverToken();
}

// Worked out anew on each call from the snapshot. The live statistics are handed over along with
// the events.
std::vector<ChargeSession> ChargeHistoryModel::sessions() const
{
    return ChargeSession::sessions(events_, now_, liveStats_, kSpan);
}

int ChargeHistoryModel::chargeCount() const
{
    int n = 0;
    for (const auto& s : sessions())
        n += s.kind == ChargeSession::Kind::charging ? 1 : 0;
    return n;
}

// Whatever is not charging counts as a discharge, buffered sessions included, so the two counts
// add up to the number of sessions.
int ChargeHistoryModel::dischargeCount() const
{
    return static_cast<int>(sessions().size()) - chargeCount();
}

// The singular has a text of its own; zero takes the plural, as in "0 charges". The number is put
// in after translation, so a translation may place %d where its grammar needs it.
QString ChargeHistoryModel::countText(int count, bool charges)
{
    if (count == 1)
        return charges ? tr("1 charge") : tr("1 discharge");
    return (charges ? tr("%d charges") : tr("%d discharges")).replace(QStringLiteral("%d"), QString::number(count));
}

QString ChargeHistoryModel::chargeCountText() const
{
    return countText(chargeCount(), true);
}

QString ChargeHistoryModel::dischargeCountText() const
{
    return countText(dischargeCount(), false);
}

// A tile that counts none shows no time: the floor of one minute is for a time that was.
QString ChargeHistoryModel::chargeDurationText() const
{
    return chargeCount() ? durationText(ChargeTimeline::chargingDuration(events_, now_, kSpan)) : QString();
}

QString ChargeHistoryModel::dischargeDurationText() const
{
    return dischargeCount() ? durationText(ChargeTimeline::dischargingDuration(events_, now_, kSpan)) : QString();
}

// Uses the same now_ and span as ticks(), so that the bars and the marks share one time axis.
std::vector<ChargeTimeline::Segment> ChargeHistoryModel::segments() const
{
    return ChargeTimeline::segments(events_, now_, kSpan);
}

std::vector<ChargeTimeline::Tick> ChargeHistoryModel::ticks() const
{
    return ChargeTimeline::ticks(now_, 3, calendar_, kSpan);
}

// Whole minutes, with leftover seconds cut off: 119 gives "1m", 3600 gives "1h" and 7384 gives "2h
// 3m". Values that are not finite are turned away first, because converting them to an integer is
// undefined.
QString ChargeHistoryModel::durationText(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    // Anything under a minute, zero included, reads as one minute.
    const auto total = static_cast<long long>(std::max(seconds, 60.0));
    const long long hours = total / 3600;
    const long long minutes = (total % 3600) / 60;
    QStringList parts;
    if (total >= 3600 && hours > 0)
        parts.append(QString::number(hours) + QStringLiteral("h"));
    if (total < 3600)
        parts.append(QString::number(total / 60) + QStringLiteral("m"));
    else if (minutes > 0)
        parts.append(QString::number(minutes) + QStringLiteral("m"));
    return parts.join(QLatin1Char(' '));
}

// The same figures as durationText() in words: 3660 gives "1 hour 1 minute", 7200 gives "2 hours".
// With the floor of 60 seconds, a finite time always yields at least one part.
QString ChargeHistoryModel::spokenDurationText(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    // Rounded as the row shows it: whole minutes, at least one; the minutes left out on the hour.
    const auto total = static_cast<long long>(std::max(seconds, 60.0));
    const long long hours = total / 3600;
    const long long minutes = (total % 3600) / 60;
    // The singular text already contains its number; only the plural has a place to fill.
    const auto unit = [](long long n, const char* one, const char* many) {
        return n == 1 ? tr(one) : tr(many).replace(QStringLiteral("%d"), QString::number(n));
    };
    QStringList parts;
    if (hours > 0)
        parts.append(unit(hours, "1 hour", "%d hours"));
    if (minutes > 0 || hours == 0)
        parts.append(unit(minutes, "1 minute", "%d minutes"));
    return parts.join(QLatin1Char(' '));
}

// Uses the calendar's time zone, not the system's, so that times fit the days dateText() works out
// with the same calendar.
QString ChargeHistoryModel::timeText(Date date) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000)), calendar_.timeZone());
    return localeShortTime(local.time());
}

// Days are judged against now_ from the snapshot, not the clock at the time of the call. A date of
// the same day shows the time alone.
QString ChargeHistoryModel::dateText(Date date) const
{
    if (calendar_.isDateInSameDay(date, now_))
        return timeText(date);
    const QDate day = calendar_.localDate(date);
    const QDate today = calendar_.localDate(now_);
    QString dayText;
    // Calendar days are compared rather than spans of 24 hours, so this holds across month ends
    // and days of 23 or 25 hours.
    if (day == today.addDays(-1))
        dayText = tr("Yesterday");
    else if (day == today.addDays(1))
        dayText = tr("Tomorrow");
    else
        dayText = QLocale().toString(day, QLocale::ShortFormat);
    return dayText + QLatin1Char(' ') + timeText(date);
}

// Either end may be unknown. With both there is a range, with one "Since" or "Until", and with
// neither an empty text, which the callers leave out.
QString ChargeHistoryModel::timeRangeText(const ChargeSession& session) const
{
    if (session.start && session.end)
        return dateText(*session.start) + QStringLiteral(" \u2013 ") + dateText(*session.end);
    if (session.start)
        return tr("Since %@").replace(QStringLiteral("%@"), dateText(*session.start));
    if (session.end)
        return tr("Until %@").replace(QStringLiteral("%@"), dateText(*session.end));
    return {};
}

// Both levels give "20% → 80%", a single one "from 20%" or "to 80%", none an empty text.
QString ChargeHistoryModel::levelText(const ChargeSession& session)
{
    if (session.startLevel && session.endLevel)
        return QString::number(*session.startLevel) + QStringLiteral("% \u2192 ") + QString::number(*session.endLevel)
            + QLatin1Char('%');
    // This is plain text replacement, not printf formatting, so the doubled percent sign has to be
    // replaced along with %d. A translation must keep "%d%%" as one piece.
    if (session.startLevel)
        return tr("from %d%%").replace(QStringLiteral("%d%%"), QString::number(*session.startLevel) + QLatin1Char('%'));
    if (session.endLevel)
        return tr("to %d%%").replace(QStringLiteral("%d%%"), QString::number(*session.endLevel) + QLatin1Char('%'));
    return {};
}

QString ChargeHistoryModel::titleText(const ChargeSession& session) const
{
    if (session.kind == ChargeSession::Kind::charging)
        return tr("Charging");
    return session.buffered ? tr("Buffered discharge") : tr("On battery");
}

QString ChargeHistoryModel::durationText(const ChargeSession& session) const
{
    const auto seconds = session.duration(now_);
    return seconds ? durationText(*seconds) : QString();
}

// Joins title, state, length, times and levels with commas for reading aloud, for example
// "Charging, 1 hour 5 minutes, 14:05 to 15:10, 20% to 80%" where the locale writes times that way.
// Missing parts leave no stray comma.
QString ChargeHistoryModel::spokenText(const ChargeSession& session) const
{
    QStringList parts {titleText(session)};
    if (session.isOngoing())
        parts.append(tr("now"));
    if (const auto seconds = session.duration(now_))
        parts.append(spokenDurationText(*seconds));
    // The dash and the arrow between two ends are said as "to".
    const QString to = tr(" to ");
    // Taken by value because the text is changed in place and the elements of a braced list are
    // constant.
    for (QString part : {timeRangeText(session), levelText(session)}) {
        part.replace(QStringLiteral(" \u2013 "), to).replace(QStringLiteral(" \u2192 "), to);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QString ChargeHistoryModel::subtitleText(const ChargeSession& session) const
{
    QStringList parts;
    for (const QString& part : {timeRangeText(session), levelText(session)})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(kDotJoin);
}

// The same five rows come back in the same order whatever was measured. A missing value reads "Not
// available" instead of dropping its row.
std::vector<ChargeHistoryModel::MeasurementRow> ChargeHistoryModel::measurementRows(const ChargeSessionStats& stats)
{
    const QString none = tr("Not available");
    std::vector<MeasurementRow> rows;

    QString power = none;
    // The watts are the product of the two averages: 9 V and 2 A read "9.0 V · 2.00 A (18.0 W)".
    // With only one of them known, that one stands alone.
    if (stats.avgVolts && stats.avgAmps)
        power = formatC(
            "%.1f V \u00B7 %.2f A (%.1f W)", *stats.avgVolts, *stats.avgAmps, *stats.avgVolts * *stats.avgAmps);
    else if (stats.avgVolts)
        power = formatC("%.1f V", *stats.avgVolts);
    else if (stats.avgAmps)
        power = formatC("%.2f A", *stats.avgAmps);
    rows.push_back({tr("Average power"), power});

    QStringList temperatures;
    if (stats.avgTempC)
        temperatures.append(
            tr("%d °C average").replace(QStringLiteral("%d"), QString::number(rounded(*stats.avgTempC))));
    if (stats.maxTempC)
        temperatures.append(tr("%d °C max").replace(QStringLiteral("%d"), QString::number(rounded(*stats.maxTempC))));
    rows.push_back(
        {tr("Battery temperature"), temperatures.isEmpty() ? none : temperatures.join(QStringLiteral(", "))});

    // The state number is the index into this list, so the order matters. A number outside 0 to 3
    // counts as not available and never reaches the array.
    static const char* const states[] = {"Normal", "Fair", "Serious", "Critical"};
    QString thermal = none;
    if (stats.thermalState && *stats.thermalState >= 0 && *stats.thermalState <= 3)
        thermal = tr(states[*stats.thermalState]);
    rows.push_back({tr("Device temperature"), thermal});

    QStringList health;
    // Percentage and status are independent: both give "87% · Good", one alone stands without the
    // dot. A percentage the user typed in is marked as such.
    if (stats.healthPct) {
        QString pct = QString::number(rounded(*stats.healthPct)) + QLatin1Char('%');
        if (stats.healthSource == ChargeHealthSource::user)
            pct = tr("%@ (entered by you)").replace(QStringLiteral("%@"), pct);
        health.append(pct);
    }
    if (stats.healthStatus && !stats.healthStatus->isEmpty())
        health.append(capitalizedWords(*stats.healthStatus));
    rows.push_back({tr("Battery health"), health.isEmpty() ? none : health.join(kDotJoin)});

    rows.push_back({tr("Readings"), QString::number(stats.samples)});
    return rows;
}

// No height is requested while the content measures zero or less. Fractions are rounded up so
// nothing is cut off: 60.2 + 1 + 300 gives 362.
std::optional<int> ChargeHistoryModel::requestedHeight(double headerHeight, double contentHeight)
{
    if (contentHeight <= 0)
        return std::nullopt;
    return static_cast<int>(std::ceil(headerHeight + 1 + contentHeight));
}

// Without a window the request is held between 480 and 720. With one 1000 high, a request of 300
// gives 480 and one of 1200 gives 900.
int ChargeHistoryModel::sheetHeight(int requested, std::optional<int> windowHeight)
{
    if (!windowHeight)
        return std::clamp(requested, 480, 720);
    // When the two limits meet, the 90 % one wins.
    return std::min(std::max(requested, 480), static_cast<int>(*windowHeight * 0.9));
}

} // namespace voltaro

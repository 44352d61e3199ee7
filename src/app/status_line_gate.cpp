#include "app/status_line_gate.h"

#include "engine/decision/charging_snapshot.h"
#include "platform/format/text_format.h"

#include <QRegularExpression>

namespace voltaro {

namespace {

// "[01:23:00] battery  79.4%   -8.0 W on battery | dongle off PD2 | limit 80% | last AT+PWMT2" (or "no
// battery found" in place of the level): what the line says apart from the clock, the level within
// its step of five percent and the watts (or "?" where the battery gives none), which move all the time, and the
// last command, a wire string that follows the level (a deadline, a timer's minutes) and that
// nobody watches for: what it did shows in the dongle's state beside it.
QString keyOf(const QString& line)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^\[\d+:\d\d:\d\d\] (?:battery\s+(\?|\d+)(?:\.\d+)?%?|no battery found)\s+(?:[-+]?\d+(?:\.\d+)?|\?) W (.*)$)"));
    static const QRegularExpression lastCommand(QStringLiteral(R"(\|\s*last\s+\S+)"));
    // How long the link has been down counts up every minute: the line says so again at the quiet
    // interval, not each time the count moves.
    static const QRegularExpression downFor(QStringLiteral(R"(for \d+h\d\dm)"));
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return line;
    // The level in steps of five: charging or running down, a whole percent goes by every minute or
    // two, and a line for each would fill the terminal with what the next one says again.
    bool known = false;
    const int whole = match.captured(1).toInt(&known);
    const QString level
        = known ? QString::number(whole / StatusLineGate::kLevelStep * StatusLineGate::kLevelStep) : match.captured(1);
    return level + QLatin1Char('|') + match.captured(2).remove(lastCommand).remove(downFor).simplified();
}

} // namespace

bool StatusLineGate::shouldShow(const QString& line, double elapsedSeconds)
{
    const QString key = keyOf(line);
    if (shownKey_ && *shownKey_ == key && elapsedSeconds - shownAt_ < kQuietInterval)
        return false;
    shownKey_ = key;
    shownAt_ = elapsedSeconds;
    return true;
}

bool StatusLineGate::saysSomethingNew(const QString& line) const
{
    return !shownKey_ || *shownKey_ != keyOf(line);
}

int StatusLineGate::heldLimit(int chargeLimit, bool chargingSchedulerEnabled)
{
    ChargingSnapshot limits;
    limits.chargeLimit = chargeLimit;
    limits.chargingSchedulerEnabled = chargingSchedulerEnabled;
    return limits.activeLimit();
}

QString StatusLineGate::limitField(int chargeLimit, bool chargingSchedulerEnabled)
{
    const int held = heldLimit(chargeLimit, chargingSchedulerEnabled);
    return held == chargeLimit ? formatC("limit %d%%", chargeLimit) : formatC("limit %d%% (schedule)", held);
}

} // namespace voltaro

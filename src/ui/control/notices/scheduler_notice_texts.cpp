/*
 * Pure functions turn the seconds left and the screen's state into a colour name, a countdown
 * title and a yes or no on showing the notice.
 */
#include "ui/control/notices/scheduler_notice_texts.h"

namespace voltaro::SchedulerNoticeTexts {

QString accentColorName(std::int64_t seconds)
{
    if (seconds <= 3600)
        return QStringLiteral("purple");
    if (seconds <= 7200)
        return QStringLiteral("yellow");
    return QStringLiteral("blue");
}

QString titleText(std::int64_t seconds, bool inProgress)
{
    if (inProgress)
        return QStringLiteral("Top-up in progress");
    QString text = QStringLiteral("Top-up starts in ");
    if (seconds >= 3600)
        text += QString::number(seconds / 3600) + QStringLiteral("h ");
    // Integer division drops leftover seconds: 5430 gives "1h 30m", and 59 gives "0m".
    return text + QString::number((seconds % 3600) / 60) + QLatin1Char('m');
}

bool isShown(const Conditions& c)
{
    // The default currentSoC of -1 fails the range test.
    return c.hasNotice && !c.dismissed && !c.isReconnecting && !c.handshakePending && c.currentSoC >= 0
        && c.currentSoC <= 100 && c.currentSoC < c.topup;
}

} // namespace voltaro::SchedulerNoticeTexts

#include "platform/runtime/date.h"

#include <QTimeZone>
#include <cmath>

namespace voltaro {

namespace {
constexpr double kReferenceToUnix = 978307200.0; // 2001-01-01 in Unix seconds
}

Date Date::fromUnixSeconds(double seconds)
{
    return Date(seconds - kReferenceToUnix);
}

Date Date::fromQDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

double Date::timeIntervalSince1970() const
{
    return seconds_ + kReferenceToUnix;
}

QDateTime Date::toQDateTime() const
{
    const auto msecs = static_cast<qint64>(std::llround(timeIntervalSince1970() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

QString Date::isoString() const
{
    return toQDateTime().toString(Qt::ISODateWithMs);
}

} // namespace voltaro

/*
 * Takes a snapshot of a log file's metadata and words it for display. make reads the file system
 * once and stores the size and age as finished text, so the age does not advance until a new
 * record is built. displayName instead works from the stored file name on each call, using the
 * same underscore split as make.
 */
#include "ui/logs/log_file_info.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace voltaro {

namespace {

QStringList nameParts(const QString& filename)
{
    QString stem = filename;
    stem.remove(QStringLiteral(".log"));
    // "voltaro_2025-06-19_14-30-05.log" gives three pieces; callers read the date at index 1 and
    // the time at index 2, so an empty piece must still hold its place.
    return stem.split(QLatin1Char('_')); // empty pieces kept
}

QString trimmedNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Trimming needs a decimal point: "2.40" becomes "2.4" and "3.00" becomes "3", but the zeros
    // of "100" stay.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

std::optional<LogFileInfo> LogFileInfo::make(const QString& path, Date now)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    LogFileInfo f;
    f.id = QUuid::createUuid();
    f.url = info.absoluteFilePath();
    f.filename = info.fileName();
    // Not every file system records a birth time; the modification time stands in, and now is the
    // last resort.
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    f.creationDate = born.isValid() ? Date::fromQDateTime(born) : now;
    f.sizeBytes = info.size();
    f.formattedSize = formatFileSize(f.sizeBytes);
    f.formattedDate = formatRelativeDate(f.creationDate, now);
    const QStringList parts = nameParts(f.filename);
    if (parts.size() >= 3)
        f.sessionDuration = QString(parts[2]).replace(QLatin1Char('-'), QLatin1Char(':'));
    return f;
}

QString LogFileInfo::displayName() const
{
    const QStringList parts = nameParts(filename);
    if (parts.size() >= 3) {
        const QStringList date = parts[1].split(QLatin1Char('-'));
        const QStringList time = parts[2].split(QLatin1Char('-'));
        // Checks the number of pieces, not their content. The single arg call fills all places in
        // one pass, so a percent sign in the name is not expanded again.
        if (date.size() == 3 && time.size() >= 2)
            return QStringLiteral("Session %1 %2 %3:%4").arg(date[2], monthAbbreviation(date[1]), time[0], time[1]);
    }
    return filename;
}

QString LogFileInfo::monthAbbreviation(const QString& month)
{
    static const char* const kMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A decimal integer: an optional sign and digits only, no overflow.
    qsizetype digits = 0;
    if (month.startsWith(QLatin1Char('+')) || month.startsWith(QLatin1Char('-')))
        digits = 1;
    // Starts false for an empty text or a lone sign. Testing the characters also rejects
    // surrounding spaces, which toLongLong would accept.
    bool allDigits = month.size() > digits;
    for (qsizetype i = digits; i < month.size(); ++i)
        allDigits = allDigits && month[i] >= QLatin1Char('0') && month[i] <= QLatin1Char('9');
    bool ok = false;
    const qlonglong value = allDigits ? month.toLongLong(&ok) : 0;
    // "06" parses to 6 and picks index 5, "Jun"; "13" comes back unchanged.
    if (ok && value >= 1 && value <= 12)
        return QString::fromLatin1(kMonths[value - 1]);
    return month;
}

QString formatFileSize(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const double b = static_cast<double>(bytes);
    if (std::llabs(bytes) < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // The unit is chosen from the unrounded size: 14,400 reads "14 KB" and 2,400,000 reads "2.4
    // MB".
    if (std::fabs(b) < 1e6)
        return trimmedNumber(std::round(b / 1e3), 0) + QStringLiteral(" KB");
    if (std::fabs(b) < 1e9)
        return trimmedNumber(b / 1e6, 1) + QStringLiteral(" MB");
    return trimmedNumber(b / 1e9, 2) + QStringLiteral(" GB");
}

QString formatRelativeDate(Date date, Date now)
{
    const double seconds = now.timeIntervalSince(date);
    const bool future = seconds < 0;
    // The sign is kept apart in future, so both directions share the ascending limits below.
    const auto n = static_cast<long long>(std::floor(std::fabs(seconds)));
    auto phrase = [future](long long count, const char* unit, const char* last, const char* next) {
        if (count == 1 && last)
            return QString::fromLatin1(future ? next : last);
        const QString text = QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
        return future ? QStringLiteral("in ") + text : text + QStringLiteral(" ago");
    };
    if (n < 1)
        return QStringLiteral("now");
    if (n < 60)
        return phrase(n, "second", nullptr, nullptr);
    if (n < 3600)
        return phrase(n / 60, "minute", nullptr, nullptr);
    if (n < 86400)
        return phrase(n / 3600, "hour", nullptr, nullptr);
    // Counts elapsed 24-hour spans, not calendar days: 30 hours ago is "yesterday", 50 hours "2
    // days ago".
    if (n < 7 * 86400)
        return phrase(n / 86400, "day", "yesterday", "tomorrow");
    // Whole units are floored, so 10 days is 1 week, "last week".
    if (n < 30 * 86400)
        return phrase(n / (7 * 86400), "week", "last week", "next week");
    if (n < 365 * 86400)
        return phrase(n / (30 * 86400), "month", "last month", "next month");
    return phrase(n / (365 * 86400), "year", "last year", "next year");
}

} // namespace voltaro

#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// One log file as the log screens show it. Two records are equal when their paths are.
struct LogFileInfo {
    QUuid id; // fresh for every record built
    QString url; // the file's absolute path
    QString filename;
    Date creationDate;
    std::int64_t sizeBytes = 0;
    QString formattedSize;
    QString formattedDate; // relative to the moment the record was built
    std::optional<QString> sessionDuration; // "14:30:05" from voltaro_2025-06-19_14-30-05.log

    // None when the file cannot be read (gone, not a regular file).
    static std::optional<LogFileInfo> make(const QString& path, Date now);
    // "Session 19 Jun 14:30", or the file name when it does not have the logger's shape.
    QString displayName() const;
    static QString monthAbbreviation(const QString& month);

    bool operator==(const LogFileInfo& other) const { return url == other.url; }
};

// Decimal byte counts as file sizes are shown: "Zero KB", "512 bytes", "14 KB", "2.4 MB".
QString formatFileSize(std::int64_t bytes);
// "now", "5 minutes ago", "yesterday", "3 days ago", "last week", ...
QString formatRelativeDate(Date date, Date now);

} // namespace voltaro

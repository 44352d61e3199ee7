#pragma once

#include "common/voltaro_logger.h"

#include <QStringList>

namespace voltaro::test {

// Collects the logger's messages for its lifetime as "LEVEL CATEGORY message", so tests can assert
// the decision lines without the time and source decoration.
class EngineLogCapture {
public:
    EngineLogCapture()
    {
        VoltaroLogger::setLineSinkForTesting([this](LogLevel level, LogCategory category, const QString& line) {
            const qsizetype cut = line.indexOf(QLatin1String(" - "));
            lines_.append(logLevelName(level) + ' ' + logCategoryRawValue(category) + ' '
                + (cut >= 0 ? line.mid(cut + 3) : line));
        });
    }
    // File writes run on the logger's worker thread; finish them while the test's temporary
    // folders are still in place, or they land in the real log folder.
    ~EngineLogCapture()
    {
        VoltaroLogger::setLineSinkForTesting(nullptr);
        VoltaroLogger::flush();
    }
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    // Lines that contain `text`.
    QStringList matching(const QString& text) const { return lines_.filter(text); }
    bool contains(const QString& text) const { return !matching(text).isEmpty(); }
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
};

} // namespace voltaro::test

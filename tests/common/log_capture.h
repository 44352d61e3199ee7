#pragma once

#include "common/voltaro_logger.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace voltaro::test {

// Resets the logger for its lifetime and records what it builds and what reaches the journal.
// File logging is switched off unless a test switches it on. Tests of any area may use it.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        LogCategory category;
        QString text;
    };

    explicit LogCapture(bool fileLogging = false)
    {
        VoltaroLogger::resetForTesting(fileLogging);
        VoltaroLogger::setLineSinkForTesting([this](LogLevel level, LogCategory category, const QString& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, category, line});
        });
        VoltaroLogger::setSystemLogSinkForTesting([this](const VoltaroLogger::JournalEntry& entry) {
            std::lock_guard lock(mutex_);
            journal_.push_back({LogLevel::essential, entry.category, entry.message});
            journalEntries_.push_back(entry);
        });
    }
    ~LogCapture() { VoltaroLogger::resetForTesting(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The journal's entries; their text is the MESSAGE.
    std::vector<Line> journal() const
    {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    std::vector<VoltaroLogger::JournalEntry> journalEntries() const
    {
        std::lock_guard lock(mutex_);
        return journalEntries_;
    }
    // Lines whose message part (after " - ") contains `text`.
    bool contains(const QString& text) const
    {
        for (const auto& line : lines())
            if (line.text.contains(text))
                return true;
        return false;
    }
    bool journalContains(const QString& text) const
    {
        for (const auto& line : journal())
            if (line.text.contains(text))
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
        journal_.clear();
        journalEntries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<Line> journal_;
    std::vector<VoltaroLogger::JournalEntry> journalEntries_;
};

} // namespace voltaro::test

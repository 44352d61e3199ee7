#pragma once

#include "platform/runtime/date.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <vector>

namespace voltaro {

enum class LogLevel : std::uint8_t { essential = 0, important = 1, debug = 2, verbose = 3 };

enum class LogCategory {
    ble,
    control,
    scanner,
    scheduler,
    battery,
    ui,
    settings,
    power,
    voltage,
    app,
    notification,
    liveActivity,
    general
};

// "ESSENTIAL", "IMPORTANT", "DEBUG", "VERBOSE".
QString logLevelName(LogLevel level);
// The first character group of every line of the level.
QString logLevelMarker(LogLevel level);
// "BLE", "CONTROL", ... "LIVE_ACTIVITY", "GENERAL".
QString logCategoryRawValue(LogCategory category);
QString logCategoryMarker(LogCategory category);
// Exact, case-sensitive match of the raw value.
std::optional<LogCategory> logCategoryFromRawValue(const QString& rawValue);
// Every category in declaration order.
const std::vector<LogCategory>& allLogCategories();

inline size_t qHash(LogCategory category, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(category), seed);
}

// A whole command or reply as sent or received, fit to show: "AT+PINC" followed by a PIN gives
// "AT+PINC****" and a "OK+PINC:" reply (which may echo the PIN) "OK+PINC:****"; any other text is
// returned as it is. For texts that show a command (a line that goes on after a PIN command still
// ends at its mask in every sink).
QString redactCommand(const QString& text);
// Control characters shown escaped ("\\n", "\\x00"), so outside text cannot split or garble a line.
QString escapeControlCharacters(const QString& text);
// Masks the PIN of every "AT+PINC" command and the payload of every "OK+PINC:" reply in a line:
// from the first of them on, the rest of the line is "****", whatever it holds. Every sink
// (journal, log files, terminal, console) passes its lines through this.
QString redactCommandSecrets(const QString& text);
// The function a log line names, as people read it: "MainEngineService::teardownControlEngine" for
// the compiler's "void voltaro::MainEngineService::teardownControlEngine(const QString&)"; the
// enclosing function for a lambda; namespaces and template arguments left out.
QString readableFunctionName(const char* prettyFunction);
// A console line (stdout) with commands redacted; for the components that print commands.
void redactedConsoleLine(const QString& line);

// The application's logger: each call becomes one line that goes to the system journal (gated by
// the debug flag, the maximum level and the filtered categories; in the form for people, see
// JournalEntry) and, for the two highest levels, to the current log file. Calls never block on the
// disk: file work runs on the logger's own worker thread, in call order. Usable from any thread.
class VoltaroLogger {
public:
    // Who a line is for. Detail goes to the log files (and, with the debug switches, the journal);
    // the others are for people too: the journal, with their priority, and a terminal that shows
    // them. A desktop session keeps an application's journal for weeks and a terminal is read by a
    // person, so in steady control these come to a few dozen lines an hour.
    enum class Audience : std::uint8_t { detail, notice, warning, error };

    using Where = std::source_location;

    static void essential(const QString& message, LogCategory category, Where where = Where::current());
    static void important(const QString& message, LogCategory category, Where where = Where::current());
    static void debug(const QString& message, LogCategory category, Where where = Where::current());
    static void verbose(const QString& message, LogCategory category, Where where = Where::current());
    // ESSENTIAL, with "ERROR: " in front of the message. Also for people (see notice).
    static void error(const QString& message, LogCategory category, Where where = Where::current());
    // ESSENTIAL: a line the user must know (a connection change, a limit action). Besides the file
    // it reaches the journal, and the terminal where one shows lines for people (headless and
    // simulated runs); the other lines reach those only with the detail switches below.
    static void notice(const QString& message, LogCategory category, Where where = Where::current());
    // ESSENTIAL, for people like a notice, with "WARNING: " in front of the message.
    static void warning(const QString& message, LogCategory category, Where where = Where::current());
    // ESSENTIAL in category BLE, with "AT: " in front of the command.
    static void logCommand(const QString& command, Where where = Where::current());
    // Whether a line of this level and category reaches any sink; callers that build a dear
    // message ask first.
    static bool wouldLog(LogLevel level, LogCategory category);
    // The general form behind the entry points above.
    static void log(LogLevel level, LogCategory category, const QString& message, Where where = Where::current());

    // System-journal switches. Each setter logs one ESSENTIAL line in category APP.
    static void setDebugLogging(bool enabled);
    static void setMaxLogLevel(LogLevel level);
    // Replaces the set of categories kept off the journal (the files still get them).
    static void filterCategories(const QSet<LogCategory>& categories);
    static bool debugLoggingEnabled();
    static LogLevel maxLogLevel();
    static QSet<LogCategory> filteredCategories();
    static bool isCategoryFiltered(LogCategory category);

    // The file side. The switch is stored under "VoltaroLogger.fileLoggingEnabled" (default on).
    static bool fileLoggingEnabled();
    static void setFileLoggingEnabled(bool enabled);
    // Starts this run's file when logging to files is on and none is current; applies retention.
    // The first call also installs the logger as the platform log sink.
    static void startFileLoggingSession();
    // The log folder, `<state dir>/VoltaroLog`, created when missing.
    static QString logDirectory();
    // The log files of the folder, newest first.
    static QStringList listLogFiles();
    // Removes one log file of the log folder; any other path is refused (and logged).
    static void deleteLogFile(const QString& path);
    // Removes every log file; logging goes on in a fresh file.
    static void deleteAllLogFiles();
    // The file lines are going to, or empty. Waits for queued file work.
    static QString currentLogFilePath();
    // Blocks until every queued file operation has run (termination, tests).
    static void flush();

    static constexpr std::int64_t maxLogFileSize = 2 * 1024 * 1024;
    static constexpr int maxLogFileCount = 50;
    static constexpr std::int64_t maxTotalLogBytes = 10 * 1024 * 1024;

    // Also prints every line at `level` or above (ESSENTIAL is the highest) on stdout (--verbose);
    // nullopt turns it off.
    static void setConsoleEchoLevel(std::optional<LogLevel> level);
    // Prints the lines for people (notices, warnings, errors) on stdout: headless and simulated runs.
    static void setConsoleShowsNotices(bool enabled);

    // Sends the platform layer's own problems (a corrupt store moved aside, ...) into this log:
    // errors as ERROR lines, warnings ESSENTIAL, information IMPORTANT, category GENERAL.
    static void installAsPlatformLogSink();

    // The general form with an audience.
    static void log(LogLevel level, LogCategory category, Audience audience, const QString& message,
        Where where = Where::current());

    // One entry of the journal. Its MESSAGE is the line as a person reads it (the terminal's form
    // without a time: the journal keeps its own, and only a simulation's clock stays in the text);
    // the call site goes in the journal's own fields.
    struct JournalEntry {
        QString message; // MESSAGE
        int priority = 0; // PRIORITY: err, warning or notice for people's lines, debug for detail
        LogCategory category = LogCategory::general; // VOLTARO_CATEGORY
        QString codeFile; // CODE_FILE, the file name as the log files show it
        std::uint_least32_t codeLine = 0; // CODE_LINE
        QString codeFunction; // CODE_FUNC, as "Class::method"
    };
    // Where journal entries go. The default writes them to the systemd journal under the
    // identifier "com.voltaro.app".
    using SystemLogSink = std::function<void(const JournalEntry& entry)>;
    static void setSystemLogSinkForTesting(SystemLogSink sink); // null restores the journal
    // Replaces the call into the journal behind the default sink; returns a negative error code
    // when the journal did not take the entry. Null restores the journal.
    using JournalSender = std::function<int(const JournalEntry& entry)>;
    static void setJournalSenderForTesting(JournalSender sender);
    // Sees every line the logger builds, before the gates.
    using LineSink = std::function<void(LogLevel level, LogCategory category, const QString& line)>;
    static void setLineSinkForTesting(LineSink sink);
    // Back to the start-of-process state: switches at their initial values, no current file, no
    // test sinks and a journal sink that drops lines. The file switch is read from the store again
    // on next use, or pinned to `fileLogging` without touching the store.
    static void resetForTesting(std::optional<bool> fileLogging = std::nullopt);

    // Builds a line as the sinks receive it (without newline).
    static QString formatLine(LogLevel level, LogCategory category, const QString& message, const Where& where);
    // The same for a line logged at `when` (any thread).
    static QString formatLine(
        LogLevel level, LogCategory category, const QString& message, const Where& where, Date when);
};

} // namespace voltaro

#include "common/voltaro_logger.h"

#include "common/log_file_writer.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

#include "platform/runtime/platform_log.h"
#include "platform/storage/user_defaults.h"
#include <cstdio>

#include <atomic>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace voltaro {

namespace {

const QString kFileLoggingKey = QStringLiteral("VoltaroLogger.fileLoggingEnabled");

struct CategoryInfo {
    LogCategory category;
    const char* raw;
    const char* marker;
};

const CategoryInfo kCategories[] = {
    {LogCategory::ble, "BLE", "\U0001F4E1"},
    {LogCategory::control, "CONTROL", "\u26A1"},
    {LogCategory::scanner, "SCANNER", "\U0001F50D"},
    {LogCategory::scheduler, "SCHEDULER", "\u23F0"},
    {LogCategory::battery, "BATTERY", "\U0001F50B"},
    {LogCategory::ui, "UI", "\U0001F4F1"},
    {LogCategory::settings, "SETTINGS", "\u2699\uFE0F"},
    {LogCategory::power, "POWER", "\U0001F50C"},
    {LogCategory::voltage, "VOLTAGE", "\u26A1"},
    {LogCategory::app, "APP", "\U0001F4F1"},
    {LogCategory::notification, "NOTIFICATION", "\U0001F514"},
    {LogCategory::liveActivity, "LIVE_ACTIVITY", "\U0001F7E3"},
    {LogCategory::general, "GENERAL", "\u2139\uFE0F"},
};

const CategoryInfo& info(LogCategory category)
{
    return kCategories[static_cast<int>(category)];
}

// The switches are read from any thread; writes happen on the main thread.
std::atomic<bool> g_debugLogging {false};
std::atomic<std::uint8_t> g_maxLevel {0};
std::atomic<int> g_fileLogging {-1}; // -1: not read from the store yet

struct Sinks {
    std::mutex mutex;
    QSet<LogCategory> filtered;
    VoltaroLogger::SystemLogSink systemLog;
    VoltaroLogger::LineSink lineSink;
    bool dropSystemLog = false;
    std::optional<LogLevel> consoleEcho;
};

Sinks& sinks()
{
    static Sinks instance;
    return instance;
}

void journalSend(LogCategory category, const QString& line)
{
    const QByteArray message = line.toUtf8();
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", LOG_DEBUG, "SYSLOG_IDENTIFIER=%s",
        "com.voltaro.app", "VOLTARO_CATEGORY=%s", info(category).raw, nullptr);
}


} // namespace

// Control characters in a message would split or garble a line; show them escaped.
QString escapeControlCharacters(const QString& text)
{
    bool clean = true;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::essential:
        return QStringLiteral("ESSENTIAL");
    case LogLevel::important:
        return QStringLiteral("IMPORTANT");
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::verbose:
        return QStringLiteral("VERBOSE");
    }
    return {};
}

QString logLevelMarker(LogLevel level)
{
    switch (level) {
    case LogLevel::essential:
        return QStringLiteral("\U0001F534");
    case LogLevel::important:
        return QStringLiteral("\U0001F7E1");
    case LogLevel::debug:
        return QStringLiteral("\U0001F535");
    case LogLevel::verbose:
        return QStringLiteral("\u26AA");
    }
    return {};
}

QString logCategoryRawValue(LogCategory category)
{
    return QString::fromUtf8(info(category).raw);
}

QString logCategoryMarker(LogCategory category)
{
    return QString::fromUtf8(info(category).marker);
}

std::optional<LogCategory> logCategoryFromRawValue(const QString& rawValue)
{
    for (const auto& c : kCategories)
        if (rawValue == QLatin1String(c.raw))
            return c.category;
    return std::nullopt;
}

const std::vector<LogCategory>& allLogCategories()
{
    static const std::vector<LogCategory> all = [] {
        std::vector<LogCategory> v;
        for (const auto& c : kCategories)
            v.push_back(c.category);
        return v;
    }();
    return all;
}

namespace {

const QString kPinCommand = QStringLiteral("AT+PINC");
const QString kPinReply = QStringLiteral("OK+PINC:");
const QString kMask = QStringLiteral("****");

} // namespace

QString redactCommand(const QString& text)
{
    for (const QString& prefix : {kPinCommand, kPinReply}) {
        if (text.startsWith(prefix, Qt::CaseInsensitive) && text.size() > prefix.size())
            return prefix + kMask;
    }
    return text;
}

QString redactCommandSecrets(const QString& text)
{
    // In free text nothing marks where a PIN ends (it may hold blanks, commas or quotes), so the
    // rest of the text goes. Lines that show a command amid other text redact it with
    // redactCommand() first; the mask they leave is kept as it is.
    QString out = text;
    for (const QString& prefix : {kPinCommand, kPinReply}) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = out.indexOf(prefix, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype argument = at + prefix.size();
            if (QStringView(out).mid(argument).startsWith(kMask)) {
                out.replace(at, prefix.size(), prefix);
                from = argument + kMask.size();
                continue;
            }
            if (argument < out.size())
                out = out.left(at) + prefix + kMask;
            else
                out.replace(at, prefix.size(), prefix);
            break;
        }
    }
    return out;
}

void redactedConsoleLine(const QString& line)
{
    consoleLine(redactCommandSecrets(line));
}

QString VoltaroLogger::formatLine(LogLevel level, LogCategory category, const QString& message, const Where& where)
{
    QString file = QString::fromUtf8(where.file_name());
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        file = file.mid(slash + 1);
    const QString time = Clock::now().toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    QString line;
    line.reserve(96 + message.size());
    line += logLevelMarker(level);
    line += QStringLiteral(" [");
    line += time;
    line += QStringLiteral("] ");
    line += logCategoryMarker(category);
    line += QLatin1Char(' ');
    line += logCategoryRawValue(category);
    line += QStringLiteral(" | ");
    line += file;
    line += QLatin1Char(':');
    line += QString::number(where.line());
    line += QLatin1Char(' ');
    line += QString::fromUtf8(where.function_name());
    line += QStringLiteral(" - ");
    line += escapeControlCharacters(redactCommandSecrets(message));
    return line;
}

void VoltaroLogger::log(LogLevel level, LogCategory category, const QString& message, Where where)
{
    const QString line = formatLine(level, category, message, where);

    LineSink lineSink;
    SystemLogSink systemLog;
    bool dropSystemLog;
    bool filtered;
    std::optional<LogLevel> consoleEcho;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        consoleEcho = s.consoleEcho;
        lineSink = s.lineSink;
        systemLog = s.systemLog;
        dropSystemLog = s.dropSystemLog;
        filtered = s.filtered.contains(category);
    }
    if (lineSink)
        lineSink(level, category, line);
    if (consoleEcho && level <= *consoleEcho) {
        const QByteArray text = line.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fflush(stdout);
    }

    // The file comes first and does not depend on the journal gates.
    if (level <= LogLevel::important && fileLoggingEnabled())
        LogFileWriter::shared().writeLine(line, Clock::now());

    if (level != LogLevel::essential) {
        if (!g_debugLogging.load() || g_maxLevel.load() < static_cast<std::uint8_t>(level))
            return;
    }
    if (filtered)
        return;
    if (systemLog)
        systemLog(category, line);
    else if (!dropSystemLog)
        journalSend(category, line);
}

void VoltaroLogger::essential(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, message, where);
}

void VoltaroLogger::important(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::important, category, message, where);
}

void VoltaroLogger::debug(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::debug, category, message, where);
}

void VoltaroLogger::verbose(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::verbose, category, message, where);
}

void VoltaroLogger::error(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, QStringLiteral("ERROR: ") + message, where);
}

void VoltaroLogger::logCommand(const QString& command, Where where)
{
    log(LogLevel::essential, LogCategory::ble, QStringLiteral("AT: ") + command, where);
}

void VoltaroLogger::setDebugLogging(bool enabled)
{
    g_debugLogging.store(enabled);
    essential(QStringLiteral("Debug logging ") + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")),
        LogCategory::app);
}

void VoltaroLogger::setMaxLogLevel(LogLevel level)
{
    g_maxLevel.store(static_cast<std::uint8_t>(level));
    essential(QStringLiteral("Max log level set to: ") + logLevelName(level), LogCategory::app);
}

void VoltaroLogger::filterCategories(const QSet<LogCategory>& categories)
{
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        s.filtered = categories;
    }
    QStringList names;
    for (LogCategory c : categories)
        names << logCategoryRawValue(c);
    essential(QStringLiteral("Filtered categories: ") + names.join(QStringLiteral(", ")), LogCategory::app);
}

bool VoltaroLogger::debugLoggingEnabled()
{
    return g_debugLogging.load();
}

LogLevel VoltaroLogger::maxLogLevel()
{
    return static_cast<LogLevel>(g_maxLevel.load());
}

QSet<LogCategory> VoltaroLogger::filteredCategories()
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.filtered;
}

bool VoltaroLogger::isCategoryFiltered(LogCategory category)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.filtered.contains(category);
}

bool VoltaroLogger::fileLoggingEnabled()
{
    int state = g_fileLogging.load();
    if (state < 0) {
        // Absent or not a Bool counts as on.
        const auto stored = UserDefaults::standard().object(kFileLoggingKey);
        const bool* value = stored ? stored->as<bool>() : nullptr;
        int expected = -1;
        g_fileLogging.compare_exchange_strong(expected, (value == nullptr || *value) ? 1 : 0);
        state = g_fileLogging.load();
    }
    return state == 1;
}

void VoltaroLogger::setFileLoggingEnabled(bool enabled)
{
    g_fileLogging.store(enabled ? 1 : 0);
    auto& defaults = UserDefaults::standard();
    defaults.set(kFileLoggingKey, enabled);
    defaults.synchronize();
    if (enabled) {
        essential(QStringLiteral("File logging enabled"), LogCategory::app);
        LogFileWriter::shared().startSession();
    } else {
        essential(QStringLiteral("File logging disabled"), LogCategory::app);
    }
}

void VoltaroLogger::startFileLoggingSession()
{
    // The launch sequence starts the file session; from then on the platform layer logs here too.
    static std::once_flag platformSinkInstalled;
    std::call_once(platformSinkInstalled, [] { installAsPlatformLogSink(); });
    if (fileLoggingEnabled())
        LogFileWriter::shared().startSession();
    else
        LogFileWriter::shared().cleanup();
}

QString VoltaroLogger::logDirectory()
{
    return LogFileWriter::logDirectory();
}

QStringList VoltaroLogger::listLogFiles()
{
    return LogFileWriter::listLogFiles();
}

void VoltaroLogger::deleteLogFile(const QString& path)
{
    if (!LogFileWriter::isLogFileInFolder(path)) {
        error(QStringLiteral("Refused to delete a file outside the log folder: ") + path, LogCategory::app);
        return;
    }
    LogFileWriter::shared().deleteFile(path);
}

void VoltaroLogger::deleteAllLogFiles()
{
    LogFileWriter::shared().deleteAll();
}

QString VoltaroLogger::currentLogFilePath()
{
    return LogFileWriter::shared().currentFile();
}

void VoltaroLogger::flush()
{
    LogFileWriter::shared().drain();
}

void VoltaroLogger::installAsPlatformLogSink()
{
    setPlatformLogSink([](PlatformLogLevel level, const QString& category, const QString& message) {
        const QString text = category + QStringLiteral(": ") + message;
        switch (level) {
        case PlatformLogLevel::Error:
            error(text, LogCategory::general);
            break;
        case PlatformLogLevel::Warning:
            essential(text, LogCategory::general);
            break;
        case PlatformLogLevel::Info:
            important(text, LogCategory::general);
            break;
        }
    });
}

void VoltaroLogger::setSystemLogSinkForTesting(SystemLogSink sink)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.systemLog = std::move(sink);
    s.dropSystemLog = false;
}

void VoltaroLogger::setLineSinkForTesting(LineSink sink)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.lineSink = std::move(sink);
}

void VoltaroLogger::resetForTesting(std::optional<bool> fileLogging)
{
    LogFileWriter::shared().drain();
    LogFileWriter::shared().resetForTesting();
    g_debugLogging.store(false);
    g_maxLevel.store(0);
    g_fileLogging.store(fileLogging ? (*fileLogging ? 1 : 0) : -1);
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.filtered.clear();
    s.systemLog = nullptr;
    s.lineSink = nullptr;
    s.dropSystemLog = true;
    s.consoleEcho.reset();
}

void VoltaroLogger::setConsoleEchoLevel(std::optional<LogLevel> level)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.consoleEcho = level;
}

} // namespace voltaro
